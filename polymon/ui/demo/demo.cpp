// SPDX-License-Identifier: Apache-2.0
// Helper of ./run.sh without a display (not part of the product): runs Polymon's windows in the
// current folder with modules 1 to 4 connected and acquiring and a job running on them, then saves
// images of the main window, the status panel, the multi display, the monitor window and the job
// window. Exit status 1 when an image could not be saved.
//   PolymonDemo SECONDS OUTPUT_PREFIX
#include "ui/jobcon_form.h"
#include "ui/main_form.h"
#include "ui/monitor_form.h"
#include "ui/status_panel.h"
#include "ui/work_main.h"

#include "common/job_file.h"
#include "common/setup_file.h"
#include "platform/qt_prompt.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iterator>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: PolymonDemo SECONDS OUTPUT_PREFIX\n");
        return 2;
    }
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = std::atoi(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    platform::QtPrompt prompt;
    polymon::TfrmMain window(prompt, QDir::currentPath());
    prompt.setParent(&window);
    polymon::Controller& c = window.controller();
    for (int n = 1; n <= 4; ++n) {
        // Each module its own serial, a preset long enough to be running at the snapshot.
        mca::McaStatus r = mca::defaultStatus();
        {
            mca::setFieldText(r.serial, "D" + std::to_string(n));
            r.presetTime = 3600;
            mca::saveSetupFile(c.setupPath(n), r, n);
        }
    }
    // The job of the job window, as the last run left it in the keep file.
    {
        const std::pair<int16_t, const char*> rows[] = {
            {mca::kJobLoop, "3"},      {mca::kJobAcquire, "3600"}, {mca::kJobWait, "-1"},
            {mca::kJobWrite, "run$$"}, {mca::kJobClear, ""},       {mca::kJobNext, ""}};
        mca::JobTable job{};
        mca::clearJobTable(job);
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            job[i].code = rows[i].first;
            job[i].setParameterText(rows[i].second);
        }
        job[std::size(rows)].code = mca::kJobEnd;
        mca::writeJobFile(polymon::polymonKeepFilePath(c.startupFolder()), job);
    }
    window.show();
    c.setPollInterval(200);
    for (int n = 1; n <= 4; ++n) c.connectModule(n);
    c.startAll();
    window.showStatusPanel();
    window.showMultiDisplay(0);
    window.multiDisplay()->thumbnailClicked(1);
    window.openMonitor(2);
    window.showJobcon();
    polymon::TfrmJobcon& jobcon = *window.jobcon();
    jobcon.runner().start(jobcon.table());
    QTimer::singleShot(seconds * 1000, &window, [&] {
        const QString files[] = {
            prefix + QStringLiteral("-main.png"), prefix + QStringLiteral("-status.png"),
            prefix + QStringLiteral("-multi.png"), prefix + QStringLiteral("-monitor.png"),
            prefix + QStringLiteral("-jobcon.png")};
        const bool saved[] = {
            window.grab().save(files[0]), window.statusPanel()->grab().save(files[1]),
            window.multiDisplay()->grab().save(files[2]), window.monitor()->grab().save(files[3]),
            jobcon.grab().save(files[4])};
        int failed = 0;
        for (std::size_t i = 0; i < std::size(files); ++i) {
            if (saved[i]) {
                std::printf("Screenshot: %s\n", qPrintable(files[i]));
            } else {
                std::fprintf(stderr, "PolymonDemo: %s could not be saved\n", qPrintable(files[i]));
                ++failed;
            }
        }
        std::fflush(stdout);
        // Leave without the exit question: the modules go on acquiring, as hardware would.
        c.stopPolling();
        std::_Exit(failed ? 1 : 0);
    });
    return app.exec();
}
