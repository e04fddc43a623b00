// SPDX-License-Identifier: Apache-2.0
// Copy and paste of a data file through the clipboard, and the external programs with their
// temporary files and parameters.
#include "files_fixture.h"

#include "common/clipboard_text.h"
#include "plotwerk/pdf_tools.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstring>

using namespace spektola;
using namespace spektola::files;
using testutil::FilesTest;

namespace {

class ExchangeTest : public FilesTest {
protected:
    ExchangeTest() {
        fillSlot(1, 1024, "exchange");
        data.currentSlot = 1;
    }
    // Waits for a file that a started program writes.
    static QByteArray waitForFile(const QString& p) {
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(p) && timer.elapsed() < 20000) QThread::msleep(20);
        return readAll(p);
    }
    // The stand-in program under `name` in the start-up folder.
    void installStandIn(const QString& name) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(PROGRAM_STANDIN), path(name)));
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TEST_F(ExchangeTest, CopyThenPasteIntoTheMemorySlot) {
    data.status[1].roiLower[2] = 30;
    data.status[1].roiUpper[2] = 40;
    data.status[1].roiDisplay = 1;
    std::memset(data.status[1].colours, 9, sizeof data.status[1].colours);
    files.exchange.copyDataFile();
    ASSERT_TRUE(prompt.messages.empty());
    ASSERT_TRUE(clipboard.content);
    EXPECT_EQ(*clipboard.content, "Nubo:CmuClip McaFile=" + path("cliptemp.dat") + "(MCA #01)");
    EXPECT_EQ(readAll(path("cliptemp.dat")).size(), 1024 + 4 * 1024);

    std::memset(data.setup.colours, 4, sizeof data.setup.colours);
    files.exchange.pasteDataFile();
    ASSERT_TRUE(prompt.messages.empty());
    const auto& m = data.status[kMemSlot];
    EXPECT_EQ(mca::fieldText(m.comment), "exchange");
    EXPECT_EQ(m.roiUpper[2], 40);
    EXPECT_EQ(m.colours[0], 4);
    EXPECT_EQ(m.selectedRoi, 1);
    EXPECT_EQ(data.spectra[kMemSlot][1023], 10230);
    EXPECT_EQ(data.currentSlot, kMemSlot);
    EXPECT_EQ(window.selectedButtons, std::vector<int>{kMemSlot});
    EXPECT_EQ(window.roiChecked, true);
    EXPECT_EQ(plot.viewResets.back(), std::make_pair(kMemSlot, 1024));
    EXPECT_EQ(window.depth, 0);
}

TEST_F(ExchangeTest, PasteRefusals) {
    // Empty clipboard: nothing at all.
    files.exchange.pasteDataFile();
    EXPECT_TRUE(prompt.messages.empty());
    EXPECT_EQ(data.currentSlot, 1);

    // A foreign text (a status reply of the remote commands): the data-type message.
    clipboard.content = QString::fromStdString(mca::remoteStatusText(1));
    files.exchange.pasteDataFile();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "データタイプ型がいます!");
    EXPECT_EQ(prompt.messages[0].caption, "データタイプのチェック");
    EXPECT_EQ(prompt.messages[0].icon, platform::MessageIcon::Error);

    // A missing file.
    clipboard.content = "Nubo:CmuClip McaFile=" + path("gone.dat") + "(MCA #01)";
    files.exchange.pasteDataFile();
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(prompt.messages[1].text, "データ読み込みでエラーが生じました!");
    EXPECT_EQ(prompt.messages[1].caption, "ファイルを開く");

    // 32 channels: ignored without a message, the memory slot unchanged.
    fillSlot(1, 32);
    ASSERT_EQ(files.binary.writeSpectrum(path("small.dat"), 1).result, 0);
    const auto before = data.spectra[kMemSlot];
    clipboard.content = "Nubo:CmuClip McaFile=" + path("small.dat") + "(MCA #01)";
    files.exchange.pasteDataFile();
    EXPECT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(data.spectra[kMemSlot], before);
    EXPECT_EQ(data.currentSlot, 1);
    EXPECT_EQ(window.depth, 0);
}

TEST_F(ExchangeTest, CopyRefusesAFolderWithAParenthesis) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("run(2)"));
    data.startupFolder = path("run(2)").toStdString();
    files.exchange.copyDataFile();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_TRUE(prompt.messages[0].text.contains("run(2)/cliptemp.dat"));
    EXPECT_EQ(prompt.messages[0].caption, "クリップボードへの複製.");
    EXPECT_FALSE(clipboard.content);
    EXPECT_FALSE(QFileInfo::exists(path("run(2)/cliptemp.dat")));

    // A failed write: the copy failure message.
    data.startupFolder = path("missing").toStdString();
    files.exchange.copyDataFile();
    ASSERT_EQ(prompt.messages.size(), 2u);
    EXPECT_EQ(prompt.messages[1].text, "データをクリップボードへ複製できませんでした!");
    EXPECT_EQ(prompt.messages[1].icon, platform::MessageIcon::Warning);
}

