// SPDX-License-Identifier: Apache-2.0
// The device service (tessmuxd) and the library's requests to it. One service per user owns the
// real devices and runs their acquisition; the library forwards the device functions of a real
// module to it over a Unix stream socket in the state folder (mode 0600 in the 0700 folder; the
// service also checks the peer's user id). A request is one fixed-size record, the reply one
// fixed-size record followed by `count` channel counts.
#pragma once

#include <cstdint>
#include <string>

namespace tessmux {

enum class ServiceOp : uint32_t {
    Open = 1,
    Close,
    Adc,
    PhaPreset,
    McsPreset,
    Start,
    Stop,
    Clear,
    Read,
    Status,
    DeadTime,
    Info, // the module's status text (identification, link counters, reasons)
    // A sound-card module: its pulses, settings and counters (the reply is followed by a
    // TessmuxAudioView record as count 4-byte words); a module of another backend answers
    // TESSMUX_ERR_ARGUMENT.
    AudioView,
    // A sound-card module's pulse settings while it runs: audio_negative, audio_threshold,
    // audio_gain and audio_shape_tolerance of the request.
    AudioSettings,
};

struct ServiceRequest {
    uint32_t op;
    int32_t handle;
    int32_t arg[6];
    uint32_t uarg;
    // sizeof(ServiceRequest) as the sender knows it: a service of another version of the suite
    // (the records changed) refuses the request instead of reading it misaligned.
    uint32_t size;
    double dead_time_us;
    char serial[16];
    char device[256];
    char profile[32];
    char output[16];
    // A sound-card module (backend = audio): its capture and pulse settings; audio_rate 0 for
    // a serial module.
    int32_t audio_rate;
    int32_t audio_bits;
    int32_t audio_channel;
    int32_t audio_negative;
    double audio_threshold;
    double audio_gain;
    double audio_shape_tolerance;
    int32_t audio_shaped;
    int32_t reserved2;
    double audio_width_us;
    // Fault for tests and demonstrations (fault = unplug_after:S): the capture fails as an
    // unplugged card after S seconds of samples, each time it is opened; < 0 never.
    double audio_unplug_after_s;
    // Fault (fault = overrun_after:S): 0.2 s of samples lost in an overrun after S seconds of
    // samples, once each time the capture is opened; < 0 never.
    double audio_overrun_after_s;
};

// The refusal of a request whose size is not this service's. The reply's head (result, text) is
// laid out the same in every version.
inline constexpr const char* kServiceVersionRefusal =
    "the device service that runs belongs to another version of the suite: end it (its process "
    "id is in tessmuxd.lock in the state folder) and open the module again";

struct ServiceReply {
    int32_t result;
    int32_t first;
    int32_t second;
    uint32_t count; // channel counts that follow (Read)
    char text[512]; // the reason of a refusal, or the status text (Info)
};

// Handles of modules opened through the service lie in [kServiceHandleBase, INT16_MAX]; the
// simulated modules' handles stay below.
constexpr int16_t kServiceHandleBase = 30000;

// The socket's path in the state folder.
std::string service_socket_path(const std::string& state_dir);

} // namespace tessmux
