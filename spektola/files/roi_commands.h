// SPDX-License-Identifier: Apache-2.0
// The ROI table of the current slot: Set ROI end, selection, automatic numbering, the edit
// boxes, clearing, colour, display toggle, the ROI file and the net and gross labels.
//
// Every change of a slot's lower or upper channel, colour, selected ROI number or ROI display
// flag is mirrored into the setup record. ROI numbers and channels read from files are checked
// where they are used: numbers outside 1..99 act as the nearest one, channels are clamped to the
// slot's channels before the cursor moves to them.
#pragma once

#include "files/files_context.h"

#include <QRgb>
#include <QString>

namespace spektola::files {

inline constexpr int kFirstRoi = 1;
inline constexpr int kLastRoi = 99;

// Gross and net counts of channels lower..upper (CalcAreaNet). Both 0 when the range does not
// lie inside 0..8191 or is reversed.
struct RoiArea {
    float gross = 0.0f;
    float net = 0.0f;
};
RoiArea roiArea(std::span<const int32_t> counts, int lower, int upper);

// Colours of the ROI edit boxes for a palette index: the background and, except on black, the
// text colour (white on the dark colours and fuchsia, black on the light ones).
FilesWindow::RoiEdits roiEditColours(int colourIndex,
                                     const std::array<uint32_t, kPaletteSize>& palette);
// A palette entry (red in the lowest byte) as a QRgb.
QRgb paletteRgb(uint32_t entry);

class RoiCommands {
public:
    explicit RoiCommands(FilesContext& ctx) : ctx_(ctx) {}

    // The number the next Set ROI end writes (0..99; 1 at start).
    int roiToSet() const { return roiToSet_; }
    bool autoNumbering() const { return autoNumbering_; }
    bool startPending() const { return startPending_; }
    bool editMode() const { return editMode_; }

    // Set ROI end at channel c of the current slot.
    void setRoiEnd(int channel);
    // The operator chose entry `index` (0..98) of the ROI number list.
    void selectRoi(int index);
    // The cursor moved: the ROI under it becomes the selected one (only while ROIs are shown).
    void selectRoiAtCursor();
    // The automatic numbering box was checked or unchecked.
    void setAutoNumbering(bool on);

    // An edit box got or lost the focus.
    void setEditMode(bool on);
    // Enter in an edit box with its text: the channel becomes the cursor and Set ROI end runs,
    // or an out-of-range number is refused with message 10 and the box restored.
    void editEntered(const QString& text);
    // The edit boxes show the selected ROI unless one of them has the focus.
    void refreshEditBoxes();
    FilesWindow::RoiEdits editBoxes() const;

    void toggleRoiDisplay();
    void clearRois();
    void changeRoiColour();
    void readRoiFile();
    void writeRoiFile();

    // Net and gross texts of the selected ROI ("%ld" of the truncated values, "0" when its lower
    // channel is not above 0), and the labels updated with them.
    std::pair<QString, QString> netGrossTexts() const;
    void updateNetGross();

    // After a spectrum read or a change of slot: edit boxes and labels follow the slot.
    void refreshRoiInformation();

private:
    mca::McaStatus& record() { return ctx_.current(); }
    const mca::McaStatus& record() const { return ctx_.data.status[ctx_.currentSlot()]; }
    int selectedRoi() const;
    void setSelected(int n);
    void setRoiDisplay(int16_t value);

    FilesContext& ctx_;
    int roiToSet_ = 1;
    bool autoNumbering_ = true;
    bool startPending_ = false;
    bool editMode_ = false;
};

// Texts of the ROI file commands.
QString roiLoadTitle();        // "Load NUBO format SPC ROI data"
QString roiSaveTitle();        // "Save NUBO format SPC Roi data"
QString roiFileFilter();       // Roi File (*.roi);;All (*)
QString roiOpenErrorCaption(); // "Open File error"

} // namespace spektola::files
