// SPDX-License-Identifier: Apache-2.0
#include "audio_device.h"

#include "tessmux/audio_capture.h"
#include "tessmux/pulse.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace tessmuxd {

namespace {

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace

struct AudioDevice::Impl {
    tessmux::AudioCapture capture;
    std::unique_ptr<tessmux::pulse::Processor> processor;
};

namespace {

tessmux::pulse::Settings pulse_settings(const AudioConfig& c) {
    tessmux::pulse::Settings s;
    s.polarity =
        c.negative ? tessmux::pulse::Polarity::Negative : tessmux::pulse::Polarity::Positive;
    s.threshold = c.threshold_percent / 100.0;
    s.shape_tolerance = c.shape_tolerance;
    s.height = c.shaped ? tessmux::pulse::HeightMethod::Shaped : tessmux::pulse::HeightMethod::Peak;
    s.width = c.width_us > 0 ? std::max(1, int(std::lround(c.width_us * 1e-6 * c.rate))) : 0;
    return s;
}

} // namespace

AudioDevice::AudioDevice() {
    event_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

AudioDevice::~AudioDevice() {
    close();
    if (event_fd_ >= 0) ::close(event_fd_);
}

bool AudioDevice::open(const AudioConfig& config, std::string& reason) {
    close();
    if (event_fd_ < 0) {
        reason = "no event descriptor for the capture thread";
        return false;
    }
    const auto settings = pulse_settings(config);
    if (std::string e = tessmux::pulse::Processor::check(settings, config.bits, config.rate);
        !e.empty()) {
        reason = config.device + ": " + e;
        return false;
    }
    auto impl = std::make_unique<Impl>();
    if (!impl->capture.open(config.device, config.rate, config.bits, config.channel, reason))
        return false;
    impl->processor =
        std::make_unique<tessmux::pulse::Processor>(settings, config.bits, double(config.rate));
    config_ = config;
    impl_ = impl.release();
    pending_ = AudioTake{};
    counters_ = AudioCounters{};
    scope_ = AudioScope{};
    settings_changed_ = false;
    gone_ = false;
    reason_.clear();
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void AudioDevice::close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    delete impl_;
    impl_ = nullptr;
}

bool AudioDevice::take(AudioTake& out, std::string& reason) {
    uint64_t v;
    while (::read(event_fd_, &v, sizeof v) > 0) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    out.steps.swap(pending_.steps);
    out.pulses.swap(pending_.pulses);
    pending_.steps.clear();
    pending_.pulses.clear();
    if (gone_) reason = reason_;
    return !gone_;
}

AudioCounters AudioDevice::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

AudioScope AudioDevice::scope() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scope_;
}

void AudioDevice::set_pulse_settings(const AudioConfig& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = config;
    settings_changed_ = true;
}

// Capture thread only (the processor is its own); the copy is taken under the lock.
void AudioDevice::publish_scope() {
    const auto& p = *impl_->processor;
    AudioScope s;
    s.settled = p.settled();
    s.width = p.width();
    s.pre_trigger = p.pre_trigger();
    s.learned = p.learned_pulses();
    s.baseline = p.baseline();
    s.noise = p.noise();
    s.trigger_level = p.trigger_level();
    s.mean = p.mean_pulse();
    s.traces = p.last_pulses();
    const auto e = p.pile_up_estimate();
    std::string warning = tessmux::pulse::unresolvedWarning(e);
    std::lock_guard<std::mutex> lock(mutex_);
    scope_ = std::move(s);
    counters_.pulse_rate = e.rate;
    counters_.resolving_us = e.resolving_time * 1e6;
    counters_.unresolved_percent = e.intervals > 0 ? e.counted * 100 : -1;
    counters_.unresolved_warning = std::move(warning);
}

// The capture thread: blocks of about 10 ms, each through the pulse processor; what it found
// goes to the service, which is woken when it had taken everything before. A source that gives
// samples faster than its rate (ALSA's file or null devices, not a sound card) is held to its
// rate, so real time from samples stays real time.
void AudioDevice::run() {
    Impl& impl = *impl_;
    const int block = std::max(64, std::min(impl.capture.period_frames(), config_.rate / 50));
    std::vector<int32_t> samples;
    std::vector<tessmux::pulse::Pulse> accepted;
    std::vector<AudioPulse> found;
    int64_t captured = 0, last_wake = 0;
    bool overrun_done = false;
    // After an overrun the processor starts again; its samples and counters go on from these.
    int64_t base_samples = 0, base_blocked = 0;
    AudioCounters base;
    double scale = config_.gain * 4096.0;
    const int64_t t0 = monotonic_ns();
    int64_t last_scope = -int64_t(config_.rate);
    while (!stop_) {
        if (settings_changed_.exchange(false)) {
            AudioConfig wanted;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                wanted = wanted_;
            }
            AudioConfig next = config_;
            next.negative = wanted.negative;
            next.threshold_percent = wanted.threshold_percent;
            next.gain = wanted.gain;
            next.shape_tolerance = wanted.shape_tolerance;
            scale = next.gain * 4096.0;
            if (next.negative != config_.negative ||
                next.threshold_percent != config_.threshold_percent ||
                next.shape_tolerance != config_.shape_tolerance) {
                // A new processor: the samples the old one had not decided on are time in which
                // no pulse is counted, so they count as blocked.
                const auto& c = impl.processor->counters();
                base_samples += int64_t(c.samples + c.pending);
                base_blocked += int64_t(c.blocked + c.pending);
                base.accepted += c.accepted;
                base.pileup += c.pileup;
                base.shape += c.shape;
                base.clipped += c.clipped;
                impl.processor = std::make_unique<tessmux::pulse::Processor>(
                    pulse_settings(next), next.bits, double(next.rate));
                std::lock_guard<std::mutex> lock(mutex_);
                pending_.steps.push_back({base_samples, base_blocked});
            }
            config_ = next;
            last_scope = -int64_t(config_.rate);
        }
        std::string reason;
        auto r = impl.capture.read(samples, block, 100, reason);
        if (config_.unplug_after_s >= 0 &&
            captured >= int64_t(config_.unplug_after_s * config_.rate)) {
            r = tessmux::AudioCapture::Result::Gone;
            reason = "the capture device failed (fault unplug_after)";
        }
        if (r == tessmux::AudioCapture::Result::Gone) {
            std::lock_guard<std::mutex> lock(mutex_);
            gone_ = true;
            reason_ = config_.device + ": " + reason;
            const uint64_t one = 1;
            if (::write(event_fd_, &one, sizeof one) < 0) {
            }
            return;
        }
        if (config_.overrun_after_s >= 0 && !overrun_done &&
            captured >= int64_t(config_.overrun_after_s * config_.rate)) {
            // The fault: the next 0.2 s of samples are read and dropped, as an overrun loses them.
            overrun_done = true;
            for (int64_t lost = 0; lost < config_.rate / 5 && !stop_;) {
                impl.capture.read(samples, int(std::min<int64_t>(block, config_.rate / 5 - lost)),
                                  100, reason);
                lost += int64_t(samples.size());
                captured += int64_t(samples.size());
            }
            r = tessmux::AudioCapture::Result::Overrun;
        }
        if (r == tessmux::AudioCapture::Result::Overrun) {
            // The samples lost are not measured time: the processor starts again after the gap
            // (its baseline and pending pulses did not survive it; the mean pulse did).
            const auto& c = impl.processor->counters();
            base_samples += int64_t(c.samples + c.pending);
            base_blocked += int64_t(c.blocked);
            base.accepted += c.accepted;
            base.pileup += c.pileup;
            base.shape += c.shape;
            base.clipped += c.clipped;
            impl.processor->reset(true);
            std::lock_guard<std::mutex> lock(mutex_);
            ++counters_.overruns;
            pending_.steps.push_back({base_samples, base_blocked});
            continue;
        }
        if (samples.empty()) continue;
        accepted.clear();
        found.clear();
        impl.processor->process(samples, accepted);
        for (const auto& p : accepted)
            found.push_back({base_samples + int64_t(p.sample), p.height * scale});
        captured += int64_t(samples.size());
        const auto& c = impl.processor->counters();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.steps.push_back(
                {base_samples + int64_t(c.samples), base_blocked + int64_t(c.blocked)});
            pending_.pulses.insert(pending_.pulses.end(), found.begin(), found.end());
            counters_.samples = captured;
            counters_.accepted = base.accepted + c.accepted;
            counters_.pileup = base.pileup + c.pileup;
            counters_.shape = base.shape + c.shape;
            counters_.clipped = base.clipped + c.clipped;
            counters_.noise_percent =
                impl.processor->settled() ? impl.processor->noise() * 100 : -1;
            counters_.width = impl.processor->width();
        }
        if (captured - last_scope >= config_.rate / 10) {
            last_scope = captured;
            publish_scope();
        }
        // The service is woken every 50 ms of samples: often enough for its clients, seldom
        // enough to cost nothing (presets are kept to the sample whenever it takes).
        if (captured - last_wake >= config_.rate / 20) {
            last_wake = captured;
            const uint64_t one = 1;
            if (::write(event_fd_, &one, sizeof one) < 0) {
            }
        }
        // Held to the rate: at most a second (and 1 %) ahead of the wall clock.
        const int64_t due = t0 + captured * 1000000000LL / config_.rate;
        const int64_t now = monotonic_ns();
        const int64_t slack = 1000000000LL + (now - t0) / 100;
        if (due - now > slack) {
            const int64_t wait = due - now - slack + 20000000;
            timespec ts{time_t(wait / 1000000000LL), long(wait % 1000000000LL)};
            nanosleep(&ts, nullptr);
        }
    }
}

} // namespace tessmuxd
