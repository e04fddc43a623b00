// SPDX-License-Identifier: Apache-2.0
// Jobs run in the main window's job window against the simulated module at a high time scale:
// the files a loop writes hold the module's counts at the moment of each write, the job log has
// a line per executed row, the commands a running job disables are off meanwhile, and the
// display tick takes the job's print requests.
#include "ui/main_form.h"

#include "common/spectrum_file.h"
#include "jobs/job_log.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"
#include "ui/jobs/jobcon_form.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace spektola;
using testutil::waitUntil;

namespace {

std::vector<std::string> logLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

class JobRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::widgetApp();
        saved_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
        form_ = std::make_unique<TMainForm>("1", QStringList{"Spektola"}, prompt_);
        form_->programFolders = {QStringLiteral(SUITE_BINARY_DIR "/bin")};
        form_->show();
        ASSERT_TRUE(waitUntil([&] { return form_->startupFinished(); }, 10000));
        TComData& d = form_->data();
        // A short PHA measurement of 1024 channels, polled every 100 ms.
        d.setup.readInterval = 100;
        d.module.write([](mca::McaStatus& r, acq::Counts&) {
            r.mode = mca::kModePha;
            r.phaMemorySize = 1024;
            r.phaTimeUnit = 6;
            r.phaStopMode = 0;
            r.presetTime = 20;
            r.imageSideFile = '0';
        });
        form_->findChild<QAction*>("OnLine1")->trigger();
        ASSERT_TRUE(waitUntil([&] { return d.connected.load(); }, 10000));
        form_->findChild<QAction*>("Jobcon1")->trigger();
        jobcon_ = form_->findChild<ui::TJobconForm*>("JobconForm");
        ASSERT_NE(jobcon_, nullptr);
        ASSERT_TRUE(jobcon_->isVisible());
    }
    void TearDown() override {
        if (jobcon_) jobcon_->close();
        form_->acquisition().disconnectDevice();
        form_.reset();
        QDir::setCurrent(saved_);
    }
    void enterJob(const std::vector<std::pair<const char*, const char*>>& rows) {
        auto* grid = jobcon_->findChild<QTableWidget*>("CntrlGrid");
        static const char* const names[] = {"ACQUIRE",  "STOP",   "WAIT",  "WRITE", "READ",
                                            "PROGRAM",  "LOOP",   "CLEAR", "NEXT",  "HCOPY",
                                            "PRINTROI", "WAKEUP", "LOOP2", "NEXT2"};
        int r = 1;
        for (const auto& [command, parameter] : rows) {
            int index = 0;
            while (index < 13 && std::string(names[index]) != command) ++index;
            jobcon_->setCurrentRow(r);
            jobcon_->selectCommand(index);
            jobcon_->InsertButtonClick();
            grid->item(r, 2)->setText(QString::fromUtf8(parameter));
            ++r;
        }
    }
    std::string logPath() const { return jobs::jobLogPath(dir_.path().string(), "Spektola"); }

    testutil::SimModules sim_;
    testutil::TempDir dir_;
    testutil::FakePrompt prompt_;
    std::unique_ptr<TMainForm> form_;
    ui::TJobconForm* jobcon_ = nullptr;
    QString saved_;
};

