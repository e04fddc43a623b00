// SPDX-License-Identifier: Apache-2.0
// Spektola killed (kill -9) while its module acquires, then started again in the same folder:
// the checkpoint is offered, the acquisition keeps its start time, and the restored counts are
// those of the last checkpoint.
#include "ui/main_form.h"

#include "acq/mca.h"
#include "acq/recovery.h"
#include "common/date_time.h"
#include "common/setup_file.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"
#include "tessmux/tessmux.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <csignal>
#include <ctime>
#include <filesystem>

using namespace spektola;
using testutil::waitUntil;

namespace {

class CrashRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::widgetApp();
        saved_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
        for (const char* name : {"SPKTJPN.LNG", "SPKTUSA.LNG"})
            std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/lang/" + name,
                                       dir_.file(name));
        // The setup file of a session that connected module 1 and started it.
        mca::McaStatus setup = mca::defaultStatus();
        mca::setFieldText(setup.serial, "0000");
        setup.online = '1';
        setup.readInterval = 100;
        setup.presetTime = 1000000;
        setup.stopped = 0;
        mca::stampStartTime(setup, kStarted);
        ASSERT_EQ(mca::saveSetupFile(dir_.file("Spektola01.INF"), setup, 1), 0);
        const int16_t h = Mca_Open_Dll("0000");
        ASSERT_GE(h, 0);
        ASSERT_GE(Mca_Preset_Dll(h, 4096, 1000000, 6, 0), 0);
        ASSERT_GE(Mca_Start_Dll(h), 0);
        Mca_Close_Dll(h);
    }
    void TearDown() override {
        // A normal exit, which also closes the module for the next test.
        if (form_ && form_->isVisible()) {
            prompt_.answers = {platform::MessageResult::Ok};
            form_->close();
        }
        form_.reset();
        QDir::setCurrent(saved_);
    }

    // Starts the program in the test's folder with a checkpoint every 0.2 s; true once it has
    // written one (it reconnects to the acquiring module).
    bool startAcquiring(QProcess& spektola) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("MCA_CHECKPOINT_SECONDS", "0.2");
        spektola.setProcessEnvironment(env);
        spektola.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        spektola.start(QStringLiteral(SUITE_BINARY_DIR "/bin/Spektola"), {"NONE"});
        if (!spektola.waitForStarted()) return false;
        const std::string path = dir_.file("Spektola01.RCV");
        const bool written = waitUntil([&] { return std::filesystem::exists(path); }, 20000);
        EXPECT_TRUE(written) << spektola.readAllStandardError().toStdString();
        return written;
    }

    // Runs the program until it has written a few checkpoints, then kills it; the last one.
    acq::RecoveryImage crashWhileAcquiring() {
        QProcess spektola;
        EXPECT_TRUE(startAcquiring(spektola));
        const std::string path = dir_.file("Spektola01.RCV");
        waitUntil([] { return false; }, 1200);
        spektola.kill(); // SIGKILL: no exit, no setup save
        spektola.waitForFinished();
        std::string error;
        auto image = acq::readRecoveryFile(path, &error);
        EXPECT_TRUE(image) << error;
        // The setup file on the disk holds the start time of an older save, as when the
        // program had started the measurement after its last save.
        mca::McaStatus setup = mca::defaultStatus();
        const std::string setupPath = dir_.file("Spektola01.INF");
        mca::loadSetupFile(setupPath, setup);
        mca::stampStartTime(setup, mca::LocalDateTime{2020, 1, 2, 3, 4, 5});
        mca::saveSetupFile(setupPath, setup, 1);
        const timeval old[2] = {{image ? image->writtenAt - 10 : 0, 0},
                                {image ? image->writtenAt - 10 : 0, 0}};
        ::utimes(setupPath.c_str(), old);
        return image.value_or(acq::RecoveryImage{});
    }
    static constexpr mca::LocalDateTime kStarted{2025, 11, 12, 13, 14, 15};

    TMainForm& restart() {
        form_ = std::make_unique<TMainForm>("1", QStringList{"Spektola", "NONE"}, prompt_);
        form_->programFolders = {QStringLiteral(SUITE_BINARY_DIR "/bin")};
        form_->show();
        EXPECT_TRUE(waitUntil([&] { return form_->startupFinished(); }, 15000));
        return *form_;
    }
    const testutil::ShownMessage* offer() const {
        for (const auto& m : prompt_.messages)
            if (m.caption == recoveryCaption()) return &m;
        return nullptr;
    }

    testutil::SimModules sim_;
    testutil::TempDir dir_;
    testutil::FakePrompt prompt_;
    std::unique_ptr<TMainForm> form_;
    QString saved_;
};

