// SPDX-License-Identifier: Apache-2.0
// A sound card's capture through ALSA (which also reaches PipeWire and PulseAudio through their
// ALSA plugins): one channel of the input at a fixed rate and sample format, read in blocks, and
// the capture devices of the machine for the user to choose from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace tessmux {

class AudioCapture {
public:
    AudioCapture() = default;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;
    ~AudioCapture() { close(); }

    // Opens the ALSA capture device `name` (default, hw:1,0, plughw:CARD=...,DEV=0, or a PCM of
    // the ALSA configuration) at exactly `rate` samples per second, `bits` 16, 24 or 32 signed,
    // with at least channel + 1 channels. False with the reason when the device cannot do that.
    bool open(const std::string& name, int rate, int bits, int channel, std::string& reason);
    void close();
    bool is_open() const { return pcm_ != nullptr; }

    enum class Result {
        Samples, // `out` holds the block's samples
        Overrun, // samples were lost (the reader came too late); capture goes on
        Gone,    // the device failed or went away; `reason` says why
    };
    // Waits up to timeout_ms for a block and reads it: up to `frames` samples of the channel,
    // as signed values of full scale 2^(bits-1) (a 24-bit sample stays in -2^23..2^23-1).
    // Samples with nothing ready within the timeout returns an empty block.
    Result read(std::vector<int32_t>& out, int frames, int timeout_ms, std::string& reason);

    int channels() const { return channels_; }
    int bits() const { return bits_; }
    int period_frames() const { return int(period_); }

private:
    snd_pcm_t* pcm_ = nullptr;
    int bits_ = 16, bytes_ = 2, channels_ = 1, channel_ = 0;
    unsigned long period_ = 0;
    std::vector<uint8_t> raw_;
};

struct AudioCaptureDevice {
    std::string pcm;  // the name for the device key: hw:CARD=x,DEV=n
    std::string card; // the card's name
    std::string name; // the device's name on the card
};

// The capture devices of the sound cards (cards/devices that capture), and the named PCMs of the
// ALSA configuration that capture (default, pulse, pipewire, ...).
std::vector<AudioCaptureDevice> list_capture_devices();
std::vector<std::string> list_capture_pcms();

} // namespace tessmux
