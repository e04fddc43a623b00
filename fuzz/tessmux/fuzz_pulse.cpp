// SPDX-License-Identifier: Apache-2.0
// The pulse processor of the sound-card module, random samples and settings: settings are
// either refused with a reason or taken, and whatever the samples, the counters stay consistent
// (every sample fed is settled or pending, blocked within settled, one accepted pulse per pulse
// handed out, in order, with a finite height), the mean pulse and the scope stay in shape, and
// the estimate of pulses seen as one stays finite and within its bounds.
#include "tessmux/pulse.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tessmux::pulse;
    if (size < 16) return 0;
    const uint8_t* c = data;
    Settings s;
    s.polarity = c[0] & 1 ? Polarity::Negative : Polarity::Positive;
    s.height = c[0] & 2 ? HeightMethod::Shaped : HeightMethod::Peak;
    const int bits = (c[0] >> 2) % 3 == 0 ? 16 : (c[0] >> 2) % 3 == 1 ? 24 : 32;
    const double rates[] = {48000, 96000, 192000, 1000, 44100, 0, 384000, 8000};
    const double rate = rates[(c[0] >> 4) & 7];
    s.threshold_sigma = c[1] / 10.0;
    s.threshold = c[2] < 128 ? 0.0 : (c[2] - 128) / 128.0;
    s.width = c[3] < 64 ? 0 : c[3] - 60;
    s.max_width = c[4] < 128 ? 0 : (c[4] - 120) * 2;
    s.rise = c[5] % 6;
    s.shape_tolerance = c[6] / 100.0;
    s.learn_pulses = c[7] % 9;
    s.keep_pulses = c[8] % 5;
    s.baseline_samples = c[9] < 128 ? 0 : (c[9] - 112);
    const int channels = 1 + c[10] % 3;
    const int channel = c[11] % 4; // may be outside the frame: refused
    const size_t repeat = 1 + c[12] % 8;
    const size_t block = 1 + (size_t(c[13]) << 4 | c[14]);
    const int shift = bits - 16;

    if (!Processor::check(s, bits, rate).empty()) {
        try {
            Processor p(s, bits, rate);
        } catch (const std::invalid_argument&) {
            return 0;
        }
        std::abort(); // refused settings must not make a processor
    }
    Processor p(s, bits, rate);
    // The samples: 16-bit words scaled to the sample size, the stream repeated to pass the
    // processor's start-up; a word 0x8000 makes a value beyond the sample size's range.
    std::vector<int32_t> frames;
    const size_t words = (size - 16) / 2;
    for (size_t r = 0; r < repeat; ++r)
        for (size_t i = 0; i < words; ++i) {
            int16_t w;
            std::memcpy(&w, data + 16 + 2 * i, 2);
            int32_t v = int32_t(w) * (1 << shift);
            if (w == INT16_MIN && bits < 32) v = INT32_MAX;
            frames.push_back(v);
        }
    const size_t n_frames = frames.size() / size_t(channels);
    std::vector<Pulse> out;
    uint64_t fed = 0;
    for (size_t i = 0; i < n_frames; i += block) {
        const size_t k = std::min(block, n_frames - i);
        auto span =
            std::span<const int32_t>(frames).subspan(i * size_t(channels), k * size_t(channels));
        try {
            p.process(span, channels, channel, out);
        } catch (const std::invalid_argument&) {
            if (channel < channels) std::abort();
            return 0;
        }
        if (channel >= channels) std::abort();
        fed += k;
        const Counters& cn = p.counters();
        if (cn.samples + cn.pending != fed) std::abort();
        if (cn.blocked > cn.samples) std::abort();
        if (cn.accepted != out.size()) std::abort();
        if (p.live_time() < 0 || p.live_time() > p.real_time()) std::abort();
    }
    uint64_t last = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!std::isfinite(out[i].height) || out[i].height <= 0) std::abort();
        if (out[i].sample >= fed || (i > 0 && out[i].sample <= last)) std::abort();
        last = out[i].sample;
    }
    const auto& mean = p.mean_pulse();
    if (!mean.empty()) {
        if (mean.size() != size_t(p.pre_trigger() + p.width())) std::abort();
        double top = -1;
        for (double v : mean) {
            if (!std::isfinite(v)) std::abort();
            top = std::max(top, v);
        }
        if (std::abs(top - 1) > 1e-9) std::abort();
    }
    // The estimate of pulses seen as one: finite, shares within 0..1, the accepted ones' at most
    // the triggers'; a sentence only above the limit.
    const auto e = p.pile_up_estimate();
    if (!std::isfinite(e.rate) || e.rate < 0 || !std::isfinite(e.resolving_time) ||
        e.resolving_time < 0)
        std::abort();
    if (!(e.unresolved >= 0 && e.unresolved <= 1 && e.counted >= 0 && e.counted <= e.unresolved))
        std::abort();
    if (!unresolvedWarning(e).empty() && !(e.counted > kUnresolvedWarning)) std::abort();
    const auto traces = p.last_pulses();
    if (traces.size() > size_t(s.keep_pulses)) std::abort();
    for (const auto& t : traces)
        for (double v : t.samples)
            if (!std::isfinite(v)) std::abort();
    return 0;
}
