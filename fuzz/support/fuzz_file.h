// SPDX-License-Identifier: Apache-2.0
// The fuzzer's bytes as a file that a reader opens by name, kept in memory (memfd) so that no
// run touches the disk. Shared by every fuzz target whose reader takes a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzFile {
public:
    FuzzFile(const void* data, size_t size) {
        fd_ = memfd_create("suite-fuzz", 0);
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
    ~FuzzFile() {
        if (fd_ >= 0) close(fd_);
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_ = "/nonexistent";
};
