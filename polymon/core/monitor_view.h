// SPDX-License-Identifier: Apache-2.0
// The plot of the monitor window without widgets: the current module's spectrum drawn through
// the shared renderer with the display settings that all modules share (record 0 and the
// controller's step and linear flag), the cursor, markers and scale commands, the label texts,
// and the text and file copies of the module's data.
//
// Everything runs on the window thread; a connected module's record and counts are read through
// copies taken under its lock at every refresh.
#pragma once

#include "core/controller.h"

#include "common/date_time.h"
#include "common/spectrum_file.h"
#include "render/cursor_rules.h"
#include "render/plot_renderer.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <span>
#include <string>
#include <vector>

namespace polymon {

// Texts of the labels around the plot.
struct MonitorLabels {
    QString moduleNumber; // lblMCANum
    QString mode;         // Label8: "PHA", "MCSS", "MCSR", "RMCS"; unchanged for other modes
    QString memorySize;   // Label9
    QString preset;       // Label17
    QString unit;         // KEV: the module's engineering unit
};

// The mode label of a record; `previous` is kept for a mode or sub-mode it has no name for.
QString monitorModeText(const mca::McaStatus& record, const QString& previous);

// The clipboard text of channels low..high of a module (rows of ten channels; cells outside the
// range are empty). The range is limited to the module's memory.
QString monitorCopyText(const mca::McaStatus& record, std::span<const int32_t> counts, int module,
                        int low, int high, const mca::LocalDateTime& now);

// The spectrum file of a module: ".dat" appended to a name without "."; an existing file is
// written in place; N counts by the mode (PHA memory size in PHA mode, MCS memory size
// otherwise); the saved vertical scale is written as the record holds it.
mca::SpectrumWrite writeModuleSpectrumFile(const std::string& name, mca::McaStatus record,
                                           std::span<const int32_t> counts);

// "cliptemp.dat" in the start-up folder, and the clipboard text that names it (the same module
// tag "(MCA #01)" for every module, as the receiving programs expect).
std::string clipDataFilePath(const std::string& startupFolder);
QString clipDataFileText(const std::string& path);

class MonitorView : public render::PlotHost {
public:
    explicit MonitorView(Controller& controller, QSize plotSize = QSize(449, 279));

    Controller& controller() { return controller_; }
    render::PlotRenderer& renderer() { return renderer_; }
    int module() const { return module_; }
    int memorySize() const { return memorySize_; }
    const render::SlotView& view() const { return view_; }
    render::MarkerState& markers() { return markers_; }
    const mca::McaStatus& record() const { return record_; }
    std::span<const int32_t> counts() const { return counts_; }
    const MonitorLabels& labels() const { return labels_; }
    const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    // Right edge of the count label: the measuring-time texts end there.
    void setTimeTextRight(int x);

    // Takes the current module's record and counts (copies under its lock) and binds them; a
    // change of module marks the layout dirty.
    void load();
    // One frame: background, grid, spectrum, cursor, markers, labels. False when the pass stopped
    // because automatic full scale raised the step (the next refresh draws the frame).
    bool refresh();
    // The frame as shown: the renderer's image with the measuring-time texts of the MCS modes.
    QImage image() const { return image_; }
    void resize(QSize size);

    // Buttons and keys; each acts on the shared settings and sets the multi display's
    // full-redraw request.
    void toggleLogLinear();
    void fullScaleUp();
    void fullScaleDown();
    void zoomIn();
    void zoomOut();
    void toggleLinesDots();
    void toggleFrame();
    void toggleAutoScale();
    // ListBox1's Up and Down: the step (linear) or decade count (logarithmic) by one, automatic
    // full scale unchanged. True when the value changed.
    bool listUp();
    bool listDown();
    // Cursor to `channel`, the window following it, limited to the module's memory.
    void moveCursor(int64_t channel);
    // Drag or release at pixel x of the plot; false outside the plot's channels.
    bool cursorAtPixel(int x);
    // A marker at the cursor; true when it beeps (the table is full).
    bool addMarker();
    void clearMarkers();
    // Colour bytes 0..4 of record 0 (spectrum, background, frame, cursor, marker).
    void setColours(const std::array<uint8_t, 5>& indices);
    QRgb background() const;

private:
    void pullView();
    void pushView();
    void afterOperation();
    void updateLabels();
    void drawTimes();

    Controller& controller_;
    render::PlotRenderer renderer_;
    render::SlotView view_;
    render::MarkerState markers_;
    mca::McaStatus record_{};
    std::vector<int32_t> counts_;
    MonitorLabels labels_;
    QFont font_;
    QImage image_;
    int module_ = -1;
    int memorySize_ = 1;
    int timeRight_ = 0;
};

} // namespace polymon
