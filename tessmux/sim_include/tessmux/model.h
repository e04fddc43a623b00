// SPDX-License-Identifier: Apache-2.0
// The behaviour model of the simulated module: what the detector sees (expected counts per
// channel for the configured sources, background, detector, ZERO, LLD and ULD) and how an
// acquisition moves forward in time (Poisson counting, dead time, presets, MCS sweeps).
//
// Pulse-height scale: the ADC's 0..4095 scale is h = E / (0.5 keV) + (ZERO - 2770) / 10, so the
// default ZERO gives 0.5 keV per channel at 4096 channels with no offset; a memory of M channels
// puts h into channel floor(h * M / 4096). An event is converted only when LLD <= h < ULD + 1
// and 0 <= h < 4096.
#pragma once

#include "state.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessmux {

// Expected events of one module setting, per second of live time.
class Response {
public:
    // Fine bins: bin k holds pulse heights h in [k / 2, (k + 1) / 2).
    static constexpr int kFineBins = 2 * 4096;

    double total_rate = 0; // converted events per live second
    std::array<double, kFineBins> fine{};

    // Rates per channel for a memory size (64..8192, power of two).
    const std::vector<double>& rates(int memory) const;
    // Draws a channel with probability proportional to its rate (Vose's alias method).
    int sample(int memory, RngState& rng) const;

    void finish(); // builds the per-memory tables from fine

private:
    struct Alias {
        float prob;    // keep the drawn channel with this probability
        int32_t other; // else take this one
    };
    struct Table {
        std::vector<double> rate;
        std::vector<Alias> alias;
    };
    std::array<Table, 8> tables_; // memory 64 << i
    const Table& table(int memory) const;
};

// The response for the module's current settings (cached per setting).
std::shared_ptr<const Response> response_for(const StateFile& s);

// Fraction of real time the module is dead at the response's rate (non-paralysable).
double dead_fraction(const StateFile& s, const Response& r);

// Module time the clock says it is now (monotonic wall time scaled, or the manual time).
int64_t clock_target(const StateFile& s, int64_t wall_now_ns);

// Brings the module up to its clock; re-anchors the wall reference.
void sync_clock(StateFile& s, int64_t wall_now_ns);

// Moves the module forward by dt nanoseconds of module time: an acquisition counts, stops at
// its preset, and an armed unplug fault fires.
void advance(StateFile& s, int64_t dt_ns);

// Zeroes counts, times, sweeps and the sweep position.
void clear_data(StateFile& s);

// a * b clamped to INT64_MAX (both >= 0).
int64_t saturating_mul(int64_t a, int64_t b);

} // namespace tessmux
