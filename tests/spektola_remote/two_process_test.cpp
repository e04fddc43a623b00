// SPDX-License-Identifier: Apache-2.0
// Two programs under X11: the command handler hosted over the simulated module, and jobconctl as
// the outside controller sending commands, taking the replies and reading the clipboard.
#include "common/status_record.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

const QString kTitle = QStringLiteral("Spektola MCA#07 test window");

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "two_process_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own globals are gone by the time statics end.
    static auto* instance = new QCoreApplication(argc, argv);
    return *instance;
}

struct CtlRun {
    int exitCode = -1;
    QStringList lines;
};

class TwoProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("SUITE_X11_DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "SUITE_X11_DISPLAY is not set";
        app();
        ::mkdir(dir.file("runtime").c_str(), 0700);
        ::mkdir(dir.file("state").c_str(), 0700);
        ::mkdir(dir.file("start").c_str(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("runtime")));
        env.insert("TESSMUX_STATE_DIR", QString::fromStdString(dir.file("state")));
        env.insert("TESSMUX_TIME_SCALE", "10");
        env.insert("TESSMUX_SEED", "3");
        env.remove("TESSMUX_CONFIG");
    }
    void TearDown() override {
        if (HasFailure())
            std::fprintf(stderr, "host: %s\n", host.readAllStandardError().constData());
        if (host.state() != QProcess::NotRunning) {
            host.closeWriteChannel();
            if (!host.waitForFinished(5000)) host.kill();
            host.waitForFinished(2000);
        }
    }

    void startHost(bool offline = false) {
        host.setProcessEnvironment(env);
        QStringList args{kTitle, "7", QString::fromStdString(dir.file("start")), "A7"};
        if (offline) args << "offline";
        host.start(REMOTE_HOST, args);
        ASSERT_TRUE(host.waitForStarted(5000));
        ASSERT_TRUE(host.waitForReadyRead(10000)) << host.readAllStandardError().toStdString();
        ASSERT_EQ(host.readLine().trimmed(), "ready");
    }

    CtlRun jobcon(const QStringList& commands) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(JOBCONCTL, QStringList{"--timeout", "8000", kTitle} + commands);
        CtlRun run;
        if (!p.waitForStarted(5000) || !p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "jobconctl did not finish";
            return run;
        }
        run.exitCode = p.exitCode();
        const QByteArray errors = p.readAllStandardError();
        if (!errors.isEmpty()) std::fprintf(stderr, "jobconctl: %s\n", errors.constData());
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) run.lines << QString::fromUtf8(line);
        return run;
    }

    // Preset text through the clipboard, then write. The host reads the clipboard once it has
    // seen it change hands, waiting a bounded time; on a loaded X server that can pass, the host
    // reads its own earlier text and refuses the preset (which changes nothing). A preset that
    // should be taken is sent again then, at most three times, each try shown.
    CtlRun presetAndWrite(const QString& text) {
        CtlRun r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            r = jobcon({"preset", text, "5"});
            if (r.lines.value(0) == "handled 6 1") break;
            std::fprintf(stderr, "preset try %d: %s\n", attempt + 1,
                         qPrintable(r.lines.join(" | ")));
        }
        return r;
    }

    std::string tmpFile() const { return dir.file("start/mca7.tmp"); }
    mca::McaStatus tmpHeader(std::size_t expectedSize) const {
        const auto bytes = testutil::readAll(tmpFile());
        EXPECT_EQ(bytes.size(), expectedSize);
        mca::McaStatus r{};
        if (bytes.size() >= 1024) mca::decodeStatus(std::span(bytes.data(), 1024), r);
        return r;
    }

    testutil::TempDir dir;
    QProcessEnvironment env;
    QProcess host;
};

