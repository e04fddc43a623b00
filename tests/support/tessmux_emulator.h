// SPDX-License-Identifier: Apache-2.0
// tessmux-emulate as a child process on a pseudo-terminal, driven through its standard input,
// and the truth it writes: the events it sent and the device's own histogram. The test target
// defines TESSMUX_EMULATE, the emulator's path.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <numeric>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testutil {

struct Truth {
    std::map<std::string, uint64_t> counters;
    std::vector<uint64_t> sent;   // events whose lines the emulator handed to the port in full
    std::vector<uint64_t> device; // the device's own histogram since its last reset
};

inline std::vector<uint64_t> minus(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    std::vector<uint64_t> d(a.size());
    for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    return d;
}

inline uint64_t sum(const std::vector<uint64_t>& v) {
    return std::accumulate(v.begin(), v.end(), uint64_t(0));
}

// tessmux-emulate as a child process, driven through its standard input.
class Emulator {
public:
    Emulator(const std::string& link, std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        args.insert(args.begin(), {TESSMUX_EMULATE, "--link", link, "--seed", "7"});
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd = 3; fd < 256; ++fd) close(fd);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        port_ = line(); // "port /dev/pts/N" once the link is there
    }
    ~Emulator() {
        if (pid_ <= 0) return;
        cmd("quit");
        close(to_);
        close(from_);
        int status;
        waitpid(pid_, &status, 0);
    }
    bool started() const { return port_.rfind("port ", 0) == 0; }

    std::string cmd(const std::string& c) {
        std::string s = c + "\n";
        if (write(to_, s.data(), s.size()) != ssize_t(s.size())) return "write failed";
        return line();
    }

    Truth truth(const std::string& path) {
        Truth t;
        if (cmd("truth " + path) != "ok") return t;
        std::ifstream f(path);
        std::string word;
        while (f >> word) {
            if (word == "counts" || word == "device") {
                auto& v = word == "counts" ? t.sent : t.device;
                v.resize(4096);
                for (auto& c : v) f >> c;
            } else {
                f >> t.counters[word];
            }
        }
        return t;
    }

private:
    std::string line() {
        std::string s;
        char c;
        for (;;) {
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || read(from_, &c, 1) != 1) return s + "<no answer>";
            if (c == '\n') return s;
            s += c;
        }
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string port_;
};

} // namespace testutil
