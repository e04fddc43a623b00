// SPDX-License-Identifier: Apache-2.0
// Soak: Polymon's controller polls 16 simulated modules at 50,000 counts/s while Spektola's
// module slot runs a job that loops CLEAR / ACQUIRE / WAIT / WRITE, for a given span of module
// time at a given time scale. At the end it prints what soak.sh checks:
//   files          written spectrum files, and how many differ from the module's counts at the
//                  write (channels 0 and 1 aside)
//   rss_kb         resident memory after the warm-up and its largest value afterwards
//   fds, sockets   open descriptors and sockets after the warm-up and at the end
//   max_poll_gap   the longest time between two polls of one Polymon module, in polling cycles
//   checkpoints    checkpoints written by the Spektola slot, failures
//   soak_driver FOLDER MODULE_HOURS TIME_SCALE
#include "core/controller.h"

#include "acquisition/acquisition_control.h"
#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "acquisition/mca.h"
#include "common/job_file.h"
#include "common/setup_file.h"
#include "common/spectrum_file.h"
#include "jobs/job_runner.h"
#include "platform/prompt.h"
#include "spektola/fake_prompt.h"
#include "tessmux/tessmux.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

class QuietJobWindow : public spektola::jobcon::JobWindow {
public:
    void beep() override {}
    void pauseDisplay(bool) override {}
    void showModuleSpectrum(bool) override {}
    void redraw() override {}
    QImage plotImage() override { return {}; }
    void minimise(bool) override {}
    void message(const QString& text) override {
        std::fprintf(stderr, "soak: job: %s\n", qPrintable(text));
    }
};

long residentKb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Open descriptors and how many of them are sockets.
std::pair<int, int> openDescriptors() {
    int fds = 0, sockets = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            ++fds;
            char target[256] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind("socket:", 0) == 0)
                ++sockets;
        }
        closedir(d);
    }
    return {fds - 1, sockets}; // the folder's own descriptor
}

