// SPDX-License-Identifier: Apache-2.0
// The module slot connected to a simulated module with polls every 100 ms and a preset long
// enough that the module acquires through a test: the fixture of the race tests.
#pragma once

#include "acquisition/acquisition_control.h"

#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"

#include <gtest/gtest.h>

#include <memory>

namespace testutil {

struct ConnectedModule {
    // `timeScale` and `config` as SimModules takes them.
    explicit ConnectedModule(const char* timeScale = "1000", const std::string& config = {})
        : sim(config, timeScale) {
        data->resetToDefaults();
        data->setup.readInterval = 100;
        data->setup.presetTime = 1000000;
        data->copySetupToSlots();
        control = std::make_unique<spektola::AcquisitionControl>(*data, device, prompt, language);
    }
    // Connects and waits for the result; false when it failed.
    bool connect() {
        bool done = false, result = false;
        control->online([&](bool ok) {
            done = true;
            result = ok;
        });
        return waitUntil([&] { return done; }) && result;
    }

    SimModules sim;
    std::unique_ptr<spektola::TComData> data = std::make_unique<spektola::TComData>();
    spektola::TMCA device{*data};
    FakePrompt prompt;
    spektola::LanguageTexts language =
        spektola::fallbackLanguageTexts(spektola::LanguageTexts::Status::Missing);
    std::unique_ptr<spektola::AcquisitionControl> control;
};

} // namespace testutil
