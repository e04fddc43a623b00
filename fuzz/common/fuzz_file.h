// Puts the fuzzer's bytes into a file, since the readers take paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

class FuzzFile {
public:
    FuzzFile(const uint8_t* data, size_t size) {
        char tmpl[] = "/tmp/suite-fuzz-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return;
        path_ = tmpl;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    ~FuzzFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
