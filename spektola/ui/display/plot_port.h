// SPDX-License-Identifier: Apache-2.0
// What the rest of the main window does for the plot: the ROI table's steps after cursor moves and
// right-button clicks, the dialogs of other parts that the plot's controls open, and the overlap
// file source. The main window implements it over its file and ROI commands.
#pragma once

#include <QPoint>

namespace spektola {

class PlotControl;

class PlotPort {
public:
    virtual ~PlotPort() = default;
    virtual void setRoiEnd(int channel) = 0;  // right button in ROI mode, Insert
    virtual void selectRoiAtCursor() = 0;     // after every cursor move
    virtual void clearRoisDialog() = 0;       // Delete in ROI mode
    virtual void refreshRoiInformation() = 0; // after a change of slot
    virtual void updateNetGross() = 0;        // ROI net and gross labels of a refresh
    virtual void unitDialog() = 0;            // right click on the unit label
    // The overlap file source: reads a spectrum file into slot 7 (asking for its name); true
    // when it was read.
    virtual bool readOverlapFile() = 0;
};

// What the right button, Insert and Delete do in one right-button mode of the plot.
class RightButtonMode {
public:
    virtual ~RightButtonMode() = default;
    virtual void pressed(PlotControl&, const QPoint& /*globalPos*/) {}
    virtual void released(PlotControl&, int /*x*/, int /*boxWidth*/) {}
    virtual void insertKey(PlotControl&) {}
    virtual void deleteKey(PlotControl&) {}
};

} // namespace spektola
