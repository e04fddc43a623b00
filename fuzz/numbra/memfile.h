// Fuzz bytes as a file that the library opens by name, without touching the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

class MemFile {
public:
    MemFile(const void* data, size_t size) {
        fd_ = memfd_create("numbra-fuzz", 0);
        if (fd_ < 0) return;
        const auto* p = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const ssize_t n = write(fd_, p, size);
            if (n <= 0) break;
            p += n;
            size -= static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    int fd_ = -1;
    std::string path_ = "/nonexistent";
};
