// SPDX-License-Identifier: Apache-2.0
// A controller in a fresh start-up folder, against simulated modules at a high time scale,
// with a scripted operator. The polling thread is not started: tests poll by hand.
#pragma once

#include "core/controller.h"
#include "core/save_sequence.h"

#include "common/setup_file.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace testutil {

inline QCoreApplication* coreApp() {
    static int argc = 1;
    static char name[] = "polymon_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return app;
}

// Serial "A<n>" for module n: hexadecimal, so the simulation opens it.
inline std::string serialOf(int n) {
    return "A" + std::to_string(n);
}

class PolymonFixture {
public:
    explicit PolymonFixture(const std::string& config = {}) : sim(config) {
        coreApp();
        controller = std::make_unique<polymon::Controller>(prompt, dir.path().string());
    }

    // Module n's setup file with its own serial (or the one given) and any changes.
    void writeSetup(int n, const std::string& serial = {},
                    const std::function<void(mca::McaStatus&)>& change = {}) {
        mca::McaStatus r = mca::defaultStatus();
        mca::setFieldText(r.serial, serial.empty() ? serialOf(n) : serial);
        if (change) change(r);
        mca::saveSetupFile(controller->setupPath(n), r, n);
    }

    // Polls until module n has reported done (busy flag 0), at most `maxPolls` polls.
    bool pollUntilDone(int n, int maxPolls = 2000) {
        for (int i = 0; i < maxPolls; ++i) {
            controller->pollOnce();
            if (controller->module(n).record().stopped == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TempDir dir;
    SimModules sim;
    FakePrompt prompt;
    std::unique_ptr<polymon::Controller> controller;
};

} // namespace testutil
