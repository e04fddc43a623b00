// SPDX-License-Identifier: Apache-2.0
// DisplayModel: the window of every slot's plot (first channel, width, cursor, vertical scale)
// and the size the plot is drawn at, below the windows. The data store owns the one model; the
// plot reads and changes it and draws again when another part of the program (a remote command,
// a dropped file, the start-up) changes a slot's window through it. Window thread only.
#pragma once

#include "common/status_record.h"
#include "render/plot_renderer.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <array>
#include <cstdint>
#include <span>

namespace spektola {

class DisplayModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlots = 8;

    DisplayModel() = default;

    // A slot outside 0..7 is the nearest slot.
    const render::SlotView& view(int slot) const { return views_[index(slot)]; }
    // The plot's own edits (keys, mouse, zoom, scale): the plot draws them itself, no signal.
    render::SlotView& edit(int slot) { return views_[index(slot)]; }
    // The start-up state of a slot (whole memory, cursor in the middle, the saved scale); no
    // signal (the plot initialises itself with it).
    void initialise(int slot, int memorySize, const mca::McaStatus& setup);

    // Start channel 0, `width` channels but no more than the slot's `memorySize` (1..8192), the
    // cursor in the middle of what is shown; then changed(slot).
    void resetWindow(int slot, int width, int memorySize);

    // The plot's size and the left edge of its time text, as the shown plot last drew them:
    // a plot drawn from the model alone has the shown plot's look.
    void setPlotGeometry(QSize size, int timeTextX);
    QSize plotSize() const { return plotSize_; }
    int timeTextX() const { return timeTextX_; }

signals:
    // A slot's window was changed by someone other than the plot.
    void changed(int slot);

private:
    static std::size_t index(int slot);
    std::array<render::SlotView, kSlots> views_{};
    QSize plotSize_{449, 279};
    int timeTextX_ = 60;
};

// A slot's plot drawn from the model's view of it, at the model's plot size, from `record` and
// `counts` (the shown plot and its renderer are not involved). The frame is complete: a pass cut
// short by an automatic full-scale step is drawn again.
QImage drawSlotPlot(const DisplayModel& display, int slot, const mca::McaStatus& record,
                    std::span<const int32_t> counts, const mca::McaStatus& setup);

} // namespace spektola
