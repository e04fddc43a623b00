// SPDX-License-Identifier: Apache-2.0
// The plot as the file and ROI commands see it (files::FilesPlot over PlotControl).
#pragma once

#include "files/files_ports.h"
#include "ui/display/plot_control.h"

namespace spektola {

class PlotFilesAdapter : public files::FilesPlot {
public:
    explicit PlotFilesAdapter(PlotControl& plot) : plot_(plot) {}

    void markLayoutDirty() override { plot_.markLayoutDirty(); }
    void redraw() override { plot_.redraw(); }
    void resetView(int slot, int width) override { plot_.resetView(slot, width); }
    files::PlotSettings settings(int slot) const override {
        const render::SlotView& v = plot_.view(slot);
        files::PlotSettings s;
        s.linear = v.linear != 0;
        // The step number is shared by the slots; the full-scale value is the slot's own.
        s.fullScaleStep = plot_.renderer().fullScaleStep();
        s.fullScale = v.fullScale;
        s.start = v.start;
        s.width = v.width;
        return s;
    }
    QImage image() const override { return plot_.image(); }
    void setRoiStartPending(bool on) override { plot_.setRoiStartPending(on); }
    int cursorChannel() const override { return plot_.cursorChannel(); }
    void moveCursor(int channel) override { plot_.moveCursor(channel); }

private:
    PlotControl& plot_;
};

} // namespace spektola
