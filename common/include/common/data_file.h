// SPDX-License-Identifier: Apache-2.0
// Unbuffered binary data files, opened by a mode letter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mca {

// An open file descriptor, closed when the object goes. Reads and writes loop over partial
// transfers and report a failure instead of a short count when the system call fails.
class DataFile {
public:
    DataFile() = default;
    explicit DataFile(int fd) : fd_(fd) {}
    DataFile(DataFile&& other) noexcept : fd_(other.release()), error_(other.error_) {}
    DataFile& operator=(DataFile&& other) noexcept;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    ~DataFile();

    // Opening never waits: a FIFO or device is refused (EINVAL) without blocking, a folder gives
    // EISDIR. Mode letters, either case: 'R' read an existing file; 'W' read and write an existing
    // file; 'C' read and write, creating the file when missing (never truncating); 'A' append,
    // creating when missing; 'N' read and write a new file, failing (EEXIST) when one exists.
    // A created file gets read and write permission (less the umask).
    // An unknown letter or a failed open gives an invalid object; error() tells why.
    static DataFile open(const std::string& path, char mode);
    // 'C' when `create` is set or the file does not exist, otherwise 'W'.
    static DataFile openForWriting(const std::string& path, bool create);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int error() const { return error_; } // errno of the last failure, 0 if none

    // Reads up to buffer.size() bytes; returns how many were read (less at the end of the file),
    // or -1 on a read error.
    long read(std::span<uint8_t> buffer);
    // Writes all bytes; false when any could not be written.
    bool write(std::span<const uint8_t> bytes);
    bool truncate(std::uint64_t size);
    // Makes sure the first `size` bytes of the file have their room on the disk, without
    // changing a byte that is there: a write in place then cannot run out of room halfway (a
    // full disk fails here, before the previous contents are touched).
    bool reserve(std::uint64_t size);
    // Size of the file in bytes, or -1.
    long long size() const;
    bool close(); // false when closing reported an error (for example a delayed write failure)

    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

bool fileExists(const std::string& path);

// Writes `bytes` to a new file in the folder of `path` and renames it to `path`, so that `path`
// names either its previous file, untouched, or the complete new one; a link at `path` is
// replaced, not followed. The new file gets read and write permission less the umask. Returns 0,
// or the errno of the failure (the temporary file is then removed).
int replaceFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace mca
