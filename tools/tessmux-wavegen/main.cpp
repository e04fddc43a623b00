// SPDX-License-Identifier: Apache-2.0
// tessmux-wavegen: a sound card's view of a detector, for tests and demonstrations. Turns the
// simulated module's events (sources, detector, rates, seed) into a waveform of pulses with
// electronic noise, written as a WAV file or raw little-endian samples, and writes the truth:
// every pulse's time, height and whether another pulse overlapped it.
#include "common/program_info.h"
#include "tessmux/config.h"
#include "wavegen.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tessmux;

constexpr const char* kUsage =
    "usage: tessmux-wavegen --output FILE [--format wav|raw] [--truth FILE] [--duration S]\n"
    "         [--sample-rate HZ] [--bits 16|24|32] [--polarity positive|negative]\n"
    "         [--rise-us US] [--decay-us US] [--smooth SAMPLES] [--noise FRACTION]\n"
    "         [--baseline FRACTION] [--scale FRACTION] [--source SPEC] [--rate CPS]\n"
    "         [--background CPS] [--detector nai|hpge] [--seed N]\n"
    "A waveform of detector pulses from the simulated module's events, as a sound card samples\n"
    "them (one channel). Heights: a pulse at 4096 on the module's scale is SCALE of full scale\n"
    "(default 0.8). Shape: rise and decay time constants (default 2 and 20 us), smoothed by a\n"
    "Gaussian of SMOOTHING samples (the input's anti-alias filter, default 0.8); white noise of\n"
    "NOISE of full scale (default 0.001). Raw samples are S16_LE, S24_3LE or S32_LE. The truth\n"
    "file holds key value lines, then 'pulse TIME HEIGHT MODULE_HEIGHT OVERLAPPED' per pulse\n"
    "(time in samples, height as a fraction of full scale).\n"
    "Defaults: wav, 10 s, 192000 Hz, 16 bits, positive, Cs-137 at 1000 cps, 20 cps background,\n"
    "NaI, seed 1.\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "tessmux-wavegen: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

void put_le(std::vector<unsigned char>& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back((unsigned char)(v >> (8 * i)));
}

