// SPDX-License-Identifier: Apache-2.0
// A module that drops off the bus and comes back, and the statistical stop, on the module slot
// against a simulated module on the manual clock (tessmuxctl moves time and pulls the cable).
#include "acquisition/acquisition_control.h"
#include "acquisition/statistical_stop.h"

#include "acq/recovery.h"
#include "spektola/connected_module.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

using namespace spektola;
using testutil::tessmuxctl;
using testutil::waitUntil;

namespace {

QCoreApplication* app() {
    static int argc = 1;
    static char name[] = "reliability_test";
    static char* argv[] = {name};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return instance;
}

uint64_t total(const acq::Counts& counts, int n = 4096) {
    return std::accumulate(counts.begin() + 2, counts.begin() + n, uint64_t(0));
}

// The module slot on the manual clock, acquiring with a preset far away.
struct ManualModule : testutil::ConnectedModule {
    explicit ManualModule(const std::string& config = {}) : ConnectedModule("manual", config) {
        app();
        mca::setFieldText(data->setup.serial, "0000");
        data->setup.readInterval = 100;
        data->copySetupToSlots();
        control->setClearQuick(true);
    }
    ~ManualModule() { control->disconnectDevice(); }
    acq::Counts counts() {
        auto copy = std::make_unique<acq::Counts>();
        data->module.copy(nullptr, copy.get());
        return *copy;
    }
    // Moves the module's clock and lets the polling thread (every 100 ms) see it.
    void advance(double seconds) {
        tessmuxctl("advance " + std::to_string(seconds) + " 0000");
        waitUntil([] { return false; }, 350);
    }
};

TEST(LostModule, ComesBackAfterAnUnplugWithItsMemoryOrResetAndTheCountsReadStay) {
    struct Case {
        const char* fault;
        bool reset;
    };
    for (const Case c : {Case{"unplug_for=5", false}, Case{"unplug_reset=5", true}}) {
        SCOPED_TRACE(c.fault);
        ManualModule m;
        ASSERT_TRUE(m.connect());
        std::vector<bool> returned;
        QObject::connect(m.control.get(), &AcquisitionControl::moduleReturned,
                         [&](bool reset) { returned.push_back(reset); });
        m.control->mcaControl(kMcaStart);
        m.advance(10);
        const uint64_t before = total(m.counts());
        ASSERT_GT(before, 0u);

        tessmuxctl("fault 0000 " + std::string(c.fault));
        // The link changes inside a poll and the tick shows it from the poll's snapshot, which
        // is published when the poll ends.
        ASSERT_TRUE(waitUntil(
            [&] { return m.data->module.snapshot()->link == acq::ModuleState::Link::Lost; }, 3000));
        ASSERT_TRUE(waitUntil([&] { return m.control->tick(); }));
        EXPECT_EQ(m.control->lastTick().link, acq::ModuleState::Link::Lost);
        EXPECT_EQ(total(m.counts()), before) << "the counts read so far stay";
        EXPECT_TRUE(m.control->connected());

        // Back on the bus after 5 s of module time: the polling thread reopens it by itself.
        tessmuxctl("advance 5 0000");
        ASSERT_TRUE(waitUntil(
            [&] {
                return m.data->module.returns.load() == 1 &&
                       m.data->module.snapshot()->link != acq::ModuleState::Link::Lost;
            },
            4000));
        ASSERT_TRUE(waitUntil([&] { return m.control->tick(); }));
        ASSERT_EQ(returned, std::vector<bool>{c.reset});
        if (!c.reset) {
            EXPECT_EQ(m.data->module.snapshot()->link, acq::ModuleState::Link::Online);
            // It acquired through the unplug, and polling goes on.
            m.advance(5);
            EXPECT_GT(total(m.counts()), before);
            EXPECT_EQ(m.data->module.record().stopped, 0);
        } else {
            EXPECT_EQ(m.data->module.snapshot()->link, acq::ModuleState::Link::Held);
            EXPECT_EQ(m.data->module.record().stopped, 1);
            m.advance(5);
            EXPECT_EQ(total(m.counts()), before) << "kept until the operator clears";
            m.control->mcaControl(kMcaClear);
            EXPECT_EQ(m.data->module.snapshot()->link, acq::ModuleState::Link::Online);
            EXPECT_EQ(total(m.counts()), 0u);
        }
    }
}

// A power loss shorter than three polls: the module answers again at once, empty and stopped.
// Whatever the number of failed polls, fewer counts or earlier times than those held are a
// reset: the counts held and the last checkpoint stay, and the return is told as after a long
// loss.
TEST(LostModule, AShortPowerLossIsAResetThatKeepsTheCountsAndTheCheckpoint) {
    for (const char* seconds : {"0.02", "1.5"}) {
        SCOPED_TRACE(seconds);
        testutil::TempDir dir;
        ManualModule m;
        m.control->recoveryPath = dir.file("Spektola01.RCV");
        ASSERT_TRUE(m.connect());
        std::vector<bool> returned;
        QObject::connect(m.control.get(), &AcquisitionControl::moduleReturned,
                         [&](bool reset) { returned.push_back(reset); });
        m.control->mcaControl(kMcaStart);
        m.advance(10);
        const uint64_t before = total(m.counts());
        ASSERT_GT(before, 0u);
        ASSERT_TRUE(waitUntil([&] {
            auto image = acq::readRecoveryFile(m.control->recoveryPath, nullptr);
            return image && image->total() == before;
        }));

        // Power off and on again before a third poll could fail.
        tessmuxctl("fault 0000 unplug_reset=" + std::string(seconds));
        tessmuxctl("advance " + std::string(seconds) + " 0000");
        ASSERT_TRUE(waitUntil(
            [&] {
                return m.data->module.returns.load() == 1 &&
                       m.data->module.snapshot()->link == acq::ModuleState::Link::Held;
            },
            3000));
        ASSERT_TRUE(waitUntil([&] { return m.control->tick(); }));
        EXPECT_EQ(returned, std::vector<bool>{true});
        EXPECT_EQ(m.data->module.snapshot()->link, acq::ModuleState::Link::Held);
        EXPECT_EQ(m.data->module.record().stopped, 1);
        m.advance(2);
        EXPECT_EQ(total(m.counts()), before) << "the counts held stay";
        const auto image = acq::readRecoveryFile(m.control->recoveryPath, nullptr);
        ASSERT_TRUE(image) << "the last good checkpoint stays";
        EXPECT_EQ(image->total(), before);
    }
}

TEST(StatisticalStop, StopsAtTheFirstPollAtWhichTheRoiNetAreaReachesOnePercent) {
    // Cs-137 on a NaI detector: the 662 keV peak lies around channel 1324 (0.5 keV a channel).
    ManualModule m("[module *]\nsource = Cs-137\nrate = 20000\n");
    auto stop = std::make_shared<StatisticalStop>(1, 0.01);
    m.data->module.write([](mca::McaStatus& r, acq::Counts&) {
        r.roiLower[1] = 1240;
        r.roiUpper[1] = 1410;
        r.selectedRoi = 1;
    });
    m.data->module.setStopCondition(StatisticalStop::condition(stop));
    ASSERT_TRUE(m.connect());
    m.control->mcaControl(kMcaStart);

    double previous = -1;
    uint32_t realAtStop = 0;
    for (int step = 0; step < 200 && !stop->stopped(); ++step) {
        previous = stop->lastRelative();
        m.advance(0.2);
        realAtStop = m.data->module.record().realTime;
    }
    ASSERT_TRUE(stop->stopped());
    EXPECT_GT(previous, 0.01) << "not reached one poll earlier";
    EXPECT_LE(stop->lastRelative(), 0.01);
    const mca::McaStatus record = m.data->module.record();
    EXPECT_EQ(record.stopped, 1);
    // The module stopped at that poll: more module time adds nothing.
    const uint64_t counts = total(m.counts());
    m.advance(5);
    EXPECT_EQ(total(m.counts()), counts);
    EXPECT_EQ(m.data->module.record().realTime, realAtStop);
    const auto u = netAreaUncertainty(m.counts(), 1240, 1410);
    ASSERT_TRUE(u);
    EXPECT_LE(u->relative, 0.01);
    EXPECT_NEAR(u->sigma, std::sqrt(u->gross + 171 * (u->gross - u->net) / 6), 1e-6 * u->sigma);
}

TEST(StatisticalStop, TargetEntryAndUncertaintyEdges) {
    const std::pair<const char*, double> entries[] = {
        {"1", 0.01}, {" 0.5 % ", 0.005}, {"100", 1.0}, {"0.01", 0.0001}};
    for (const auto& [text, value] : entries)
        EXPECT_DOUBLE_EQ(parseTargetPercent(text).value_or(-1), value) << text;
    for (const char* bad : {"", "0", "0.001", "101", "x", "nan", "1,5"})
        EXPECT_FALSE(parseTargetPercent(bad)) << bad;

    auto counts = std::make_unique<acq::Counts>();
    counts->fill(100);
    EXPECT_FALSE(netAreaUncertainty(*counts, 0, 10)) << "a ROI starting at 0 is not set";
    EXPECT_FALSE(netAreaUncertainty(*counts, 20, 10));
    const auto flat = netAreaUncertainty(*counts, 100, 109);
    ASSERT_TRUE(flat);
    EXPECT_TRUE(std::isinf(flat->relative)) << "no net area: never reached";
}

} // namespace
