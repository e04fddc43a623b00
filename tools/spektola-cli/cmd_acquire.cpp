// SPDX-License-Identifier: Apache-2.0
// acquire --serial SERIAL --preset SECONDS [--live|--real] [--channels N] [--lld L] [--uld U]
//         [--zero Z] [--to FORMAT] OUT
#include "cli.h"
#include "progress.h"

#include "acq/mca.h"
#include "acq/module_control.h"
#include "acq/module_info.h"
#include "acq/module_state.h"
#include "common/date_time.h"
#include "common/spectrum_file.h"
#include "formats/spectrum.h"
#include "formats/suite_record.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {

std::atomic<int> gStopSignal{0};

extern "C" void onStopSignal(int signal) {
    gStopSignal.store(signal);
}

// SIGINT and SIGTERM stop the acquisition instead of the program while it runs.
class StopSignals {
public:
    StopSignals() {
        gStopSignal = 0;
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    int raised() const { return gStopSignal.load(); }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// Columns of the terminal on standard error; 80 when it does not say.
int terminalWidth() {
    winsize w{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
    return 80;
}

// The module's pulse-height scale as an energy calibration of `channels` channels. On the ADC's
// 0..4095 scale a pulse of E keV has the height h = E / 0.5 keV + (ZERO - 2770) / 10; at 4096
// channels channel c holds h from c to c + 1, so its centre is at 0.5 (c + 0.5) keV less the
// ZERO shift. Other channel counts take that calibration as the suite scales one when it
// combines channels (fewer channels) or splits them (more).
formats::Calibration moduleCalibration(int channels, int zero) {
    constexpr int kAdcChannels = 4096;
    constexpr double kKevPerStep = 0.5;
    const double shift = (zero - 2770) / 10.0; // in steps of the ADC scale
    const formats::Calibration adc =
        formats::Calibration::ascending({kKevPerStep * (0.5 - shift), kKevPerStep});
    if (channels < kAdcChannels) return formats::combinedCalibration(adc, kAdcChannels / channels);
    if (channels > kAdcChannels)
        return formats::uncombinedCalibration(adc, channels / kAdcChannels);
    return adc;
}

} // namespace

int runAcquire(Context& ctx) {
    const ArgParser args(
        ctx.args, {"--live", "--real", "--quiet"},
        {"--serial", "--preset", "--channels", "--lld", "--uld", "--zero", "--to"});
    const std::string out = args.positional(1, 1)[0];
    const auto serial = args.option("--serial");
    if (!serial || serial->empty() || serial->size() > 15)
        throw UsageError("--serial SERIAL (1 to 15 characters) is required");
    const auto preset = args.number("--preset", 0.01, 2e9);
    if (!preset) throw UsageError("--preset SECONDS is required");
    if (args.flag("--live") && args.flag("--real")) throw UsageError("--live or --real, not both");
    const int channels = int(args.integer("--channels", 64, mca::kMaxChannels).value_or(4096));
    if (!mca::isUsableChannelCount(channels, 64))
        throw UsageError("--channels " + std::to_string(channels) +
                         ": 64, 128, ..., 8192 expected");
    const mca::McaStatus defaults = mca::defaultStatus();
    const auto lld = int16_t(args.integer("--lld", 0, 4095).value_or(defaults.lld));
    const auto uld = int16_t(args.integer("--uld", 0, 4095).value_or(defaults.uld));
    const auto zero = int16_t(args.integer("--zero", 0, 4095).value_or(defaults.zero));
    if (lld > uld)
        throw UsageError("--lld " + std::to_string(lld) + " is above --uld " + std::to_string(uld) +
                         ": nothing would be converted");
    const formats::Format format = outputFormat(args, out);

    // Presets in 10 ms units keep fractions of a second; long ones count whole seconds.
    const int unit = *preset * 100 <= 2e9 ? 4 : 6;
    const double unitSeconds = formats::timeUnitSeconds(unit);
    mca::McaStatus setup = mca::defaultStatus();
    auto record = std::make_unique<mca::McaStatus>(mca::defaultStatus());
    auto counts = std::make_unique<acq::Counts>();
    counts->fill(0);
    record->mode = mca::kModePha;
    record->phaMemorySize = int16_t(channels);
    record->phaTimeUnit = int16_t(unit);
    record->presetTime = uint32_t(std::lround(*preset / unitSeconds));
    record->phaStopMode = args.flag("--real") ? 0 : 1;
    record->peakSearch.stopLimit = int16_t(channels - 6);
    record->lld = lld;
    record->uld = uld;
    record->zero = zero;
    const formats::Calibration calibration = moduleCalibration(channels, zero);
    record->energyA = float(calibration.a());
    record->energyB = float(calibration.b());
    record->energyC = float(calibration.c());
    mca::setFieldText(record->serial, *serial);
    acq::ModuleState module(*record, *counts);
    acq::TMCA device(module, setup);
    acq::ModuleControl control(module, device, &setup);
    const auto locked = [&](auto&& f) {
        control.withDevice([&](acq::TMCA&, mca::McaStatus&, acq::Counts&) { f(); });
    };

    locked([&] {
        if (device.open(*serial) < 0 || !device.isOpen())
            throw Failure("module " + *serial + ": it could not be opened" +
                          (device.openReason().empty() ? "" : " (" + device.openReason() + ")"));
        acq::TMCA::setLoopCount(setup.dllLoopCount > 0 ? setup.dllLoopCount : 16);
        setup.connection[1] = '1';
        setup.online = '1';
        int16_t result = device.clear();
        if (result >= 0) result = device.start();
        if (result < 0) {
            device.close();
            throw Failure("module " + *serial + ": it refused the preset or the start (" +
                          std::to_string(result) + ")");
        }
        mca::stampStartTime(*record, mca::currentDateTime());
        record->stopped = 0;
    });

    const bool quiet = args.flag("--quiet");
    const bool terminal = !quiet && isatty(STDERR_FILENO) == 1;
    const StopSignals signals;
    int32_t live = 0, real = 0, dead = 0;
    bool lost = false;
    auto lastLine = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    for (;;) {
        int16_t status = 0;
        double deadTenths = 0;
        locked([&] {
            // The counts first: the times read after them cover them (the module runs on
            // between two calls), so the rate shown is never above the true one.
            device.readSpectrum();
            status = device.readStatus(live, real, dead);
            if (status >= 0) {
                const int32_t tenths = device.deadTimeTenths();
                deadTenths = tenths >= 0 && tenths <= 1000 ? tenths : 0;
            }
        });
        if (status < 0) {
            lost = true;
            break;
        }
        uint64_t total = 0;
        for (int ch = 0; ch < channels; ++ch)
            total += uint64_t(std::max(0, (*counts)[std::size_t(ch)]));
        Progress p;
        p.elapsed = real * unitSeconds;
        p.live = live * unitSeconds;
        const double done = (record->phaStopMode == 1 ? live : real) * unitSeconds;
        p.percent = std::min(100.0, 100.0 * done / *preset);
        p.countsPerSecond = p.elapsed >= 0.5 ? double(total) / p.elapsed : 0;
        p.deadPercent = deadTenths / 10.0;
        // The real time still to run: in live-time mode at the live fraction so far.
        if (record->phaStopMode == 0)
            p.left = std::max(0.0, *preset - p.elapsed);
        else if (p.live > 0)
            p.left = std::max(0.0, (*preset - p.live) * p.elapsed / p.live);
        const auto now = std::chrono::steady_clock::now();
        if (quiet) {
        } else if (terminal) {
            // "\r" and the erase to the end of the line: a shorter line leaves nothing behind.
            ctx.err << "\r" << progressLine(p, terminalWidth()) << "\x1b[K" << std::flush;
        } else if (status == 1 || now - lastLine >= std::chrono::seconds(1)) {
            ctx.err << progressLine(p, 0) << "\n";
            lastLine = now;
        }
        if (status == 1 || signals.raised()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (terminal) ctx.err << "\n";
    const bool interrupted = signals.raised() != 0;
    locked([&] {
        if (!lost) {
            // The final counts and times, read after the module has stopped.
            if (interrupted) device.stop();
            int32_t l = 0, r = 0, d = 0;
            if (device.readStatus(l, r, d) >= 0) {
                live = l;
                real = r;
                device.readSpectrum();
            }
        }
        device.close();
    });
    if (interrupted)
        ctx.err << "stopped by " << (signals.raised() == SIGINT ? "Ctrl-C" : "a stop signal")
                << "; writing what was acquired\n";
    if (lost) ctx.err << "module " << *serial << " stopped answering; writing what was acquired\n";

    record->liveTime = uint32_t(std::max(0, live));
    record->realTime = uint32_t(std::max(0, real));
    record->stopped = 1;
    const formats::FromSuite spectrum = formats::fromSuiteRecord(*record, *counts, channels);
    if (!spectrum.ok) throw Failure("module " + *serial + ": " + spectrum.error);
    formats::Spectrum s = spectrum.spectrum;
    s.title = "module " + *serial;
    s.calibration = calibration; // the record holds it as float
    // A module whose device reports no dead time: the file says its live time is an estimate.
    // Files that hold no remarks (the suite's own, CSV): the note goes to the run's messages.
    const std::string liveNote = acq::liveTimeNoteFor(*serial);
    const bool remarks = format == formats::Format::Spe || format == formats::Format::N42_2006 ||
                         format == formats::Format::N42_2011;
    if (!liveNote.empty() && remarks) s.remarks += (s.remarks.empty() ? "" : "\n") + liveNote;
    if (!liveNote.empty() && !remarks) ctx.err << "module " << *serial << ": " << liveNote << "\n";
    exportChecked(ctx, s, out, format);
    if (lost) throw Failure("module " + *serial + ": the module stopped answering during the run");
    // Stopped by a signal: written, but not the preset's end; 128 + the signal, as a shell
    // reports a program that a signal ended (130 for Ctrl-C).
    if (interrupted) return 128 + signals.raised();
    return kExitOk;
}

} // namespace cli
