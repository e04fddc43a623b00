// SPDX-License-Identifier: Apache-2.0
// A plot of the start-up size bound to one slot with a default record.
#pragma once

#include "render/plot_renderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace render::test {

inline constexpr QRgb kBlackPx = 0xff000000u;
inline constexpr QRgb kWhitePx = 0xffffffffu;
inline constexpr QRgb kLime = 0xff00ff00u;
inline constexpr QRgb kRed = 0xffff0000u;
inline constexpr QRgb kAqua = 0xff00ffffu;

class PlotFixture : public testing::Test {
protected:
    PlotFixture() : counts(mca::kMaxChannels, 0), overlap(mca::kMaxChannels, 0) {
        record = mca::defaultStatus();
        record.savedVerticalScale = 0; // linear
        record.autoScale = 0;
        record.frameDisplay = 0;
        record.roiDisplay = 0;
        for (auto& u : record.roiUpper) u = 0;
        for (auto& l : record.roiLower) l = 0;
        initSlotView(view, record.phaMemorySize, record);
    }

    // Binds slot `slot` with the record as both slot and setup record.
    void bind(int slot = 1, bool withOverlap = false) {
        PlotSource s;
        s.slot = slot;
        s.counts = counts;
        s.record = &record;
        s.view = &view;
        if (withOverlap) s.overlap = overlap;
        s.roiStartPending = pending;
        s.markers = markers;
        plot.setSource(s);
    }

    QRgb px(int x, int y) const { return plot.image().pixel(x, y); }
    // Column of channel i's dot (x + 2) and row of a count's dot (y + 1).
    int dotColumn(int channel) const {
        return static_cast<int>((channel - view.start) * double(plot.xScale()) + 1.0) + 2;
    }
    int countIn(QRgb colour, QRect area) const {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += px(x, y) == colour;
        return n;
    }

    std::vector<int32_t> counts;
    std::vector<int32_t> overlap;
    mca::McaStatus record{};
    SlotView view;
    bool pending = false;
    const MarkerTable* markers = nullptr;
    PlotRenderer plot{QSize(449, 279)};
};

} // namespace render::test