TEST_F(TwoProcessTest, CommandsRepliesClipboardAndTemporaryFile) {
    startHost();
    const QString folder = QString::fromStdString(dir.file("start"));

    // Start, then status while acquiring: the module number with state 1.
    CtlRun r = jobcon({"3", "status"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.lines, (QStringList{"handled 3 1", "reply 7 1", "handled 4 1",
                                    "clipboard Nubo:MCA STATUS=1"}));

    // After the preset (4 module seconds) the state is 0.
    bool stopped = false;
    for (int i = 0; i < 40 && !stopped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        r = jobcon({"4"});
        stopped = r.lines.contains("reply 7 0");
    }
    ASSERT_TRUE(stopped) << r.lines.join(" | ").toStdString();
    EXPECT_TRUE(r.lines.contains("clipboard Nubo:MCA STATUS=0"));

    // Write: mca7.tmp of 1024 + 4 x 1024 bytes, reply 5 with the stopped flag.
    r = jobcon({"write"});
    EXPECT_EQ(r.lines, (QStringList{"reply 5 1", "handled 5 1", "clipboard " + folder}));
    mca::McaStatus h = tmpHeader(1024 + 4 * 1024);
    EXPECT_EQ(h.mcaNumber, 1);
    EXPECT_EQ(h.phaMemorySize, 1024);
    EXPECT_EQ(h.stopped, 1);

    // Stop and clear are handled without a reply.
    r = jobcon({"1", "2"});
    EXPECT_EQ(r.lines, (QStringList{"handled 1 1", "handled 2 1"}));

    // Presets from the clipboard, seen through the next temporary file.
    r = presetAndWrite("Nubo:MCA Control=1,2048,600,6,1");
    EXPECT_EQ(r.lines.value(0), "handled 6 1") << r.lines.join(" | ").toStdString();
    h = tmpHeader(1024 + 4 * 2048);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.phaMemorySize, 2048);
    EXPECT_EQ(h.presetTime, 600u);
    EXPECT_EQ(h.phaTimeUnit, 6);
    EXPECT_EQ(h.phaStopMode, 1);

    r = presetAndWrite("Nubo:MCA Control=2,1024,10,4,5,1");
    EXPECT_EQ(r.lines.value(0), "handled 6 1") << r.lines.join(" | ").toStdString();
    h = tmpHeader(1024 + 4 * 2048); // the PHA memory size counts in MCS mode too
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.mcsMemorySize, 1024);
    EXPECT_EQ(h.mcsPresetSweeps, 10u);
    EXPECT_EQ(h.mcsTimeUnit, 4);
    EXPECT_EQ(h.mcsDwellTime, 5);
    EXPECT_EQ(h.mcsMode, '1');

    r = presetAndWrite("Nubo:MCA Control=1,1024,300,4,1,2");
    EXPECT_EQ(r.lines.value(0), "handled 6 1") << r.lines.join(" | ").toStdString();
    h = tmpHeader(1024 + 4 * 1024);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.presetTime, 300u);
    EXPECT_EQ(h.phaTimeUnit, 4);
    EXPECT_EQ(h.phaStopMode, 1);
    EXPECT_EQ(h.mcsMemorySize, 1024); // the MCS fields stay as the last MCS text left them
    EXPECT_EQ(h.mcsMode, '1');

    // A stop mode the module would refuse: the whole text changes nothing.
    r = jobcon({"preset", "Nubo:MCA Control=1,2048,300,4,2", "5"});
    EXPECT_EQ(r.lines.value(0), "handled 6 0");
    EXPECT_EQ(r.exitCode, 1); // a refused command is a failure for the script
    h = tmpHeader(1024 + 4 * 1024);
    EXPECT_EQ(h.phaMemorySize, 1024);
    EXPECT_EQ(h.phaStopMode, 1);

    // A text without the prefix is ignored.
    r = jobcon({"preset", "Nubo:MCA Contro=1,4096", "5"});
    EXPECT_EQ(r.lines.value(0), "handled 6 0");
    EXPECT_EQ(r.exitCode, 1);
    tmpHeader(1024 + 4 * 1024);
}

TEST_F(TwoProcessTest, CommandsAreIgnoredWhileOffline) {
    startHost(true);
    const CtlRun r = jobcon({"3", "4", "5", "preset", "Nubo:MCA Control=1,2048,600,6,1"});
    EXPECT_EQ(r.exitCode, 1); // every command refused
    EXPECT_EQ(r.lines.filter("reply").size(), 0) << r.lines.join(" | ").toStdString();
    EXPECT_TRUE(r.lines.contains("handled 3 0"));
    EXPECT_TRUE(r.lines.contains("handled 4 0"));
    EXPECT_TRUE(r.lines.contains("handled 5 0"));
    EXPECT_TRUE(r.lines.contains("handled 6 0"));
    EXPECT_FALSE(std::filesystem::exists(tmpFile()));
}

TEST_F(TwoProcessTest, AMissingWindowGetsNoAnswer) {
    const CtlRun r = jobcon({"4"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, QStringList{"no answer 4"});
}

#ifdef SPEKTOLA_PROGRAM
// The program itself, started online from its setup file, answers the controller.
TEST_F(TwoProcessTest, TheProgramAnswersTheController) {
    const std::string start = dir.file("start");
    mca::McaStatus setup = mca::defaultStatus(start);
    setup.online = '1';
    setup.phaMemorySize = 1024;
    setup.presetTime = 4;
    setup.phaTimeUnit = 6;
    setup.phaStopMode = 0;
    setup.imageSideFile = '1';
    setup.colours[1] = 6; // white plot background, so that the black border shows
    const auto bytes = mca::encodeStatus(setup);
    testutil::writeAll(start + "/Spektola01.INF", {bytes.begin(), bytes.end()});
    testutil::writeAll(start + "/SPKTUSA.LNG", testutil::readAll(SPEKTOLA_LANG));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(start));
    program.start(SPEKTOLA_PROGRAM, {"NONE"});
    ASSERT_TRUE(program.waitForStarted(5000));
    const QString title = QStringLiteral("MCA USB R-Case monitoring program for windows. (MCA# 1)");
    auto send = [&](const QStringList& commands) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(JOBCONCTL, QStringList{"--timeout", "8000", title} + commands);
        p.waitForFinished(30000);
        QStringList lines;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) lines << QString::fromUtf8(line);
        return lines;
    };
    // Once start-up has finished and the module is connected, commands are handled.
    QStringList lines;
    for (int i = 0; i < 60 && !lines.contains("handled 4 1"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        lines = send({"4"});
    }
    ASSERT_TRUE(lines.contains("handled 4 1")) << lines.join(" | ").toStdString();

    lines = send({"3", "4"});
    EXPECT_TRUE(lines.contains("reply 1 1")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("clipboard Nubo:MCA STATUS=1"));
    bool stopped = false;
    for (int i = 0; i < 40 && !stopped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        stopped = send({"4"}).contains("reply 1 0");
    }
    EXPECT_TRUE(stopped);
    lines = send({"5"});
    EXPECT_TRUE(lines.contains("reply 5 1")) << lines.join(" | ").toStdString();
    EXPECT_EQ(testutil::readAll(start + "/mca1.tmp").size(), 1024u + 4 * 1024);
    // The plot image beside it, with the black border of the binary file write's side file.
    const QImage image(QString::fromStdString(start + "/mca1.bmp"), "BMP");
    ASSERT_FALSE(image.isNull());
    const int w = image.width(), h = image.height();
    for (const QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                           QPoint(w / 2, 0), QPoint(0, h / 2)})
        EXPECT_EQ(image.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));

    program.kill();
    program.waitForFinished(5000);
}
#endif

} // namespace
