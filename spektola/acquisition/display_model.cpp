// SPDX-License-Identifier: Apache-2.0
#include "acquisition/display_model.h"

#include <algorithm>

namespace spektola {

std::size_t DisplayModel::index(int slot) {
    return std::size_t(std::clamp(slot, 0, kSlots - 1));
}

void DisplayModel::initialise(int slot, int memorySize, const mca::McaStatus& setup) {
    render::initSlotView(edit(slot), memorySize, setup);
}

void DisplayModel::resetWindow(int slot, int width, int memorySize) {
    render::SlotView& v = edit(slot);
    v.start = 0;
    v.width = std::clamp(std::min(width, memorySize), 1, mca::kMaxChannels);
    v.cursor = v.width / 2;
    emit changed(int(index(slot)));
}

void DisplayModel::setPlotGeometry(QSize size, int timeTextX) {
    if (size.isValid() && !size.isEmpty()) plotSize_ = size;
    timeTextX_ = timeTextX;
}

QImage drawSlotPlot(const DisplayModel& display, int slot, const mca::McaStatus& record,
                    std::span<const int32_t> counts, const mca::McaStatus& setup) {
    // Copies: the renderer may change the record's flags and the view's scale while drawing.
    mca::McaStatus ownRecord = record;
    mca::McaStatus ownSetup = setup;
    render::SlotView view = display.view(slot);
    render::PlotRenderer renderer(display.plotSize());
    renderer.setTimeTextX(display.timeTextX());
    render::PlotSource source;
    source.slot = std::clamp(slot, 0, DisplayModel::kSlots - 1);
    source.counts = counts;
    source.record = &ownRecord;
    source.setup = &ownSetup;
    source.view = &view;
    renderer.setSource(source);
    for (int pass = 0; pass <= render::kFullScaleStepCount; ++pass)
        if (renderer.refresh().pass == render::PassResult::Complete) break;
    return renderer.image();
}

} // namespace spektola
