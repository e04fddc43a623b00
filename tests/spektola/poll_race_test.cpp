// The polling thread against the window thread's commands. Built into the ordinary suite and,
// by tests/spektola/tsan.sh, under ThreadSanitizer, which must stay silent.
#include "acquisition/acquisition_control.h"

#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace spektola;

TEST(PollRace, CommandsTicksAndPollsNeverOverlapUnsafely) {
    int argc = 1;
    char name[] = "poll_race_test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    testutil::SimModules sim;
    auto data = std::make_unique<TComData>();
    data->resetToDefaults();
    data->setup.readInterval = 100;
    data->setup.presetTime = 1000000;
    data->copySetupToSlots();
    TMCA device(*data);
    testutil::FakePrompt prompt;
    LanguageTexts language = fallbackLanguageTexts(LanguageTexts::Status::Missing);
    auto control = std::make_unique<AcquisitionControl>(*data, device, prompt, language);
    control->setClearQuick(true);
    bool done = false;
    control->online([&](bool ok) {
        done = true;
        EXPECT_TRUE(ok);
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
    ASSERT_NE(control->pollThread(), nullptr);

    QElapsedTimer timer;
    timer.start();
    int round = 0;
    while (timer.elapsed() < 1500) {
        switch (round++ % 5) {
        case 0:
            control->mcaControl(kMcaStart);
            break;
        case 1:
            control->mcaControl(kMcaClear);
            break;
        case 2:
            control->mcaControl(kMcaStop);
            break;
        case 3:
            control->pause();
            break;
        default:
            control->resume();
            break;
        }
        control->tick();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    control->mcaControl(kMcaStart);
    ASSERT_TRUE(testutil::waitUntil([&] {
        std::lock_guard<std::mutex> guard(data->acquisitionLock);
        return data->status[1].liveTime > 0;
    }));
    // Disconnect and reconnect while polls run, then close with the thread running.
    control->offline();
    done = false;
    control->online([&](bool) { done = true; });
    ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
    testutil::waitUntil([] { return false; }, 250);
    control.reset();
    EXPECT_EQ(prompt.messages.size(), 0u);
}
