// SPDX-License-Identifier: Apache-2.0
#include "common/data_file.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mca {

DataFile& DataFile::operator=(DataFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
        error_ = other.error_;
    }
    return *this;
}

DataFile::~DataFile() {
    if (fd_ >= 0) ::close(fd_);
}

DataFile DataFile::open(const std::string& path, char mode) {
    int flags = O_CLOEXEC;
    switch (std::toupper(static_cast<unsigned char>(mode))) {
    case 'R':
        flags |= O_RDONLY;
        break;
    case 'W':
        flags |= O_RDWR;
        break;
    case 'C':
        flags |= O_RDWR | O_CREAT;
        break;
    case 'A':
        flags |= O_WRONLY | O_APPEND | O_CREAT;
        break;
    case 'N':
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    default: {
        DataFile bad;
        bad.error_ = EINVAL;
        return bad;
    }
    }
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer without limit (and a device
    // may block too); the descriptor is refused below unless it is a regular file, for which the
    // flag changes nothing, and the flag is cleared again.
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    DataFile f(fd);
    if (fd < 0) {
        f.error_ = errno;
        return f;
    }
    // Only regular files are data files: a folder or a device would read or block oddly.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        DataFile bad;
        bad.error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return bad;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        DataFile bad;
        bad.error_ = errno;
        return bad;
    }
    return f;
}

DataFile DataFile::openForWriting(const std::string& path, bool create) {
    return open(path, create || !fileExists(path) ? 'C' : 'W');
}

long DataFile::read(std::span<uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool DataFile::write(std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        if (n == 0) {
            error_ = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DataFile::truncate(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool DataFile::reserve(std::uint64_t size) {
    if (size == 0) return true;
    const int result = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
    // Without allocation on this file system the write itself tells.
    if (result == 0 || result == EOPNOTSUPP || result == EINVAL) return true;
    error_ = result;
    return false;
}

long long DataFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool DataFile::close() {
    if (fd_ < 0) return true;
    int rc = ::close(release());
    if (rc != 0 && errno != EINTR) {
        error_ = errno;
        return false;
    }
    return true;
}

int replaceFile(const std::string& path, std::span<const uint8_t> bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp =
        (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    DataFile file(fd);
    // mkostemp creates the file for the owner only; the file gets the permissions of any created
    // data file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int error = 0;
    if (::fchmod(fd, 0666 & ~mask) != 0)
        error = errno;
    else if (!file.write(bytes))
        error = file.error();
    else if (::fsync(fd) != 0)
        error = errno;
    else if (!file.close())
        error = file.error();
    // rename() replaces the name itself: a link there is replaced, never followed.
    else if (::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace mca
