// SPDX-License-Identifier: Apache-2.0
// Test helpers: a simulated-module environment per test and waiting with the event loop.
#pragma once

#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#ifdef TESSMUXCTL
#include <gtest/gtest.h>

#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace testutil {

// A private state folder and configuration for the simulated modules, at a high time scale.
class SimModules {
public:
    explicit SimModules(const std::string& config = {}, const char* timeScale = "1000") {
        setenv("TESSMUX_STATE_DIR", dir_.file("state").c_str(), 1);
        setenv("TESSMUX_TIME_SCALE", timeScale, 1);
        setenv("TESSMUX_SEED", "7", 1);
        if (config.empty()) {
            unsetenv("TESSMUX_CONFIG");
        } else {
            std::ofstream(dir_.file("tessmux.conf")) << config;
            setenv("TESSMUX_CONFIG", dir_.file("tessmux.conf").c_str(), 1);
        }
    }
    ~SimModules() { unsetenv("TESSMUX_CONFIG"); }

private:
    TempDir dir_;
};

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

#ifdef TESSMUXCTL
// Runs tessmuxctl (the path the test target defines as TESSMUXCTL) with `args`: its output; a
// failed run fails the test.
inline std::string tessmuxctl(const std::string& args) {
    std::string out;
    FILE* p = popen((std::string(TESSMUXCTL) + " " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = p ? pclose(p) : -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args << ": " << out;
    return out;
}
#endif

} // namespace testutil
