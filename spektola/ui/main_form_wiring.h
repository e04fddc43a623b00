// Connects the main window to the setup dialogs, the ADC panel, the remote commands of the
// outside controller and dropped files. Everything goes through the window's public members
// and its controls' object names, so the window itself only creates this object.
#pragma once

#include <QObject>

#include <memory>

namespace platform {
class Prompt;
}
namespace winmsg {
class MessageWindow;
}

namespace spektola {

class TMainForm;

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

class MainFormWiring : public QObject {
    Q_OBJECT
public:
    MainFormWiring(TMainForm& form, platform::Prompt& prompt);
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startupDone();
    class WindowSetup;
    SetupPort& actions();
    void redraw();
    void resetCurrentWindow(int width);

    TMainForm& form_;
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