// The WAV header of a mono PCM stream; 24 and 32 bits in the extensible form.
std::vector<unsigned char> wav_header(uint64_t samples, double rate, int bits) {
    const int bytes = bits / 8;
    const uint64_t data = samples * uint64_t(bytes);
    const bool ext = bits > 16;
    const uint32_t fmt_size = ext ? 40 : 16;
    std::vector<unsigned char> h;
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    put_le(h, 4 + (8 + fmt_size) + 8 + data + (data & 1), 4);
    tag("WAVE");
    tag("fmt ");
    put_le(h, fmt_size, 4);
    put_le(h, ext ? 0xFFFE : 1, 2);
    put_le(h, 1, 2); // channels
    put_le(h, uint32_t(rate), 4);
    put_le(h, uint32_t(rate) * uint32_t(bytes), 4);
    put_le(h, uint32_t(bytes), 2);
    put_le(h, uint32_t(bits), 2);
    if (ext) {
        put_le(h, 22, 2);
        put_le(h, uint32_t(bits), 2); // valid bits
        put_le(h, 0x4, 4);            // front centre
        // KSDATAFORMAT_SUBTYPE_PCM
        const unsigned char pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        h.insert(h.end(), pcm, pcm + 16);
    }
    tag("data");
    put_le(h, data, 4);
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (mca::answeredHelpOrVersion(argc, argv, "tessmux-wavegen", kUsage)) return 0;
    wavegen::Options o;
    o.module.rate_cps = 1000;
    o.module.background_cps = 20;
    o.module.seed = 1;
    std::string output, truth, format = "wav";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage("missing value after " + a);
        std::string v = argv[++i];
        double d = 0;
        uint64_t u = 0;
        std::string error;
        auto number = [&](double lo, double hi) {
            return parse_double(v, d) && d >= lo && d <= hi;
        };
        if (a == "--output") {
            output = v;
        } else if (a == "--truth") {
            truth = v;
        } else if (a == "--format") {
            if (v != "wav" && v != "raw") return usage("--format is wav or raw");
            format = v;
        } else if (a == "--duration") {
            if (!number(1e-6, 1e7)) return usage("--duration needs seconds above 0");
            o.duration = d;
        } else if (a == "--sample-rate") {
            if (!number(8000, 768000)) return usage("--sample-rate needs 8000..768000 Hz");
            o.sample_rate = d;
        } else if (a == "--bits") {
            if (v != "16" && v != "24" && v != "32") return usage("--bits is 16, 24 or 32");
            o.bits = std::stoi(v);
        } else if (a == "--polarity") {
            if (v != "positive" && v != "negative")
                return usage("--polarity is positive or negative");
            o.negative = v == "negative";
        } else if (a == "--rise-us") {
            if (!number(0, 1e6)) return usage("--rise-us needs 0..1e6");
            o.rise = d * 1e-6;
        } else if (a == "--decay-us") {
            if (!number(1e-3, 1e6)) return usage("--decay-us needs 0.001..1e6");
            o.decay = d * 1e-6;
        } else if (a == "--smooth") {
            if (!number(0, 100)) return usage("--smooth needs 0..100 samples");
            o.smooth = d;
        } else if (a == "--noise") {
            if (!number(0, 1)) return usage("--noise needs 0..1 of full scale");
            o.noise = d;
        } else if (a == "--baseline") {
            if (!number(-0.999, 0.999)) return usage("--baseline needs -0.999..0.999");
            o.baseline = d;
        } else if (a == "--scale") {
            if (!number(1e-6, 100)) return usage("--scale needs 0.000001..100");
            o.scale = d;
        } else if (a == "--source") {
            if (!parse_source(v, o.module.source, error)) return usage(error);
        } else if (a == "--rate") {
            if (!number(0, 1e7)) return usage("--rate needs 0..1e7");
            o.module.rate_cps = d;
        } else if (a == "--background") {
            if (!number(0, 1e6)) return usage("--background needs 0..1e6");
            o.module.background_cps = d;
        } else if (a == "--detector") {
            if (v != "nai" && v != "hpge") return usage("--detector is nai or hpge");
            o.module.detector = v == "nai" ? Detector::NaI : Detector::HPGe;
        } else if (a == "--seed") {
            if (!parse_u64(v, u)) return usage("--seed needs an unsigned integer");
            o.module.seed = u;
        } else {
            return usage("unknown option " + a);
        }
    }
    if (output.empty()) return usage("--output FILE is needed");
    if (auto why = wavegen::check(o); !why.empty()) return usage(why);
    const int bytes = o.bits / 8;
    wavegen::Generator gen(o);
    const uint64_t data = gen.total_samples() * uint64_t(bytes);
    if (format == "wav" && data > 0xFFFFFFFFull - 100)
        return usage("a WAV file holds at most 4 GiB of samples: shorten --duration or use "
                     "--format raw");

    FILE* f = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "tessmux-wavegen: cannot write %s: %s\n", output.c_str(),
                     std::strerror(errno));
        return 1;
    }
    bool ok = true;
    if (format == "wav") {
        auto h = wav_header(gen.total_samples(), o.sample_rate, o.bits);
        ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    }
    std::vector<int32_t> block(65536);
    std::vector<unsigned char> bytes_out;
    while (ok) {
        const size_t n = gen.next(block);
        if (n == 0) break;
        bytes_out.clear();
        for (size_t i = 0; i < n; ++i) put_le(bytes_out, uint32_t(block[i]), bytes);
        ok = std::fwrite(bytes_out.data(), 1, bytes_out.size(), f) == bytes_out.size();
    }
    if (ok && format == "wav" && (data & 1)) ok = std::fputc(0, f) != EOF;
    if (f == stdout ? std::fflush(f) != 0 : std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "tessmux-wavegen: cannot write %s: %s\n", output.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!truth.empty() && !gen.write_truth(truth)) {
        std::fprintf(stderr, "tessmux-wavegen: cannot write %s: %s\n", truth.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "tessmux-wavegen: %llu samples, %zu pulses, %llu clipped samples\n",
                 (unsigned long long)gen.total_samples(), gen.truth().size(),
                 (unsigned long long)gen.clipped_samples());
    return 0;
}
