// SPDX-License-Identifier: Apache-2.0
#include "tessmux/serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace tessmux {

namespace {

int64_t mono_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads what arrives until the line has been quiet for quiet_ms (after the first byte) or
// total_ms have passed.
std::string collect(int fd, int quiet_ms, int total_ms) {
    std::string text;
    const int64_t end = mono_ms() + total_ms;
    for (;;) {
        const int64_t now = mono_ms();
        if (now >= end) break;
        int wait = int(end - now);
        if (!text.empty()) wait = std::min(wait, quiet_ms);
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, wait);
        if (n <= 0) {
            if (n == 0 && !text.empty()) break;
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) continue;
            break;
        }
        if (p.revents & (POLLHUP | POLLERR)) break;
        char buf[4096];
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) break;
        if (text.size() < 256 * 1024) text.append(buf, size_t(r));
    }
    return text;
}

} // namespace

std::string permission_advice(const std::string& path) {
    if (::access(path.c_str(), R_OK | W_OK) == 0) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    std::string name = std::to_string(st.st_gid);
    if (const struct group* g = getgrgid(st.st_gid)) name = g->gr_name;
    return "no permission to use " + path + ": it belongs to the group '" + name +
           "'; join it (sudo usermod -aG " + name + " $USER) and log in again";
}

int open_serial_port(const std::string& path, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) {
            reason = permission_advice(path);
            if (reason.empty()) reason = "no permission to use " + path;
        } else if (e == ENOENT) {
            reason = path + " is not there (is the device plugged in?)";
        } else if (e == EBUSY) {
            reason = path + " is in use by another program";
        } else {
            reason = "cannot open " + path + ": " + std::strerror(e);
        }
        return -1;
    }
    if (!isatty(fd)) {
        reason = path + " is not a serial port";
        ::close(fd);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        reason = path + " is in use by another program";
        ::close(fd);
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        reason = "cannot set up " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cc[VMIN] = 1; // with O_NONBLOCK: no data is EAGAIN, so a read of 0 bytes is a hangup
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        reason = "cannot set up " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_command(int fd, const std::string& command) {
    std::string line = command + "\n";
    size_t done = 0;
    const int64_t end = mono_ms() + 1000;
    while (done < line.size()) {
        ssize_t w = ::write(fd, line.data() + done, line.size() - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (mono_ms() >= end) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return true;
}

bool identify_device(int fd, DeviceInfo& info, std::string& reason) {
    // Output off, and what was on its way dropped, so the answer is not buried in events.
    if (!send_command(fd, "set out disable")) {
        reason = "the port does not take commands";
        return false;
    }
    collect(fd, 150, 400);
    tcflush(fd, TCIFLUSH);
    if (!send_command(fd, "read info")) {
        reason = "the port does not take commands";
        return false;
    }
    const std::string text = collect(fd, 250, 2000);
    if (text.empty()) {
        reason = "no answer to 'read info' within 2 s (not an Open Gamma Detector, or it hangs)";
        return false;
    }
    if (!parse_device_info(text, info)) {
        reason = "the answer to 'read info' does not name an Open Gamma Detector";
        return false;
    }
    return true;
}

bool read_device_spectrum(int fd, std::vector<uint32_t>& out, std::string& reason) {
    if (!send_command(fd, "read spectrum")) {
        reason = "the port does not take commands";
        return false;
    }
    const std::string text = collect(fd, 250, 2000);
    LineFramer framer;
    bool found = false;
    framer.feed(text + "\n", [&](std::string_view line) {
        std::vector<uint32_t> counts;
        if (parse_spectrum_line(line, counts) == LineKind::Data) {
            out = std::move(counts);
            found = true;
        }
    });
    if (!found) reason = "no histogram in the answer to 'read spectrum'";
    return found;
}

} // namespace tessmux