TEST_F(ExchangeTest, PlotProgramGetsTheParameterText) {
    installStandIn("Plotwerk");
    plot.plotSettings = {true, 23, 5000, 0, 4096};
    data.status[1].roiDisplay = 1;
    data.setup.lineDisplay = '1';
    ASSERT_TRUE(files.exchange.runTool(Tool::PlotData));
    const QByteArray args = waitForFile(path("Plotwerk_args.txt"));
    EXPECT_EQ(
        args,
        (path("prttemp.dat") + "(prttemp.dat)\nL=1,V=0,5000,C=0,4096,R=1,S=1\n").toLocal8Bit());
    EXPECT_EQ(readAll(path("prttemp.dat")).size(), 1024 + 4 * 1024);
    EXPECT_TRUE(prompt.messages.empty());

    // Logarithmic scale, dots, ROIs hidden; the second plot program has no S.
    EXPECT_EQ(plotOptionText(false, 5000, 6, 100, 512, 0, false, true),
              "L=0,V=0,6,C=100,512,R=0,S=0");
    EXPECT_EQ(plotOptionText(true, 200, 6, 0, 64, 1, true, false), "L=1,V=0,200,C=0,64,R=1");
    EXPECT_FALSE(files.exchange.runTool(Tool::PlotData2));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "Can't start Plot Data2!");
    EXPECT_EQ(window.depth, 0);
}

// The whole route: the program writes prttemp.dat and starts the real plot program, which reads
// the file and prints its page. The script in the start-up folder adds F= so that the page prints
// without waiting for the dialog's OK; with no printer it becomes Plotwerk.pdf.
TEST_F(ExchangeTest, PlotProgramPrintsTheWrittenSpectrum) {
    QFile script(path("Plotwerk"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec '" SUITE_BINARY_DIR "/bin/Plotwerk' \"$1\" \"$2,F=100,100\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    plot.plotSettings = {true, 23, 5000, 0, 1024};
    ASSERT_TRUE(files.exchange.runTool(Tool::PlotData));
    QElapsedTimer timer;
    timer.start();
    QString text;
    while (timer.elapsed() < 60000 && !text.contains(QStringLiteral("VFS:"))) {
        QThread::msleep(100);
        if (QFileInfo(path("Plotwerk.pdf")).size() > 0)
            text = testutil::pdfText(path("Plotwerk.pdf"));
    }
    EXPECT_TRUE(text.contains(QStringLiteral("VFS:5000"))) << text.toStdString(); // full scale 5000
    EXPECT_TRUE(text.contains(QStringLiteral("1023"))) << text.toStdString();
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(ExchangeTest, PlotProgramNotStartedWithoutItsFile) {
    installStandIn("Plotwerk");
    data.status[1].phaMemorySize = 100; // the writer refuses it
    EXPECT_FALSE(files.exchange.runTool(Tool::PlotData));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].caption, writeFailedCaption());
    QThread::msleep(200);
    EXPECT_FALSE(QFileInfo::exists(path("Plotwerk_args.txt")));
}

TEST_F(ExchangeTest, AnalysisToolsWriteTheirTemporaryFiles) {
    installStandIn("pelora.exe");
    ASSERT_TRUE(files.exchange.runTool(Tool::Ana));
    EXPECT_EQ(waitForFile(path("pelora.exe_args.txt")), "Memory(AnaTemp.dat)\n");
    EXPECT_EQ(readAll(path("AnaTemp.dat")).size(), 1024 + 4 * 1024);

    // Not there: the file is still written, then the start failure is shown.
    EXPECT_FALSE(files.exchange.runTool(Tool::NaI));
    EXPECT_TRUE(QFileInfo::exists(path("NaiTemp.dat")));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "Can't start BELKAN!");
    EXPECT_FALSE(files.exchange.runTool(Tool::Iso));
    EXPECT_EQ(prompt.messages.back().text, "Can't start MIRELN!");
}

// Two programs on one X server: the spectrum copied in the first is pasted into the second's
// memory slot.
TEST(ClipboardTwoPrograms, CopyInOnePasteInAnother) {
    const QByteArray display = qgetenv("SUITE_X11_DISPLAY");
    if (display.isEmpty()) GTEST_SKIP() << "SUITE_X11_DISPLAY is not set";
    QTemporaryDir folderA, folderB;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLocal8Bit(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");

    QProcess copier;
    copier.setProcessEnvironment(env);
    copier.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copier.start(QStringLiteral(CLIP_PEER), {"copy", folderA.path()});
    ASSERT_TRUE(copier.waitForStarted(10000));
    QByteArray said;
    while (!said.contains('\n') && copier.waitForReadyRead(20000)) said += copier.readAll();
    ASSERT_EQ(said.trimmed(), "copied");

    QProcess paster;
    paster.setProcessEnvironment(env);
    paster.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    paster.start(QStringLiteral(CLIP_PEER), {"paste", folderB.path()});
    ASSERT_TRUE(paster.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(paster.readAllStandardOutput());
    copier.closeWriteChannel();
    EXPECT_TRUE(copier.waitForFinished(10000));

    const QStringList expected = {"messages=0", "slot=6",      "comment=from peer A",
                                  "size=1024",  "ch1023=3070", "roi2=30,40",
                                  "live=555",   "colour=4",    "button=6"};
    for (const QString& line : expected)
        EXPECT_TRUE(out.contains(line + "\n")) << line.toStdString() << "\n" << out.toStdString();
}

} // namespace
