// SPDX-License-Identifier: Apache-2.0
// The module control (start, stop, clear with their flags and counts) and the module's snapshots,
// against a simulated module.
#include "acq/mca.h"
#include "acq/module_control.h"
#include "acq/module_state.h"
#include "acq/recovery.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace {

// One module slot as a program keeps it: record, counts, setup record, state and device.
struct Module {
    explicit Module(acq::ModuleControl::Flags flags) {
        setenv("TESSMUX_STATE_DIR", dir.file("state").c_str(), 1);
        setenv("TESSMUX_TIME_SCALE", "1000", 1);
        unsetenv("TESSMUX_CONFIG");
        record.phaMemorySize = 1024;
        record.presetTime = 100000;
        record.stopped = flags.stopped;
        setup.stopped = flags.stopped;
        control = std::make_unique<acq::ModuleControl>(state, device, &setup, flags);
    }
    ~Module() { control->close(); }
    bool open() {
        return control->open("0000", 16, [this] { setup.connection[1] = '1'; }) >= 0 &&
               device.isOpen();
    }

    testutil::TempDir dir;
    mca::McaStatus record = mca::defaultStatus();
    mca::McaStatus setup = mca::defaultStatus();
    std::unique_ptr<acq::Counts> counts = std::make_unique<acq::Counts>();
    acq::ModuleState state{record, *counts};
    acq::TMCA device{state, setup};
    std::unique_ptr<acq::ModuleControl> control;
};

struct Program {
    const char* name;
    acq::ModuleControl::Flags flags;
};
// Spektola keeps 0 while acquiring; Polymon keeps the module's busy flag (1 while acquiring).
const Program kPrograms[] = {{"Spektola", {0, 1}}, {"Polymon", {1, 0}}};

// One connect sequence for both programs: Spektola's closes a module that refuses the preset,
// Polymon's sends the discriminators first and keeps such a module open (as it always did).
TEST(ModuleControl, OpenKeepsOrClosesAModuleThatRefusesThePresetAsTheProgramAsks) {
    struct Case {
        const char* name;
        bool sendAdc;
        bool keep;
        bool openAfter;
    };
    const Case cases[] = {{"Spektola", false, false, false}, {"Polymon", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m(acq::ModuleControl::Flags{});
        m.record.phaMemorySize = 3; // no memory size the module knows: the preset is refused
        m.record.lld = 4096;        // out of range: refused, and not checked
        acq::ModuleControl::OpenSteps steps;
        steps.sendAdc = c.sendAdc;
        steps.keepOnRefusedPreset = c.keep;
        int opened = 0;
        steps.opened = [&](mca::McaStatus& r) {
            ++opened;
            m.setup.connection[1] = '1';
            r.online = '1';
        };
        EXPECT_LT(m.control->open("0000", 16, steps), 0);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(m.device.isOpen(), c.openAfter);
        EXPECT_EQ(m.state.snapshot()->record.online, '1') << "published with the open";
    }
}

TEST(ModuleControl, StartSetsAcquiringOnlyWhenTheModuleTookItAndStopAlwaysSetsStopped) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        Module m(p.flags);
        int stamped = 0;
        const auto stamp = [&](mca::McaStatus& r) {
            ++stamped;
            r.startYear = 2031;
        };
        // Not open: the start fails, and the module is not shown acquiring.
        EXPECT_LT(m.control->start(stamp), 0);
        EXPECT_EQ(m.record.stopped, p.flags.stopped);
        EXPECT_EQ(m.setup.stopped, p.flags.stopped);
        ASSERT_TRUE(m.open());
        EXPECT_GE(m.control->start(stamp), 0);
        EXPECT_EQ(stamped, 2);
        EXPECT_EQ(m.record.startYear, 2031);
        EXPECT_EQ(m.record.stopped, p.flags.acquiring);
        EXPECT_EQ(m.setup.stopped, p.flags.acquiring);
        EXPECT_EQ(m.state.snapshot()->record.stopped, p.flags.acquiring);
        EXPECT_GE(m.control->stop(), 0);
        EXPECT_EQ(m.record.stopped, p.flags.stopped);
        EXPECT_EQ(m.setup.stopped, p.flags.stopped);
        EXPECT_EQ(m.state.snapshot()->record.stopped, p.flags.stopped);
        // A stop of a module not open still says stopped.
        m.control->markAcquiring();
        m.control->close();
        EXPECT_EQ(m.control->stop(), 0);
        EXPECT_EQ(m.record.stopped, p.flags.stopped);
    }
}

// A crash right after a start, before any poll: the checkpoint written by the start itself holds
// the start time, is marked acquiring and is found pending although it holds no counts yet. A
// refused start writes none, and no interval (checkpoints off) none at all.
TEST(ModuleControl, AStartTheModuleTookWritesItsCheckpointAtOnce) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        for (const auto interval :
             {std::chrono::milliseconds(3600000), std::chrono::milliseconds(0)}) {
            Module m(p.flags);
            const std::string path = m.dir.file("Spektola01.RCV");
            m.state.setCheckpointer(std::make_shared<acq::Checkpointer>(path, "0000", 1, interval));
            const auto stamp = [](mca::McaStatus& r) {
                r.startYear = 2031;
                r.startMinute = 42;
            };
            EXPECT_LT(m.control->start(stamp), 0); // not open: refused
            EXPECT_FALSE(std::filesystem::exists(path));
            ASSERT_TRUE(m.open());
            ASSERT_GE(m.control->clear(), 0);
            ASSERT_GE(m.control->start(stamp), 0);
            if (interval.count() == 0) {
                EXPECT_FALSE(std::filesystem::exists(path)) << "checkpoints off";
                continue;
            }
            std::string problem;
            const auto pending = acq::pendingRecovery(path, 1, &problem);
            ASSERT_TRUE(pending) << problem;
            EXPECT_TRUE(pending->acquiring);
            EXPECT_TRUE(pending->holdsNothing());
            EXPECT_EQ(pending->record.startYear, 2031);
            EXPECT_EQ(pending->record.startMinute, 42);
            // A stop by the operator takes it away, as before.
            m.state.checkpointer()->discard();
            EXPECT_FALSE(acq::pendingRecovery(path, 1, &problem));
        }
    }
}

