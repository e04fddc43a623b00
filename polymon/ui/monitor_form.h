// SPDX-License-Identifier: Apache-2.0
// TMainForm "USB MCA monitoring program for windows": the plot of the current module with its
// cursor, markers, scale and zoom, and the copies and file write of that module's data. The
// polling refreshes it after every poll while it is open.
#pragma once

#include "core/monitor_view.h"
#include "widgets/dialog_runner.h"
#include "widgets/small_dialogs.h"

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class Prompt;
}

namespace polymon {

// The plot area (PaintBox): shows the last frame and passes the mouse on.
class MonitorPlot : public QWidget {
    Q_OBJECT
public:
    explicit MonitorPlot(QWidget* parent);
    QImage image;

signals:
    void pressed(Qt::MouseButton button, int x);
    void moved(int x);
    void released(Qt::MouseButton button, int x);
    void resized(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm(Controller& controller, platform::Prompt& prompt, widgets::DialogRunner& runDialog,
              QWidget* parent = nullptr);

    MonitorView& view() { return view_; }
    // Refresh after a poll (and after the module changed).
    void refresh();
    bool monitorOpen() const { return open_; }
    // How often the window was refreshed (the polling's redraws are counted by it).
    int refreshes() const { return refreshes_; }

    // Buttons, menu commands and keys as the operator gives them.
    void toggleLogLinear();
    void fullScaleUp();
    void fullScaleDown();
    void zoomIn();
    void zoomOut();
    void toggleLinesDots();
    void toggleFrame();
    void clearMarkers();
    void copyTextData();
    void copyDataFile();
    // "Copy &Bitmap Data": asks what to copy; the next refresh puts it on the clipboard.
    void copyBitmapData();
    // "Color &Set...": the colour dialog of the five roles shared by all modules.
    void colourSet();
    // "C&urs Jump..." and Shift + "-": a channel, or an energy with ".", to move the cursor to.
    void cursorJump();
    // "&Sound-card input..." (Setup menu, shown for a sound-card module): the input's setup with
    // its live pulse view.
    void soundCardInput();
    // Space: shows (filled for the current module) or hides the natural channel window.
    void toggleNaturalChannel();
    void fileWrite();
    // "&Export...": the current module's spectrum as IAEA SPE, N42 2006/2011 or CSV, with the
    // checked round trip; the result of the check is shown. False when nothing was written.
    bool exportSpectrum();
    // "Peak fi&t...": the shared peak fit window on the current module's spectrum; a peak's row
    // moves this window's cursor while that module is shown (monitor_peak_fit.cpp).
    void peakFit();
    QWidget* peakFitWindow() const { return peakFit_.data(); }
    // The plot as the window shows it.
    QImage plotImage() const;

    QLabel* moduleNumber() const { return lblMCANum_; }
    QLabel* modeLabel() const { return label8_; }
    QLabel* memoryLabel() const { return label9_; }
    QLabel* presetLabel() const { return label17_; }
    QLineEdit* comment() const { return edtCmnt_; }
    QAction* frameAction() const { return frame_; }
    widgets::TFrmNaturalCh* naturalChannelWindow() const { return natural_.data(); }
    // The pending bitmap copy: 0, 'F' (whole window) or 'S' (plot area).
    char copyRequest() const { return copyRequest_; }
    QWidget* listBox() const { return listBox_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void afterButton();
    void serveCopyRequest();
    void showLabels();
    void showPlot();
    void applyBackground();
    // The comment box shows the current module's comment: reloaded when the current module
    // changed (a thumbnail click) or, while the operator is not typing in it, when the block
    // changed elsewhere (the comment dialog).
    void syncComment();
    bool character(QChar c);

    Controller& controller_;
    platform::Prompt& prompt_;
    widgets::DialogRunner& runDialog_;
    MonitorView view_;
    MonitorPlot* plot_;
    QWidget* listBox_;
    QLabel* lblMCANum_;
    QLabel* label8_;
    QLabel* label9_;
    QLabel* label17_;
    QLineEdit* edtCmnt_;
    // The module whose comment the box holds; typing writes into this module's block only.
    int commentModule_ = 0;
    QLabel* strtChn_;
    QLabel* chn_;
    QLabel* egn_;
    QLabel* kev_;
    QLabel* cnt_;
    QLabel* endChn_;
    QAction* frame_;
    QPointer<widgets::TFrmNaturalCh> natural_;
    QPointer<QWidget> peakFit_;
    char copyRequest_ = 0;
    bool open_ = false;
    int refreshes_ = 0;
    bool dragging_ = false;
    QString lastDir_;
};

} // namespace polymon
