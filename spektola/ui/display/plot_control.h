// SPDX-License-Identifier: Apache-2.0
// PlotControl: the plot of the main window and everything the operator does with it. It owns the
// renderer, reads and changes the slots' windows in the data store's display model (and draws
// again when another part of the program changes them), shows the off-screen image in the paint box
// SPCPntBox (one copy per refresh), and binds the plot control buttons, the keys, characters and
// mouse, the channel labels, the comment box, the vertical scroll bar, spectrum selection,
// Copy to MEM, the overlap sources, the colour settings, the markers and the natural channel
// window. The main window creates it after its controls and menus exist; the controls are found
// by their object names.
#pragma once

#include "acquisition/com_data.h"
#include "render/plot_renderer.h"
#include "ui/commands/command_ids.h"
#include "ui/display/display_dialogs.h"
#include "ui/display/display_rules.h"
#include "ui/display/plot_port.h"
#include "widgets/dialog_runner.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;
class QScrollBar;
class QWidget;

namespace platform {
class Prompt;
}

namespace spektola {

class AcquisitionControl;
class TPaintBox;
class PlotInput;
class RightButtonMode;
struct LanguageTexts;
namespace ui {
class CommandTable;
}

enum class OverlapSource { None, Mca, Memory, File };

class PlotControl : public QObject, public render::PlotHost {
    Q_OBJECT
public:
    PlotControl(QMainWindow& form, ui::CommandTable& commands, widgets::DialogRunner& dialogs,
                TComData& data, AcquisitionControl& control, platform::Prompt& prompt,
                const LanguageTexts& language);
    ~PlotControl() override;

    // What the rest of the window does for the plot; none: those steps are left out.
    void setPort(PlotPort* port) { port_ = port; }
    PlotPort* port() const { return port_; }
    // The handler of a right-button mode ('0' ROI, '1' marker, '2' cursor, '3' calculation menu
    // are built in); a handler set for a mode replaces the built-in one.
    void setModeHandler(char mode, std::unique_ptr<RightButtonMode> handler);
    QMenu* calcPopupMenu() const;
    AcquisitionControl& acquisition() { return control_; }
    widgets::DialogRunner& execDialog; // the window's dialog runner

    bool initialised() const { return initialised_; }
    // Start-up has finished: the plot is set up (if the first tick has not done it) and drawn.
    void onStartupDone();
    // Display state of every slot from the loaded setup, then the current slot drawn. Runs at
    // the end of start-up (or at the first display tick, whichever comes first).
    void initialise();

    render::PlotRenderer& renderer() { return renderer_; }
    render::SlotView& view(int slot);
    render::SlotView& currentView() { return view(data_.currentSlot); }
    int memorySize() const; // channels of the current slot
    const ui::MarkerState& markers() const { return markers_; }
    char rightButtonMode() const;
    bool dragging() const { return dragging_; }
    bool keyRepeat() const { return keyRepeat_; }
    bool overlapShown() const { return overlap_ != OverlapSource::None; }
    OverlapSource overlapSource() const { return overlap_; }
    TFrmNaturalCh* naturalChannelWindow() const { return natural_; }
    QListWidget* listBox() const { return listBox_; }

    // Refresh plot: a whole frame, copied to the paint box, the start time shown.
    void refreshPlot();
    // The display tick asks for a redraw.
    void timerRefresh();
    // Copies the off-screen image to the paint box.
    void showImage();

    // Commands.
    void plotControlButton(int tag); // 0 lines/dots, 1 log/linear, 2 up, 3 down, 4 zoom in, 5 out
    void moveCursorLeft(int64_t channel);
    void moveCursorRight(int64_t channel);
    void addMarker();
    void clearMarkers(); // asks first
    void setRightButtonMode(char mode);
    void toggleAutoScale();
    void cursorJump();
    void toggleNaturalChannel();
    void toggleVerticalScroll();
    void scrollBarMoved(int position);
    void toggleFrame();
    void selectSpectrum(int slot);
    // The spectrum selection as the operator's click on the slot's button chooses it: nothing
    // when the button is disabled or already checked.
    void chooseSpectrum(int slot);
    // The slot's button checked and the slot shown (a command's result, not a click).
    void showSpectrum(int slot);
    void displayMca();
    void displayMem();
    void copyToMem();
    void overlapItem(OverlapSource source);
    void colourSettings();
    void commentEdited();

    // For the file commands: the layout, the window of a slot, the cursor.
    void markLayoutDirty() { renderer_.markLayoutDirty(); }
    void redraw() { refreshPlot(); }
    void resetView(int slot, int width);
    void setRoiStartPending(bool on);
    int cursorChannel() { return currentView().cursor; }
    void moveCursor(int channel);
    const QImage& image() const { return renderer_.image(); }

    // PlotHost.
    void layoutRecomputed(QRgb background, QRgb stripText) override;
    void labelsUpdated(int kind) override;
    void scrollBarAdjusted(const render::ScrollBarState& state) override;

signals:
    // The shown slot changed or the plot became ready: the window sets its commands' enabled
    // states again.
    void controlsChanged();
    // A change of the shown slot sets the dead time to 0: the window shows it.
    void deadTimeReset();

private:
    friend class PlotInput; // the keys, characters and mouse of the plot act on its state
    void bindControls();
    void bind();
    void syncModuleSnapshot();
    void writeBack();
    void viewChanged(int slot);
    void afterCursorMove(bool windowMoved);
    void applyVerticalScrollLayout();
    void updateNaturalChannel();
    void updateTimeTextX();
    void setOverlapChecks();
    QAction* action(ui::CommandId id) const;
    QRadioButton* radio(ui::CommandId id) const;
    template <class T> T* child(const char* name) const;
    std::span<const int32_t> counts(int slot) const;

    QMainWindow& form_;
    ui::CommandTable& commands_;
    TComData& data_;
    AcquisitionControl& control_;
    platform::Prompt& prompt_;
    const LanguageTexts& language_;
    render::PlotRenderer renderer_;
    ui::MarkerState markers_;
    OverlapSource overlap_ = OverlapSource::None;
    bool roiStartPending_ = false;
    bool initialised_ = false;
    bool startupSeen_ = false;
    bool dragging_ = false;
    bool keyRepeat_ = false;
    bool adjustingScroll_ = false;
    bool controlPanelsKept_ = false; // the control panels' own palettes are set
    int boundSlot_ = -1;
    // Slot 1 as the polling thread last left it, copied under the acquisition lock.
    std::unique_ptr<SpectrumCounts> moduleCounts_;
    mca::McaStatus moduleRecord_{};
    // Items disabled while a memory slot is shown, with their state before.

    TPaintBox* paintBox_ = nullptr;
    QListWidget* listBox_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QWidget* scrollPanel_ = nullptr;
    QPointer<TFrmNaturalCh> natural_;
    PlotPort* port_ = nullptr;
    PlotInput* input_ = nullptr; // child object
};

} // namespace spektola
