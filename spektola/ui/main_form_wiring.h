// SPDX-License-Identifier: Apache-2.0
// Connects the main window to the setup dialogs, the ADC panel, the remote commands of the
// outside controller and dropped files. It gets the window's parts (below) when the window
// creates it and knows nothing else of the window: the window includes this, never the other
// way round.
#pragma once

#include "widgets/dialog_runner.h"

#include <QObject>

#include <functional>
#include <memory>

class QAbstractButton;
class QLineEdit;
class QMainWindow;

namespace platform {
class Prompt;
}
namespace winmsg {
class MessageWindow;
}

namespace spektola {

class TComData;
class TMCA;
class AcquisitionControl;
class PlotControl;
class SetupFile;
struct LanguageTexts;
namespace ui {
class CommandTable;
}

namespace files {
class QtClipboard;
}

namespace remote {
class RemoteCommandHandler;
class TmcaRemoteDevice;
class RemoteWindow;
} // namespace remote

namespace setup {

class AdcPanel;
class SetupPort;
class AdcPort;

// What the wiring uses of the main window.
struct WindowParts {
    QMainWindow& window; // its title, status bar, drops, shortcut and controls by object name
    TComData& data;
    TMCA& mca;
    AcquisitionControl& acquisition;
    PlotControl& plot;
    ui::CommandTable& commands;
    SetupFile& setupFile;
    const LanguageTexts& language;
    widgets::DialogRunner& execDialog;
    std::function<bool()> started;
    // The dead-time bar and label in their reset form.
    std::function<void()> resetDeadTime;
    // Imports an exchange file (SPE, N42, CHN, CNF, pocket XML) into the work slot.
    std::function<void(const QString&)> importFile;
    // What a drop shows the dropped spectrum with: the comment box and the work slot's button.
    QLineEdit& comment;
    QAbstractButton& workSlotButton;
};

class MainFormWiring : public QObject {
    Q_OBJECT
public:
    MainFormWiring(WindowParts parts, platform::Prompt& prompt);
    ~MainFormWiring() override;

    remote::RemoteCommandHandler& remoteHandler() { return *handler_; }
    winmsg::MessageWindow* messageWindow() const { return window_.get(); }
    // The window's steps of the remote commands.
    remote::RemoteWindow& remoteWindow() { return *remoteWindow_; }

    void openMcaSetup();
    void openUsbDevice();
    void openAdcPanel();
    void openChangeStatus();
    void openIntervals();
    void openLoopCount();

    // After the window's start-up: the remote commands are taken from then on.
    void startupDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WindowSetup;
    SetupPort& actions();
    void redraw();
    void resetCurrentWindow(int width);

    WindowParts form_;
    platform::Prompt& prompt_;
    std::unique_ptr<SetupPort> setupPort_;
    class WindowAdc;
    class WindowRemote;
    class WindowDrop;
    std::unique_ptr<remote::RemoteWindow> remoteWindow_;
    std::unique_ptr<AdcPort> adcPort_;
    std::unique_ptr<remote::TmcaRemoteDevice> device_;
    std::unique_ptr<files::QtClipboard> clipboard_;
    std::unique_ptr<remote::RemoteCommandHandler> handler_;
    std::unique_ptr<winmsg::MessageWindow> window_;
    AdcPanel* adc_ = nullptr;
};

} // namespace setup
} // namespace spektola
