// SPDX-License-Identifier: Apache-2.0
// The spectrum plot renderer: draws one spectrum slot, with grid, ROIs, cursor, markers, an
// optional overlap spectrum and the scale and time texts, into an off-screen QImage.
//
// The renderer knows nothing of windows. Its caller (the main window, Polymon's monitor window)
// binds a source (the slot's counts, status record, display state), calls the operations and
// copies image() onto the screen in one step. Widget labels are offered as texts (labels()); the
// host interface tells the caller when they, the background or the scroll bar change.
//
// Pixel geometry: a line does not draw its end pixel, a filled
// rectangle excludes its right and bottom edges, a text position is the text's top-left corner
// and text is drawn opaque (its box is filled with the background first). Spectra, grid, ROIs
// and ticks are written straight into the scanlines of a Format_RGB32 image.
#pragma once

#include "render/palette.h"
#include "render/scale.h"

#include "common/status_record.h"

#include <QFont>

class QPainter;
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace render {

inline constexpr int kMarkerCount = 16;

// Display state of one spectrum slot.
struct SlotView {
    int32_t start = 0;        // first channel shown
    int32_t width = 4096;     // channels shown, at least 64 after zooming in
    int32_t linear = 1;       // 1 = linear vertical scale, 0 = logarithmic
    int32_t fullScale = 50;   // counts at the top of the linear scale
    float fullScaleF = 50.0f; // the same as a float
    int32_t divisions = kLinearDivisions;
    int32_t cursor = 2048;      // channel under the cursor
    int32_t verticalOffset = 0; // counts at the bottom of the linear scale (vertical scrolling)
};

// Start-up state of a slot: the whole memory shown, cursor in the middle, step 17; linear unless
// the setup record's saved vertical scale is 99.
void initSlotView(SlotView& view, int memorySize, const mca::McaStatus& setup);

// Channels of a slot: its PHA memory size in PHA mode, its MCS memory size otherwise, limited to
// 1..8192 (a size from a file never bounds a loop beyond the buffer).
int slotChannelCount(const mca::McaStatus& record);

struct Marker {
    bool on = false;
    int32_t channel = 0;
};
using MarkerTable = std::array<Marker, kMarkerCount>;

// What one plot shows. The pointers stay owned by the caller and must outlive the binding.
struct PlotSource {
    int slot = 1; // selects the MCA or MEM colour roles
    std::span<const int32_t> counts;
    int channels = 0;                 // memory size; 0 = slotChannelCount(*record)
    mca::McaStatus* record = nullptr; // the slot's record: colours, ROIs, frame and ROI flags,
                                      // mode, times, energy calibration
    mca::McaStatus* setup = nullptr;  // program settings: decades, automatic full scale, line
                                      // mode, vertical scrolling, beep, unit; nullptr = record
    SlotView* view = nullptr;
    std::span<const int32_t> overlap;     // the overlap spectrum; drawn when not empty
    bool roiStartPending = false;         // the first end of a new ROI is placed
    const MarkerTable* markers = nullptr; // drawn when set (right-button mode "marker")
    const Palette* palette = nullptr;     // nullptr = standardPalette()
};

// Texts of the labels around the plot, and of the texts drawn on the image.
struct PlotLabels {
    QString startChannel, endChannel;      // kind 0
    QString channel, count, energy;        // kind 1
    QString scale;                         // kind 2, drawn at (10, 8)
    QString unit;                          // kind 4
    std::array<QString, 2> timeCaption;    // kind 5, drawn at (x0, 8) and (x0, 20)
    std::array<QString, 2> timeValue;      // kind 5, drawn at (x0 + 28, ...)
    std::array<bool, 2> timeHighlighted{}; // the row whose time ends the measurement
    QString mode;                          // kind 7
    QString memorySize;                    // kind 8
    QString preset;                        // kind 9
};

struct ScrollBarState {
    bool enabled = false;
    int32_t maximum = 0; // range 0..maximum, small change 1, large change 5
    int32_t position = 0;
};

// Notifications to the window that shows the plot; all optional.
class PlotHost {
public:
    virtual ~PlotHost() = default;
    // The layout was recomputed: window, panels and list box take `background`; the channel
    // strip labels are written in `stripText`; the ROI edit boxes are refreshed.
    virtual void layoutRecomputed(QRgb /*background*/, QRgb /*stripText*/) {}
    // Labels of `kind` (0..9) were updated; kind 6 (ROI net and gross) is the host's own.
    virtual void labelsUpdated(int /*kind*/) {}
    // Range or position of the vertical scroll bar changed (not an operator's move).
    virtual void scrollBarAdjusted(const ScrollBarState& /*state*/) {}
};

enum class PassResult {
    Complete,    // every channel drawn
    ScaleRaised, // automatic full scale raised the step: the pass stopped, the next one redraws
    Abandoned,   // a resize came before the pass, or nothing is bound
};

struct RefreshResult {
    PassResult pass = PassResult::Complete; // the frame ends early unless Complete
    bool beep = false;                      // the refresh beep setting is on
};

class PlotRenderer {
public:
    explicit PlotRenderer(QSize size = QSize(449, 279));

    void setHost(PlotHost* host) { host_ = host; }
    // Binds a source (slot selection, file read): marks the layout dirty, limits the view's
    // window to 1..channels inside the slot and, for a linear view, takes the full-scale step
    // from the view's own full-scale value so that label and plot agree.
    void setSource(const PlotSource& source);
    const PlotSource& source() const { return src_; }

    // Font of the texts on the image (default: DejaVu Sans, characters 12 pixels high).
    void setFont(const QFont& font);
    // Left edge x0 of the measuring-time texts (the right edge of the count label).
    void setTimeTextX(int x0) { timeX_ = x0; }
    int timeTextX() const { return timeX_; }

    const QImage& image() const { return image_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    // Shared full-scale step number 0..34 (17 at start).
    int fullScaleStep() const { return step_; }
    void setFullScaleStep(int step);

    bool layoutDirty() const { return dirty_; }
    void markLayoutDirty() { dirty_ = true; }

    // Derived layout values (valid after a layout recompute).
    float xScale() const { return xScale_; }
    float channelsPerPixel() const { return channelsPerPixel_; }
    int32_t endChannel() const { return endChannel_; }
    int topLimit() const { return 1; }
    int bottomLimit() const { return height() - 3; }
    float verticalUnit() const { return verticalUnit_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    // Logarithmic row of a count of 1: H - ((H - trunc(H - 0.3 g)) div 2), g = H div decades.
    int logRowOfOne() const;
    // Row y of a count as Draw spectrum computes it, before the limits (the dot is at y + 1).
    int64_t spectrumRow(int32_t count) const { return row(count, true); }
    // Row of a count for the cursor, ROI fill and pending ROI start (linear without the final
    // - 1), clamped to the top and bottom limits.
    int markRow(int32_t count) const;
    int decades() const;
    bool autoScale() const;
    bool lineMode() const;
    bool verticalScrolling() const;
    QRgb colour(ColourRole role) const;

    // Operations. Refresh draws a whole frame: background, grid, spectrum and overlap, ROI fill,
    // pending ROI start, cursor, markers, labels 1, 2 and 5 (labels 6 are the host's). A dirty
    // layout is recomputed first. When a spectrum pass ends early the rest of the frame is left
    // out; the next refresh draws it. The caller copies image() to the screen, shows
    // startTimeText() and the indicators, and beeps when asked.
    RefreshResult refresh();
    PassResult drawSpectrum(bool overlap = false);
    void drawLogGrid(int decades);
    void drawLinearGrid(int divisions);
    void drawRoiFill();
    void drawPendingRoiStart();
    // The cursor tick; the previous tick is erased first by putting back the pixels it covered
    // (nothing to erase after the image was filled).
    void drawCursor();
    void drawMarker(int32_t channel);
    void updateLabels(int kind);
    const PlotLabels& labels() const { return labels_; }
    // Paints what image() shows as vectors and text, in the image's pixel coordinates (the
    // caller scales `painter` onto a page): background, grid, ROIs, spectrum and overlap, pending
    // ROI start, cursor, markers and the scale and time texts. For a hard copy at the page's
    // resolution; the image itself is left as it is.
    void paintVectors(QPainter& painter) const;

    void zoomIn();
    void zoomOut();
    void fullScaleUp();
    void fullScaleDown();
    void toggleLogLinear();
    void toggleLinesDots();
    void fitFullScale();
    void toggleFrame();
    // The image takes the new size (at least 4 x 4); the next pass is abandoned.
    void resize(QSize size);

    // Vertical scrolling: step s = full-scale value div 5, range M = fitted full scale div s.
    void adjustVerticalScroll();
    // The operator moved the scroll bar: offset = s (M - position), automatic full scale off.
    void scrollTo(int position);
    const ScrollBarState& scrollBar() const { return scroll_; }
    int32_t fittedFullScale() const { return fitted_; }

private:
    struct Tick {
        bool valid = false;
        int x = 0, top = 0, bottom = 0; // rows top..bottom inclusive
        std::array<uint32_t, 17> saved{};
    };

    void recomputeLayout();
    void fitScale();
    void computeScale();
    void clampView();
    void fill(QRgb colour);
    int64_t row(int32_t count, bool minusOne) const;
    int32_t countAt(std::span<const int32_t> counts, int64_t channel) const;
    void drawTick(int32_t channel, QRgb colour, Tick* save);
    void drawText(int slot, int x, int y, const QString& text, QRgb colour);
    void setStepScale(int step);
    void setAutoScale(int16_t value, bool alsoRecord);
    void notifyLabels(int kind);
    int channels() const;
    const Palette& palette() const;
    mca::McaStatus& setupRecord() const { return src_.setup ? *src_.setup : *src_.record; }
    bool bound() const { return src_.record && src_.view; }

    QImage image_;
    QFont font_;
    PlotHost* host_ = nullptr;
    PlotSource src_;
    PlotLabels labels_;
    ScrollBarState scroll_;
    Tick cursorTick_;
    std::array<QRect, 5> textBoxes_{}; // last boxes of the texts on the image
    int timeX_ = 300;
    int step_ = kFirstStep;
    int32_t fitted_ = 0;
    int64_t scrollRange_ = 0; // M
    bool dirty_ = true;
    bool resized_ = false;
    float xScale_ = 1.0f;
    float channelsPerPixel_ = 1.0f;
    int32_t endChannel_ = 0;
    float verticalUnit_ = 50.0f;
    float pixelsPerUnit_ = 1.0f;
};

// Indicators beside the plot.
struct DeadTimeIndicator {
    QRgb timeBarColour; // green when the slot's acquisition has stopped, lime otherwise
    int deadBarWidth;   // pixels
    QString label;      // "12%"
};
// `deadPercent` is the module's dead time; outside 0..100 it counts as 0.
DeadTimeIndicator deadTimeIndicator(const mca::McaStatus& record, bool acquiring,
                                    double deadPercent, int panelWidth);
// The same for a slot of the given mode and stopped flag, acquiring while not stopped.
DeadTimeIndicator deadTimeIndicator(int16_t mode, int16_t stopped, double deadPercent,
                                    int panelWidth);
// Width of the preset progress (time) bar: elapsed / preset of the panel width, minus 1 pixel,
// limited to 0..panelWidth; 0 (no bar) with a preset of 0. The elapsed time is the real time
// for PHA with stop mode 0, else the live time (PHA) or the sweeps done (MCS, in the live-time
// field); the preset is the preset time (PHA) or the preset sweeps (MCS).
int presetProgressWidth(const mca::McaStatus& record, int panelWidth);
int presetProgressWidth(double elapsed, double preset, int panelWidth);
// "%04d/%02d/%02d %02d:%02d:%02d" of the record's start date and time.
QString startTimeText(const mca::McaStatus& record);
// Paint box size for a window: width = window width - box left - right panel width - 10,
// height = trunc(window height - (top panel top + 2 top panel height + 2.5 status bar height));
// the window is taken as at least 287 x 239.
QSize plotBoxSize(QSize window, int boxLeft, int rightPanelWidth, int topPanelTop,
                  int topPanelHeight, int statusBarHeight);

} // namespace render
