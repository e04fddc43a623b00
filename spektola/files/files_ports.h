// SPDX-License-Identifier: Apache-2.0
// What the file, ROI and exchange commands need from the window, the plot, the clipboard and
// their own dialogs. The main window implements these; tests implement them with fakes, so the
// commands run without any widget.
#pragma once

#include "common/ascii_spectrum.h"

#include <QImage>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace spektola::files {

// The window around the plot.
class FilesWindow {
public:
    virtual ~FilesWindow() = default;
    // Stop and restart the display timer and the polling flag (the commands nest them).
    virtual void pauseDisplay() = 0;
    virtual void resumeDisplay() = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setBusyCursor(bool on) = 0;
    // Checks and focuses the slot's radio button ("&WK" for 0, "&Mem" for 6): the slot becomes
    // the displayed one.
    virtual void selectSlotButton(int slot) = 0;
    // The comment edit box and its hint.
    virtual void showComment(const QString& comment) = 0;
    // The plot's hint text.
    virtual void setPlotHint(const QString& hint) = 0;
    // Check marks of "ROI display" and "image side file".
    virtual void setRoiDisplayChecked(bool on) = 0;
    virtual void setImageSideFileChecked(bool on) = 0;
    // The ROI number list shows `number` (1..99) without acting on the change.
    virtual void showRoiNumber(int number) = 0;
    // The ROI edit boxes show these texts and colours (called only outside edit mode, or to
    // restore a box after a refused entry).
    struct RoiEdits {
        QString lower, upper;
        QRgb background = 0;
        std::optional<QRgb> text; // nothing: the text keeps its colour (black background)
    };
    virtual void showRoiEdits(const RoiEdits& edits) = 0;
    // The net and gross labels.
    virtual void showNetGross(const QString& net, const QString& gross) = 0;
    // The dead-time percentage of the data store changed: redraw its indicator.
    virtual void deadTimeChanged() = 0;
};

// Display settings of a slot that the files hand on.
struct PlotSettings {
    bool linear = true;
    int fullScaleStep = 17; // shared step number 0..34
    int32_t fullScale = 50; // counts at the top of the linear scale
    int32_t start = 0;      // display window
    int32_t width = 4096;
};

// The plot of the current slot.
class FilesPlot {
public:
    virtual ~FilesPlot() = default;
    virtual void markLayoutDirty() = 0;
    // Draws the current slot with its ROIs and copies it to the screen (labels included).
    virtual void redraw() = 0;
    // Display window of a slot: start 0, `width` channels, cursor at width / 2.
    virtual void resetView(int slot, int width) = 0;
    virtual PlotSettings settings(int slot) const = 0;
    // The off-screen plot image.
    virtual QImage image() const = 0;
    virtual void setRoiStartPending(bool on) = 0;
    virtual int cursorChannel() const = 0;
    // Moves the cursor, moving the display window with it when the channel lies outside.
    virtual void moveCursor(int channel) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool hasContent() const = 0;
    virtual QString text() const = 0;
    // Empties the clipboard and puts the text on it.
    virtual void setText(const QString& text) = 0;
};

enum class RoiClearChoice { All, Current };

// The dialogs of these commands; nothing when the operator cancels.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // File comment dialog: returns the edited text (the dialog limits it to 63 bytes).
    virtual std::optional<QString> editComment(const QString& caption, const QString& label,
                                               const QString& comment) = 0;
    // Output parameter dialog of the ASCII write.
    virtual std::optional<mca::AsciiOptions> outputParameters() = 0;
    // Two-channel range dialog of the text copy.
    virtual std::optional<std::pair<int, int>>
    channelRange(const QString& caption, const QString& lowerLabel, const QString& upperLabel) = 0;
    virtual std::optional<RoiClearChoice> clearRois(const QString& caption, const QString& all,
                                                    const QString& current) = 0;
    // ROI colour dialog: returns the sample colour on OK.
    virtual std::optional<QRgb> roiColour(const QString& caption, const QString& label, int roi,
                                          QRgb current) = 0;
};

} // namespace spektola::files