// An empty checkpoint of a module that was not acquiring has nothing to offer; the flag survives
// the file.
TEST(RecoveryFlags, OnlyAnAcquiringCheckpointWithNothingInItIsPending) {
    testutil::TempDir dir;
    for (const bool acquiring : {false, true}) {
        acq::RecoveryImage image;
        image.serial = "0000";
        image.moduleNumber = 1;
        image.record = mca::defaultStatus();
        image.record.liveTime = image.record.realTime = 0;
        image.counts.assign(std::size_t(acq::checkpointChannels(image.record)), 0);
        image.acquiring = acquiring;
        const std::string path = dir.file(acquiring ? "a.RCV" : "b.RCV");
        ASSERT_EQ(acq::writeRecoveryFile(path, image), 0);
        std::string problem;
        const auto pending = acq::pendingRecovery(path, 1, &problem);
        EXPECT_EQ(pending.has_value(), acquiring) << problem;
    }
}

TEST(ModuleControl, ClearZeroesTheMemorySizeOpenOrNot) {
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        Module m(kPrograms[0].flags);
        if (open) ASSERT_TRUE(m.open());
        m.counts->fill(9);
        EXPECT_GE(m.control->clear(), 0);
        EXPECT_EQ((*m.counts)[0], 0);
        EXPECT_EQ((*m.counts)[1023], 0);
        EXPECT_EQ((*m.counts)[1024], 9); // beyond the memory size: kept
        EXPECT_EQ(m.state.snapshot()->counts[1023], 0);
    }
}

TEST(ModuleControl, PresetsAreEditedAndSentInOneStep) {
    Module m(kPrograms[0].flags);
    ASSERT_TRUE(m.open());
    EXPECT_EQ(m.control->applyPresets([](mca::McaStatus&) { return false; }), 1);
    EXPECT_GE(m.control->applyPresets([](mca::McaStatus& r) {
        r.presetTime = 77;
        return true;
    }),
              0);
    EXPECT_EQ(m.record.presetTime, 77u);
    EXPECT_EQ(m.state.snapshot()->record.presetTime, 77u);
    for (int kind = 0; kind < 3; ++kind) EXPECT_GE(m.control->setAdc(kind, 10), 0) << kind;
    EXPECT_LT(m.control->setAdc(3, 10), 0);
}

// A snapshot is one poll's: what the window thread changes afterwards (not published) stays out
// of the next poll's snapshot, except the fields a poll writes, and a change of the window thread
// keeps the poll's number.
TEST(ModuleSnapshot, APollPublishesItsOwnFieldsOverThePreviousSnapshot) {
    Module m(kPrograms[0].flags);
    const uint64_t first = m.state.snapshot()->poll;
    const std::string before = mca::fieldText(m.record.comment);
    mca::setFieldText(m.record.comment, "changed by the window thread");
    m.state.poll([](mca::McaStatus& r, acq::Counts& c) {
        r.liveTime = 5;
        r.stopped = 0;
        c[7] = 70;
        return true;
    });
    acq::Snapshot polled = m.state.snapshot();
    EXPECT_EQ(polled->poll, first + 1);
    EXPECT_EQ(polled->record.liveTime, 5u);
    EXPECT_EQ(polled->record.stopped, 0);
    EXPECT_EQ(polled->counts[7], 70);
    EXPECT_EQ(mca::fieldText(polled->record.comment), before);
    // A poll that read nothing publishes nothing.
    m.state.poll([](mca::McaStatus& r, acq::Counts&) {
        r.liveTime = 6;
        return false;
    });
    EXPECT_EQ(m.state.snapshot(), polled);
    ASSERT_TRUE(m.state.tryRefresh());
    const acq::Snapshot refreshed = m.state.snapshot();
    EXPECT_EQ(refreshed->poll, first + 1);
    EXPECT_EQ(mca::fieldText(refreshed->record.comment), "changed by the window thread");
    // The snapshot taken before stays as it was.
    EXPECT_EQ(polled->record.liveTime, 5u);
    EXPECT_EQ(refreshed->record.liveTime, 6u);
}

TEST(ModuleSnapshot, TakingOrRefreshingNeverWaitsForAPoll) {
    Module m(kPrograms[0].flags);
    std::promise<void> polling, release;
    auto poll = std::async(std::launch::async, [&] {
        m.state.poll([&](mca::McaStatus&, acq::Counts& c) {
            polling.set_value();
            release.get_future().wait();
            c[0] = 1;
            return true;
        });
    });
    polling.get_future().wait();
    EXPECT_FALSE(m.state.tryRefresh());
    EXPECT_EQ(m.state.snapshot()->counts[0], 0);
    release.set_value();
    poll.get();
    EXPECT_EQ(m.state.snapshot()->counts[0], 1);
}

} // namespace