TEST_F(CrashRecoveryTest, TheModuleStillAcquiringKeepsItsStartTime) {
    const acq::RecoveryImage last = crashWhileAcquiring();
    ASSERT_GT(last.total(), 0u);
    TMainForm& f = restart();
    const testutil::ShownMessage* shown = offer();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->text.contains(QString::number(last.total()))) << shown->text.toStdString();
    EXPECT_TRUE(shown->text.contains("MCA#1 Data")) << "into the module slot";
    EXPECT_EQ(last.record.startYear, kStarted.year);
    EXPECT_EQ(last.record.startSecond, kStarted.second);
    const mca::McaStatus slot = f.data().module.record();
    EXPECT_EQ(slot.startYear, kStarted.year);
    EXPECT_EQ(slot.startMonth, kStarted.month);
    EXPECT_EQ(slot.startDay, kStarted.day);
    EXPECT_EQ(slot.startHour, kStarted.hour);
    EXPECT_EQ(slot.startMinute, kStarted.minute);
    EXPECT_EQ(slot.startSecond, kStarted.second);
    EXPECT_EQ(f.data().setup.startSecond, kStarted.second) << "files written later carry it";
    // The module went on counting: the slot holds at least the checkpoint.
    auto counts = std::make_unique<acq::Counts>();
    f.data().module.copy(nullptr, counts.get());
    uint64_t total = 0;
    for (int i = 2; i < 4096; ++i) total += uint64_t((*counts)[std::size_t(i)]);
    EXPECT_GE(total, last.total());

    // A normal exit removes the recovery file.
    prompt_.answers = {platform::MessageResult::Ok};
    f.close();
    EXPECT_FALSE(std::filesystem::exists(dir_.file("Spektola01.RCV")));
}

TEST_F(CrashRecoveryTest, AModuleClearedSinceGetsTheCheckpointInTheMemorySlot) {
    const acq::RecoveryImage last = crashWhileAcquiring();
    const int16_t h = Mca_Open_Dll("0000");
    ASSERT_GE(h, 0);
    Mca_Clr_Dll(h);
    Mca_Close_Dll(h);
    TMainForm& f = restart();
    const testutil::ShownMessage* shown = offer();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->text.contains("MEM Data")) << shown->text.toStdString();
    const auto& mem = f.data().spectra[kMemSlot];
    EXPECT_TRUE(std::equal(last.counts.begin(), last.counts.end(), mem.begin()));
    EXPECT_EQ(f.data().status[kMemSlot].liveTime, last.record.liveTime);
    EXPECT_EQ(f.data().status[kMemSlot].startSecond, last.record.startSecond);
}

TEST_F(CrashRecoveryTest, NoOfferWithoutACrash) {
    TMainForm& f = restart();
    EXPECT_FALSE(offer());
    prompt_.answers = {platform::MessageResult::Ok};
    f.close();
    // Polling wrote checkpoints while the module acquired; the exit removed them.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("Spektola01.RCV")));
}

// SIGTERM and SIGHUP (a logout, a service manager) run the normal exit: the setup file saved
// (online, acquiring), the checkpoint removed, status 0; only a crash leaves a checkpoint.
TEST_F(CrashRecoveryTest, TerminationSignalsRunTheNormalExit) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess spektola;
        ASSERT_TRUE(startAcquiring(spektola));
        const std::string checkpoint = dir_.file("Spektola01.RCV");
        ::kill(pid_t(spektola.processId()), signal);
        ASSERT_TRUE(spektola.waitForFinished(10000));
        EXPECT_EQ(spektola.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(spektola.exitCode(), 0);
        EXPECT_FALSE(std::filesystem::exists(checkpoint));
        mca::McaStatus setup = mca::defaultStatus();
        ASSERT_EQ(mca::loadSetupFile(dir_.file("Spektola01.INF"), setup),
                  mca::SetupLoadResult::Loaded);
        EXPECT_EQ(setup.online, '1');
        EXPECT_EQ(setup.stopped, 0);
    }
}

// The clock was set back after the setup file's last save: the checkpoint looks older than the
// save, and is offered all the same (what it holds decides, not the file times).
TEST_F(CrashRecoveryTest, AClockSetBackDoesNotHideTheCheckpoint) {
    acq::RecoveryImage image;
    image.writtenAt = std::time(nullptr) - 7200;
    image.serial = "0000";
    image.moduleNumber = 1;
    image.record = mca::defaultStatus();
    image.record.liveTime = 50;
    image.record.realTime = 52;
    image.counts.assign(4096, 3);
    ASSERT_EQ(acq::writeRecoveryFile(dir_.file("Spektola01.RCV"), image), 0);
    const timeval later[2] = {{image.writtenAt + 3600, 0}, {image.writtenAt + 3600, 0}};
    ::utimes(dir_.file("Spektola01.INF").c_str(), later);
    restart();
    const testutil::ShownMessage* shown = offer();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->text.contains(QString::number(image.total()))) << shown->text.toStdString();
}

// A second Spektola for the module a first one holds: it cannot open the module, says so, and
// leaves alone what belongs to the first: no offer of its live checkpoint, the checkpoint stays
// after its exit, and the setup file keeps the first's online state.
TEST_F(CrashRecoveryTest, ASecondProgramForAModuleHeldByAnotherLeavesItsFilesAlone) {
    QProcess first;
    ASSERT_TRUE(startAcquiring(first));
    const std::string checkpoint = dir_.file("Spektola01.RCV");

    TMainForm& f = restart();
    EXPECT_FALSE(offer()) << "the checkpoint is the other program's, live";
    EXPECT_FALSE(f.data().connected);
    bool told = false;
    for (const auto& m : prompt_.messages)
        told = told || m.text == QString::fromStdString(acq::heldElsewhereText("0000"));
    EXPECT_TRUE(told);
    prompt_.answers = {platform::MessageResult::Ok};
    f.close();
    EXPECT_TRUE(std::filesystem::exists(checkpoint)) << "the other program's checkpoint stays";
    mca::McaStatus setup = mca::defaultStatus();
    ASSERT_EQ(mca::loadSetupFile(dir_.file("Spektola01.INF"), setup), mca::SetupLoadResult::Loaded);
    EXPECT_EQ(setup.online, '1') << "the setup file keeps the other program's online state";

    first.kill();
    first.waitForFinished();
}

} // namespace
