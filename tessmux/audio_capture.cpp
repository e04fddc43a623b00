// SPDX-License-Identifier: Apache-2.0
#include "tessmux/audio_capture.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tessmux {

namespace {

std::string alsa_error(int e) {
    return snd_strerror(e);
}

} // namespace

bool AudioCapture::open(const std::string& name, int rate, int bits, int channel,
                        std::string& reason) {
    close();
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (e < 0) {
        reason = name + ": cannot open the capture device (" + alsa_error(e) + ")";
        if (e == -EACCES || e == -EPERM)
            reason += "; sound devices belong to the group audio: join it (sudo adduser $USER "
                      "audio) and log in again";
        return false;
    }
    auto refuse = [&](const std::string& why) {
        snd_pcm_close(pcm);
        reason = name + ": " + why;
        return false;
    };
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if ((e = snd_pcm_hw_params_any(pcm, hw)) < 0)
        return refuse("the device gives no capture settings (" + alsa_error(e) + ")");
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
        return refuse("the device does not capture interleaved samples");
    // 24-bit samples: three bytes each where the device has it, else in four.
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    const snd_pcm_format_t wanted[] = {bits == 16   ? SND_PCM_FORMAT_S16_LE
                                       : bits == 24 ? SND_PCM_FORMAT_S24_3LE
                                                    : SND_PCM_FORMAT_S32_LE,
                                       bits == 24 ? SND_PCM_FORMAT_S24_LE : SND_PCM_FORMAT_UNKNOWN};
    for (snd_pcm_format_t f : wanted)
        if (f != SND_PCM_FORMAT_UNKNOWN && format == SND_PCM_FORMAT_UNKNOWN &&
            snd_pcm_hw_params_set_format(pcm, hw, f) == 0)
            format = f;
    if (format == SND_PCM_FORMAT_UNKNOWN)
        return refuse("the device does not capture signed " + std::to_string(bits) +
                      "-bit samples (try format = s16, or plughw: instead of hw:)");
    unsigned channels = unsigned(channel) + 1;
    if (snd_pcm_hw_params_set_channels(pcm, hw, channels) < 0) {
        // A stereo-only input: capture all its channels and keep ours.
        if (snd_pcm_hw_params_set_channels_min(pcm, hw, &channels) < 0 ||
            snd_pcm_hw_params_set_channels_first(pcm, hw, &channels) < 0)
            return refuse("the device has no channel " + std::to_string(channel) +
                          " (channels count from 0)");
    }
    unsigned r = unsigned(rate);
    if (snd_pcm_hw_params_set_rate(pcm, hw, r, 0) < 0) {
        unsigned lo = 0, hi = 0;
        int dir = 0;
        snd_pcm_hw_params_get_rate_min(hw, &lo, &dir);
        snd_pcm_hw_params_get_rate_max(hw, &hi, &dir);
        return refuse("the device does not capture at " + std::to_string(rate) +
                      " samples per second (it can " + std::to_string(lo) + ".." +
                      std::to_string(hi) + ")");
    }
    // Periods of about 10 ms; half a second of buffer rides over a busy machine.
    unsigned period_us = 10000, buffer_us = 500000;
    int dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, &dir);
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, &dir);
    if ((e = snd_pcm_hw_params(pcm, hw)) < 0)
        return refuse("the device refused the capture settings (" + alsa_error(e) + ")");
    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    if ((e = snd_pcm_prepare(pcm)) < 0)
        return refuse("the device does not start (" + alsa_error(e) + ")");
    pcm_ = pcm;
    bits_ = bits;
    bytes_ = snd_pcm_format_physical_width(format) / 8;
    channels_ = int(channels);
    channel_ = channel;
    period_ = period > 0 ? period : 512;
    return true;
}

void AudioCapture::close() {
    if (pcm_) snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

AudioCapture::Result AudioCapture::read(std::vector<int32_t>& out, int frames, int timeout_ms,
                                        std::string& reason) {
    out.clear();
    if (!pcm_) {
        reason = "the capture device is closed";
        return Result::Gone;
    }
    auto recover = [&](int e) {
        if (e == -EPIPE) {
            // Overrun: the device's buffer was full before it was read.
            if (snd_pcm_prepare(pcm_) == 0) return Result::Overrun;
        } else if (e == -ESTRPIPE) {
            // The machine was suspended: what was captured meanwhile is lost.
            int r;
            for (int i = 0; i < 100 && (r = snd_pcm_resume(pcm_)) == -EAGAIN; ++i) usleep(10000);
            if (snd_pcm_prepare(pcm_) == 0) return Result::Overrun;
        } else if (e == -EAGAIN || e == -EINTR) {
            return Result::Samples;
        }
        reason = "the capture device failed (" + alsa_error(e) + ")";
        return Result::Gone;
    };
    const int w = snd_pcm_wait(pcm_, timeout_ms);
    if (w == 0) return Result::Samples;
    if (w < 0) return recover(w);
    raw_.resize(size_t(frames) * size_t(channels_) * size_t(bytes_));
    const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, raw_.data(), snd_pcm_uframes_t(frames));
    if (n < 0) return recover(int(n));
    out.resize(size_t(n));
    const size_t stride = size_t(channels_) * size_t(bytes_);
    const uint8_t* p = raw_.data() + size_t(channel_) * size_t(bytes_);
    for (snd_pcm_sframes_t i = 0; i < n; ++i, p += stride) {
        int32_t v;
        if (bytes_ == 2) {
            v = int16_t(uint16_t(p[0] | (p[1] << 8)));
        } else if (bytes_ == 3) {
            v = int32_t(uint32_t(p[0] << 8 | p[1] << 16 | uint32_t(p[2]) << 24)) >> 8;
        } else {
            const uint32_t u =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            v = bits_ == 24 ? int32_t(u << 8) >> 8 : int32_t(u); // S24_LE: low three bytes
        }
        out[size_t(i)] = v;
    }
    return Result::Samples;
}

std::vector<AudioCaptureDevice> list_capture_devices() {
    std::vector<AudioCaptureDevice> out;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        const std::string hw = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
        snd_ctl_card_info_t* info;
        snd_ctl_card_info_alloca(&info);
        std::string id = std::to_string(card), card_name;
        if (snd_ctl_card_info(ctl, info) == 0) {
            id = snd_ctl_card_info_get_id(info);
            card_name = snd_ctl_card_info_get_name(info);
        }
        int dev = -1;
        while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
            snd_pcm_info_t* pi;
            snd_pcm_info_alloca(&pi);
            snd_pcm_info_set_device(pi, unsigned(dev));
            snd_pcm_info_set_subdevice(pi, 0);
            snd_pcm_info_set_stream(pi, SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(ctl, pi) < 0) continue; // playback only
            out.push_back({"hw:CARD=" + id + ",DEV=" + std::to_string(dev), card_name,
                           snd_pcm_info_get_name(pi)});
        }
        snd_ctl_close(ctl);
    }
    return out;
}

std::vector<std::string> list_capture_pcms() {
    std::vector<std::string> out;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return out;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* io = snd_device_name_get_hint(*h, "IOID");
        // Card devices are listed above; here the configuration's own PCMs that capture.
        if (name && (!io || std::strcmp(io, "Input") == 0) && !std::strchr(name, ':') &&
            std::strcmp(name, "null") != 0)
            out.emplace_back(name);
        std::free(name);
        std::free(io);
    }
    snd_device_name_free_hint(hints);
    return out;
}

} // namespace tessmux