TEST_F(JobRunTest, ALoopWritesTheModulesCountsAndLogsEveryRow) {
    TComData& d = form_->data();
    enterJob({{"LOOP", "3"}, {"CLEAR", ""}, {"ACQUIRE", "-1"}, {"WRITE", "s.dat"}, {"NEXT", ""}});

    // At each write the module has stopped: its own counts, read again from the device, are
    // what the file must hold.
    std::vector<acq::Counts> deviceAtWrite;
    std::vector<std::string> loopLabels;
    std::string lastLine;
    // The connection ends with this test body (its captures do), before the fixture closes the
    // windows.
    QObject watcher;
    QObject::connect(&jobcon_->runner(), &jobcon::JobRunner::changed, &watcher, [&] {
        const jobs::JobView& v = jobcon_->runner().view();
        if (v.lastLogLine == lastLine) return;
        lastLine = v.lastLogLine;
        const auto f = fields(lastLine);
        if (f.size() >= 5 && f[2] == "WRITE" && f[4].rfind("written", 0) == 0) {
            acq::Counts counts{};
            form_->mca().control().withDevice(
                [&](acq::TMCA& device, mca::McaStatus&, acq::Counts& module) {
                    device.readSpectrum();
                    counts = module;
                });
            deviceAtWrite.push_back(counts);
            loopLabels.push_back(jobcon_->runner().loopLabel());
        }
    });

    jobcon_->findChild<QPushButton*>("StartButton")->click();
    ASSERT_TRUE(jobcon_->runner().running());
    EXPECT_FALSE(jobcon_->findChild<QPushButton*>("StartButton")->isEnabled());
    EXPECT_TRUE(jobcon_->findChild<QPushButton*>("StopButton")->isEnabled());
    EXPECT_FALSE(jobcon_->findChild<QTableWidget*>("CntrlGrid")->isEnabled());

    // The main window's display tick turns off what a running job disables.
    const char* const disabled[] = {"SetupMCA1",    "USBDevice1",  "OffLine1",
                                    "MCAStart1",    "Jobcon1",     "BinaryRead1",
                                    "BinaryWrite1", "DisplayMEM1", "MCAtoMEM1"};
    EXPECT_TRUE(
        waitUntil([&] { return !form_->findChild<QAction*>("SetupMCA1")->isEnabled(); }, 3000));
    for (const char* name : disabled)
        EXPECT_FALSE(form_->findChild<QAction*>(name)->isEnabled()) << name;
    EXPECT_FALSE(form_->findChild<QPushButton*>("Button15")->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return !jobcon_->runner().running(); }, 90000));
    EXPECT_TRUE(
        waitUntil([&] { return form_->findChild<QAction*>("SetupMCA1")->isEnabled(); }, 3000));
    EXPECT_TRUE(form_->findChild<QAction*>("Jobcon1")->isEnabled());
    EXPECT_TRUE(jobcon_->findChild<QPushButton*>("StartButton")->isEnabled());

    ASSERT_EQ(deviceAtWrite.size(), 3u);
    EXPECT_EQ(loopLabels, (std::vector<std::string>{"1／3", "2／3", "3／3"}));
    for (int pass = 1; pass <= 3; ++pass) {
        char name[16];
        std::snprintf(name, sizeof name, "s%04d.dat", pass);
        const std::string path = dir_.file(name);
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        mca::McaStatus record{};
        acq::Counts counts{};
        const mca::SpectrumRead read = mca::readSpectrumFile(path, record, counts);
        ASSERT_EQ(read.result, mca::kSpectrumRead) << name;
        ASSERT_EQ(read.channels, 1024);
        EXPECT_EQ(record.presetTime, 20u);
        EXPECT_GE(record.realTime, record.presetTime);
        long long total = 0;
        const acq::Counts& device = deviceAtWrite[std::size_t(pass - 1)];
        for (int ch = 2; ch < 1024; ++ch) {
            ASSERT_EQ(counts[std::size_t(ch)], device[std::size_t(ch)]) << name << " ch " << ch;
            total += counts[std::size_t(ch)];
        }
        EXPECT_GT(total, 0) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.file("s0004.dat")));

    // One log line per executed row: LOOP, three passes of four rows, END.
    std::vector<std::string> commands;
    for (const std::string& line : logLines(logPath())) {
        const auto f = fields(line);
        if (f.size() >= 3 && f[1].rfind("row ", 0) == 0) commands.push_back(f[2]);
    }
    std::vector<std::string> expected{"LOOP"};
    for (int pass = 0; pass < 3; ++pass)
        for (const char* c : {"CLEAR", "ACQUIRE", "WRITE", "NEXT"}) expected.push_back(c);
    expected.push_back("END");
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(jobcon_->statusBar()->currentMessage().toStdString(), logLines(logPath()).back());
}

TEST_F(JobRunTest, TheDisplayTickTakesPrintRequestsSoTheJobGoesOn) {
    enterJob({{"HCOPY", ""}, {"HCOPY", ""}, {"PRINTROI", "2"}});
    jobcon_->findChild<QPushButton*>("StartButton")->click();
    ASSERT_TRUE(jobcon_->runner().running());
    ASSERT_TRUE(waitUntil([&] { return !jobcon_->runner().running(); }, 20000));
    // Each request is taken by the display tick (the last one after the job's end) and its
    // outcome logged: without a printer the two hard copies become PDF files in the start-up
    // folder, and the log names each file instead of saying "printed".
    ASSERT_TRUE(waitUntil([&] { return !jobcon_->runner().printRequests().pending(); }, 5000));
    std::vector<std::string> outcomes;
    const std::string pdfText = "written to the PDF file ";
    for (const std::string& line : logLines(logPath())) {
        if (line.find("printed") != std::string::npos) outcomes.push_back(line);
        const std::size_t at = line.find(pdfText);
        if (at == std::string::npos) continue;
        outcomes.push_back(line);
        EXPECT_TRUE(std::filesystem::exists(line.substr(at + pdfText.size()))) << line;
    }
    EXPECT_EQ(outcomes.size(), 3u);
    int pdfs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        pdfs += entry.path().extension() == ".pdf" ? 1 : 0;
    EXPECT_GE(pdfs, 2);
    EXPECT_FALSE(jobcon_->runner().printRequests().pending());
}

TEST_F(JobRunTest, StopDuringAMeasurementWaitEndsTheJobAndTheModuleMeasuresOn) {
    TComData& d = form_->data();
    d.module.write([](mca::McaStatus& r, acq::Counts&) { r.presetTime = 1000000; });
    enterJob({{"ACQUIRE", "-1"}, {"WRITE", "never.dat"}});
    jobcon_->findChild<QPushButton*>("StartButton")->click();
    ASSERT_TRUE(
        waitUntil([&] { return jobcon_->runner().timers.checkStatTimer.isActive(); }, 5000));
    jobcon_->findChild<QPushButton*>("StopButton")->click();
    EXPECT_FALSE(jobcon_->runner().running());
    EXPECT_FALSE(jobcon_->runner().timers.jobconTimer.isActive());
    EXPECT_FALSE(d.jobRunning.load());
    EXPECT_EQ(d.module.record().stopped, 0);
    EXPECT_TRUE(form_->acquisition().dispTimer.isActive());
    EXPECT_FALSE(std::filesystem::exists(dir_.file("never.dat")));
}

} // namespace
