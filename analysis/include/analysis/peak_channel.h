// SPDX-License-Identifier: Apache-2.0
// FWHM and peak channel of the selected ROI, as the message boxes show them.
#pragma once

#include "analysis/notice.h"
#include "common/status_record.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace analysis {

// The selected ROI n with its lower L and upper U channel; nothing when the ROI is not set
// (L is 0) or its number lies outside 1..99. Channels are limited to 0..8191.
struct SelectedRoi {
    int number = 0;
    int lower = 0;
    int upper = 0;
};
std::optional<SelectedRoi> selectedRoi(const mca::McaStatus& record);

// Entry 73 of the language message list in a warning box with the single button Yes.
Notice noRoiNotice();

// "ROI No.  = %d\nFWHM(ch) = %-8.2f", title "** FWHM **", information icon; 0.00 means no FWHM.
// Without a ROI, noRoiNotice().
Notice fwhmNotice(const mca::McaStatus& record, std::span<const int32_t> counts);

struct PeakChannel {
    double peak = 0.0; // centre of gravity, 0 when the counts sum to 0
    int first = 0;     // listed channels first..last
    int last = -1;
    QString text; // lines ended by "\r" as the listing is specified
};
// Centre of gravity of L..U (sums in 64 bits) and the listing of 11 channels around it: from
// P - 5 truncated (not below L) to 10 channels further when the ROI spans more than 11
// channels, else L..U; a "･･･" line names L before a listing that starts above L, another
// names U after one that ends below U. The listing stops at channel 8191.
PeakChannel peakChannel(const SelectedRoi& roi, std::span<const int32_t> counts);

// The listing in a box titled "  ** Peak Ch **" (information icon), its "\r" line ends given
// as "\n" for the window; without a ROI, noRoiNotice().
Notice peakChannelNotice(const mca::McaStatus& record, std::span<const int32_t> counts);

} // namespace analysis