void addRow(mca::JobTable& table, int row, const char* name, const std::string& parameter) {
    table[std::size_t(row)].code = mca::jobCommandCode(name);
    table[std::size_t(row)].setParameterText(parameter);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: soak_driver FOLDER MODULE_HOURS TIME_SCALE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const double hours = std::atof(argv[2]);
    const double scale = std::atof(argv[3]);
    if (hours <= 0 || scale <= 0) return 2;
    setenv("TESSMUX_TIME_SCALE", argv[3], 1);
    setenv("MCA_CHECKPOINT_SECONDS", "1", 1);
    std::string config;
    for (int n = 1; n <= 16; ++n) config += "[module 5A" + std::to_string(n) + "]\nrate = 50000\n";
    config += "[module 5B1]\nrate = 50000\n";
    std::ofstream(folder + "/tessmux.conf") << config;
    setenv("TESSMUX_CONFIG", (folder + "/tessmux.conf").c_str(), 1);
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QDir::setCurrent(QString::fromLocal8Bit(folder.c_str()));
    // An unattended operator: every question gets its default answer and is counted.
    testutil::FakePrompt prompt;

    // Polymon: 16 modules with a preset far beyond the run, polled every 100 ms.
    polymon::Controller polymon(prompt, folder);
    for (int n = 1; n <= 16; ++n) {
        mca::McaStatus r = mca::defaultStatus();
        mca::setFieldText(r.serial, "5A" + std::to_string(n));
        r.presetTime = 2000000000;
        mca::saveSetupFile(polymon.setupPath(n), r, n);
    }
    polymon.startup();
    polymon.setPollInterval(100);
    for (int n = 1; n <= 16; ++n) polymon.connectModule(n);
    polymon.startAll();
    // The longest wait of a module for its next poll, in polling cycles (16 modules).
    struct GapWatch : polymon::ControllerView {
        explicit GapWatch(polymon::Controller& c) : controller(c) {}
        void pollDone(int module, bool, bool) override {
            if (module < 1 || module > 16) return;
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> guard(lock);
            auto& last = lastPoll[std::size_t(module)];
            if (measuring && last.time_since_epoch().count() != 0) {
                const double cycle = 16 * controller.pollInterval() / 1000.0;
                const double gap = std::chrono::duration<double>(now - last).count();
                maxGapCycles = std::max(maxGapCycles, gap / cycle);
            }
            last = now;
        }
        polymon::Controller& controller;
        std::mutex lock;
        std::array<std::chrono::steady_clock::time_point, 17> lastPoll{};
        double maxGapCycles = 0;
        std::atomic<bool> measuring{false};
    } gaps(polymon);
    polymon.setView(&gaps);
    polymon.startPolling();

    // Spektola: module 5B1, a job that loops CLEAR / ACQUIRE -1 / WAIT -1 / WRITE / NEXT with a
    // preset of 600 s of module time.
    spektola::TComData data;
    data.startupFolder = folder;
    data.resetToDefaults();
    mca::setFieldText(data.setup.serial, "5B1");
    data.setup.readInterval = 200;
    data.setup.presetTime = 600;
    data.copySetupToSlots();
    spektola::TMCA device(data);
    device.moduleNumber = 1;
    const spektola::LanguageTexts language =
        spektola::fallbackLanguageTexts(spektola::LanguageTexts::Status::Missing);
    spektola::AcquisitionControl control(data, device, prompt, language);
    control.recoveryPath = folder + "/Spektola01.RCV";
    control.setClearQuick(true);
    bool connected = false;
    control.online([&](bool ok) { connected = ok; });
    QElapsedTimer wait;
    wait.start();
    while (!connected && wait.elapsed() < 10000) app.processEvents(QEventLoop::AllEvents, 50);
    if (!connected) {
        std::fprintf(stderr, "soak: Spektola's module did not connect\n");
        return 1;
    }
    QDir().mkpath(QString::fromLocal8Bit((folder + "/spectra").c_str()));
    mca::clearJobTable(data.jobTable);
    addRow(data.jobTable, 0, "LOOP", "1000000");
    addRow(data.jobTable, 1, "CLEAR", "");
    addRow(data.jobTable, 2, "ACQUIRE", "-1");
    addRow(data.jobTable, 3, "WAIT", "-1");
    addRow(data.jobTable, 4, "WRITE", folder + "/spectra/s.dat");
    addRow(data.jobTable, 5, "NEXT", "");
    addRow(data.jobTable, 6, "END", "");
    QuietJobWindow jobWindow;
    spektola::jobcon::JobRunner runner(data, device, control, folder + "/Spektola.joblog",
                                       jobWindow);
    if (runner.start() != ::jobs::StartResult::Started) {
        std::fprintf(stderr, "soak: the job did not start\n");
        return 1;
    }

    // Every new file is compared with the module's memory while it still holds the acquisition
    // that was written (the next CLEAR comes a tick of the job later).
    std::set<std::string> seen;
    int files = 0, mismatches = 0, unchecked = 0;
    std::vector<uint32_t> module(8192);
    QTimer scan;
    scan.setInterval(40);
    QObject::connect(&scan, &QTimer::timeout, [&] {
        DIR* d = opendir((folder + "/spectra").c_str());
        if (!d) return;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < 4 || name.substr(name.size() - 4) != ".dat" || seen.count(name))
                continue;
            seen.insert(name);
            ++files;
            mca::McaStatus record = mca::defaultStatus();
            std::array<int32_t, mca::kMaxChannels> counts{};
            const bool read =
                mca::readSpectrumFile(folder + "/spectra/" + name, record, counts).result ==
                mca::kSpectrumRead;
            int32_t live = 0, real = 0;
            int16_t status = 0;
            device.control().withDevice([&](acq::TMCA& d, mca::McaStatus&, acq::Counts&) {
                status = Mca_Sts_Dll(d.handle(), &live, &real);
                Mca_Read_Dll(d.handle(), 8192, module.data());
            });
            if (!read || status != 1 || uint32_t(real) != record.realTime) {
                ++unchecked; // the module moved on before the check
                continue;
            }
            const std::size_t n = std::size_t(std::clamp<int>(record.phaMemorySize, 2, 8192));
            for (std::size_t i = 2; i < n; ++i)
                if (uint32_t(counts[i]) != module[i]) {
                    ++mismatches;
                    std::fprintf(stderr, "soak: %s differs at channel %zu\n", name.c_str(), i);
                    break;
                }
        }
        closedir(d);
    });
    scan.start();

    const double wallSeconds = hours * 3600 / scale;
    const double warmUp = std::min(30.0, wallSeconds * 0.1);
    long rssWarm = 0, rssMax = 0;
    std::pair<int, int> fdsWarm{0, 0};
    QElapsedTimer clock;
    clock.start();
    QTimer sample;
    sample.setInterval(1000);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const double t = clock.elapsed() / 1000.0;
        if (t >= warmUp && rssWarm == 0) {
            rssWarm = residentKb();
            fdsWarm = openDescriptors();
            gaps.measuring = true;
        }
        if (rssWarm) rssMax = std::max(rssMax, residentKb());
        if (t >= wallSeconds) app.quit();
    });
    sample.start();
    app.exec();

    runner.stop();
    polymon.stopPolling();
    const std::pair<int, int> fdsEnd = openDescriptors();
    const acq::Checkpointer* checkpoint = control.checkpointer();
    std::printf("module_hours %.2f\ntime_scale %g\nwall_seconds %.1f\n", hours, scale,
                clock.elapsed() / 1000.0);
    std::printf("files %d\nfiles_mismatched %d\nfiles_unchecked %d\n", files, mismatches,
                unchecked);
    std::printf("rss_kb_warm %ld\nrss_kb_max %ld\nrss_growth_percent %.2f\n", rssWarm, rssMax,
                rssWarm ? 100.0 * double(rssMax - rssWarm) / double(rssWarm) : 0.0);
    std::printf("fds_warm %d\nfds_end %d\nsockets_warm %d\nsockets_end %d\n", fdsWarm.first,
                fdsEnd.first, fdsWarm.second, fdsEnd.second);
    std::printf("max_poll_gap_cycles %.2f\n", gaps.maxGapCycles);
    std::printf("checkpoints %u\ncheckpoint_error %d\n", checkpoint ? checkpoint->written() : 0,
                checkpoint ? checkpoint->lastError() : -1);
    std::printf("messages %zu\n", prompt.messages.size());
    for (const auto& m : prompt.messages)
        std::fprintf(stderr, "soak: message: %s\n", qPrintable(m.text));
    control.discardCheckpoint();
    control.disconnectDevice();
    polymon.shutdown();
    return 0;
}
