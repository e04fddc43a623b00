// SPDX-License-Identifier: Apache-2.0
// Printing through a real CUPS queue: a private cupsd with a cups-pdf queue as the default
// destination takes a hard copy and an MCA status print.
#include "plotwerk/pdf_tools.h"
#include "print_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kCupsd = "/usr/sbin/cupsd";
const char* const kBackend = "/usr/lib/cups/backend/cups-pdf";
const char* const kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

class PrivateCups {
public:
    // Empty when the server is running; otherwise why it is not.
    QString start() {
        for (const char* path : {kCupsd, kBackend, kPpd})
            if (!QFileInfo::exists(QString::fromLatin1(path)))
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(path));
        // The cups-pdf backend runs only under a server started by root.
        if (geteuid() != 0) return QStringLiteral("cupsd with the cups-pdf backend needs root");
        const QString d = QString::fromStdString(dir_.path().string());
        for (const char* sub : {"conf", "spool", "cache", "state", "log", "tmp"})
            QDir(d).mkpath(QString::fromLatin1(sub));
        // The filters run as another user: they need to reach the folder and write the temp one.
        chmod(dir_.path().c_str(), 0755);
        for (const char* sub : {"conf", "spool", "cache", "state", "log"})
            chmod((dir_.path() / sub).c_str(), 0755);
        chmod((dir_.path() / "tmp").c_str(), 01777);
        socket_ = d + QStringLiteral("/cups.sock");
        writeFile(d + QStringLiteral("/conf/cupsd.conf"),
                  QStringLiteral("Listen %1\nLogLevel debug\nWebInterface No\nBrowsing Off\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n")
                      .arg(socket_));
        writeFile(d + QStringLiteral("/conf/cups-files.conf"),
                  QStringLiteral("ServerRoot %1/conf\nRequestRoot %1/spool\nCacheDir %1/cache\n"
                                 "StateDir %1/state\nTempDir %1/tmp\nErrorLog %1/log/error_log\n"
                                 "AccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                                 "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n")
                      .arg(d));
        server_.start(QString::fromLatin1(kCupsd),
                      {QStringLiteral("-f"), QStringLiteral("-c"),
                       d + QStringLiteral("/conf/cupsd.conf"), QStringLiteral("-s"),
                       d + QStringLiteral("/conf/cups-files.conf")});
        if (!server_.waitForStarted(5000)) return QStringLiteral("cupsd did not start");
        for (int i = 0; i < 100 && !QFileInfo::exists(socket_); ++i) QThread::msleep(100);
        if (!QFileInfo::exists(socket_))
            return QStringLiteral("cupsd did not open its socket: ") +
                   QString::fromLocal8Bit(server_.readAllStandardError());
        // A queue of the PDF backend as the default; pdftocairo keeps the texts as text.
        if (!admin({QStringLiteral("-p"), QStringLiteral("SuitePDF"), QStringLiteral("-E"),
                    QStringLiteral("-v"), QStringLiteral("cups-pdf:/"), QStringLiteral("-P"),
                    QString::fromLatin1(kPpd), QStringLiteral("-o"),
                    QStringLiteral("pdftops-renderer-default=pdftocairo")}) ||
            !admin({QStringLiteral("-d"), QStringLiteral("SuitePDF")}))
            return QStringLiteral("lpadmin could not add the queue");
        qputenv("CUPS_SERVER", socket_.toLocal8Bit());
        return {};
    }

    ~PrivateCups() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) server_.kill();
            server_.waitForFinished(2000);
        }
    }

private:
    static void writeFile(const QString& path, const QString& text) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
    }
    bool admin(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket_);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("lpadmin"), args);
        return p.waitForFinished(20000) && p.exitCode() == 0;
    }

    testutil::TempDir dir_;
    QString socket_;
    QProcess server_;
};

// cups-pdf writes into the PDF folder of the job's user: the files that were not there before.
QStringList newPdfs(const QStringList& before, const QString& folder) {
    QStringList out;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files))
        if (!before.contains(name)) out << QDir(folder).filePath(name);
    return out;
}

TEST(CupsQueue, HardCopyAndStatusPrintReachTheDefaultPrinter) {
    testutil::widgetApp();
    PrivateCups cups;
    const QString why = cups.start();
    if (!why.isEmpty()) GTEST_SKIP() << "no private CUPS server: " << why.toStdString();

    const QString outFolder = QDir::homePath() + QStringLiteral("/PDF");
    const QStringList before = QDir(outFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    testutil::PrintFixture f;
    f.data->status[1].mode = 1;
    f.commands->hardCopy();
    f.commands->mcaStatus();
    // Nothing fell back to a PDF of our own: both went to the queue.
    EXPECT_TRUE(f.service->lastPdf().isEmpty()) << f.service->lastMessage().toStdString();
    EXPECT_TRUE(f.window.statusBar()->currentMessage().contains(QStringLiteral("SuitePDF")));

    QStringList made;
    for (int i = 0; i < 300 && made.size() < 2; ++i) {
        QThread::msleep(100);
        made = newPdfs(before, outFolder);
    }
    ASSERT_EQ(made.size(), 2) << "cups-pdf wrote no documents into " << outFolder.toStdString();
    QThread::msleep(500); // the backend closes the file after naming it
    bool headerFound = false;
    for (const QString& pdf : made) {
        headerFound |= testutil::pdfText(pdf).contains(QStringLiteral("[ MCA Setup Information ]"));
        QFile::remove(pdf);
    }
    EXPECT_TRUE(headerFound);
}

} // namespace
