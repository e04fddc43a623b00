// SPDX-License-Identifier: Apache-2.0
#include "ui/main_form_wiring.h"

#include "acquisition/acquisition_control.h"
#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "acquisition/mca.h"
#include "acquisition/startup.h"
#include "files/qt_clipboard.h"
#include "platform/prompt.h"
#include "remote/remote_commands.h"
#include "ui/commands/command_table.h"
#include "ui/display/plot_control.h"
#include "ui/files/import_export.h"
#include "ui/setup/setup_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>

#include <QUrl>
#include <mutex>

#include <algorithm>

namespace spektola::setup {

namespace {

QStringList localFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

} // namespace

// The remote commands' steps in the window.
class MainFormWiring::WindowRemote : public remote::RemoteWindow {
public:
    explicit WindowRemote(MainFormWiring& w) : w_(w) {}
    void redrawModulePlot() override {
        if (w_.form_.data.currentSlot == kModuleSlot) w_.redraw();
    }
    void writeFailed(const QString& text) override {
        w_.form_.window.statusBar()->showMessage(text);
    }

private:
    MainFormWiring& w_;
};

// A drop's steps in the window.
class MainFormWiring::WindowDrop : public remote::DropWindow {
public:
    explicit WindowDrop(MainFormWiring& w) : w_(w) {}
    void pause() override { w_.form_.acquisition.pause(); }
    void resume() override { w_.form_.acquisition.resume(); }
    void statusText(const QString& t) override { w_.form_.window.statusBar()->showMessage(t); }
    void beep() override { w_.prompt_.beep(); }
    void showWorkSlot(const QString& comment) override {
        w_.form_.comment.setText(comment);
        w_.form_.comment.setToolTip(comment);
        w_.form_.resetDeadTime();
        // The same selection as a click on WK: check marks, hint, enabled states, the plot.
        w_.form_.workSlotButton.setChecked(true);
        w_.form_.workSlotButton.setFocus();
        w_.form_.plot.selectSpectrum(kWorkSlot);
    }

private:
    MainFormWiring& w_;
};

// The ADC panel's steps in the window: the module gets a value through its control.
class MainFormWiring::WindowAdc : public AdcPort {
public:
    explicit WindowAdc(WindowParts& form) : form_(form) {}
    void send(int kind, int16_t value) override { form_.mca.control().setAdc(kind, value); }
    void pause() override { form_.acquisition.pause(); }
    void resume() override { form_.acquisition.resume(); }
    void closed() override {
        if (auto* roi = form_.window.findChild<QGroupBox*>(QStringLiteral("GroupBox6")))
            roi->show();
    }

private:
    WindowParts& form_;
};

// What the setup dialogs' OK does in the window.
class MainFormWiring::WindowSetup : public SetupPort {
public:
    explicit WindowSetup(MainFormWiring& w) : w_(w) {}
    void resetDisplayWindow(int width) override { w_.resetCurrentWindow(width); }
    void redraw() override { w_.redraw(); }
    void saveSetupFile() override { w_.form_.setupFile.save(); }
    void disconnect() override { w_.form_.acquisition.disconnectDevice(); }
    void setRedrawInterval(int ms) override { w_.form_.acquisition.setDisplayInterval(ms); }
    // The title text is the data store's (slot 7's name); the plot hint shows it when a slot
    // is selected next.
    void setTitleText(const QString&) override {}
    bool pollThreadCreated() override { return w_.form_.acquisition.pollThreadCreated(); }

private:
    MainFormWiring& w_;
};

MainFormWiring::MainFormWiring(WindowParts parts, platform::Prompt& prompt)
    : QObject(&parts.window), form_(std::move(parts)), prompt_(prompt) {
    TComData& data = form_.data;
    device_ = std::make_unique<remote::TmcaRemoteDevice>(form_.mca, data);
    clipboard_ = std::make_unique<files::QtClipboard>(files::kRemoteOwnerChangeWaitMs);
    remoteWindow_ = std::make_unique<WindowRemote>(*this);
    handler_ = std::make_unique<remote::RemoteCommandHandler>(data, *device_, *clipboard_,
                                                              remoteWindow_.get());
    handler_->setReady(false); // until start-up has finished

    form_.window.setAcceptDrops(true);
    form_.window.installEventFilter(this);

    using ui::CommandId;
    const std::pair<CommandId, void (MainFormWiring::*)()> items[] = {
        {CommandId::SetupMCA1, &MainFormWiring::openMcaSetup},
        {CommandId::USBDevice1, &MainFormWiring::openUsbDevice},
        {CommandId::SetupADC1, &MainFormWiring::openAdcPanel},
        {CommandId::ChangeStatus1, &MainFormWiring::openChangeStatus},
        {CommandId::RefInterval1, &MainFormWiring::openIntervals}};
    for (const auto& [id, open] : items) {
        const auto method = open;
        form_.commands.bind(id, [this, method] { (this->*method)(); });
    }

    auto* loopCount = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F12), &form_.window);
    loopCount->setContext(Qt::WindowShortcut);
    connect(loopCount, &QShortcut::activated, this, [this] {
        // The loop count goes to the module at the next connect: not while one is under way.
        if (form_.started() && !form_.acquisition.connecting()) openLoopCount();
    });

    adcPort_ = std::make_unique<WindowAdc>(form_);
    adc_ = AdcPanel::bind(form_.window.findChild<QGroupBox*>(QStringLiteral("ADCSetupGrp")), data,
                          *adcPort_);
}

MainFormWiring::~MainFormWiring() = default;

void MainFormWiring::startupDone() {
    handler_->setReady(true);
    window_ = std::make_unique<winmsg::MessageWindow>(
        form_.window.windowTitle(),
        [this](const winmsg::Message& m) { return handler_->handle(m); });
    handler_->setWindow(window_.get());
    if (!window_->listen())
        form_.window.statusBar()->showMessage(QStringLiteral("Remote commands: ") +
                                              window_->errorString());
}

void MainFormWiring::redraw() {
    form_.plot.redraw();
}

void MainFormWiring::resetCurrentWindow(int width) {
    form_.plot.resetView(form_.data.currentSlot, std::clamp(width, 1, kChannels));
}

SetupPort& MainFormWiring::actions() {
    if (!setupPort_) setupPort_ = std::make_unique<WindowSetup>(*this);
    return *setupPort_;
}

void MainFormWiring::openMcaSetup() {
    TComData& data = form_.data;
    form_.acquisition.pause();
    const int before = data.status[std::clamp(data.currentSlot, 0, kSlotCount - 1)].phaMemorySize;
    TOKRightDlg2 dlg(data, form_.mca.moduleNumber, form_.language, &form_.window);
    dlg.offerSoundCardInput([this] { return form_.mca.handle(); });
    if (form_.execDialog(dlg) == QDialog::Accepted) mcaSetupAccepted(data, before, actions());
    form_.acquisition.resume();
}

void MainFormWiring::openUsbDevice() {
    form_.acquisition.pause();
    TOKBottomDlg dlg(form_.data, form_.language, prompt_, &form_.window);
    if (form_.execDialog(dlg) == QDialog::Accepted)
        usbDeviceAccepted(form_.data, dlg.serial(), actions());
    form_.acquisition.resume();
}

void MainFormWiring::openAdcPanel() {
    if (!adc_) return;
    if (auto* roi = form_.window.findChild<QGroupBox*>(QStringLiteral("GroupBox6"))) roi->hide();
    adc_->open();
}

void MainFormWiring::openChangeStatus() {
    TComData& data = form_.data;
    form_.acquisition.pause();
    const int before = data.status[std::clamp(data.currentSlot, 0, kSlotCount - 1)].phaMemorySize;
    TChngStatDlg dlg(data, form_.language, &form_.window);
    if (form_.execDialog(dlg) == QDialog::Accepted) changeStatusAccepted(data, before, actions());
    form_.acquisition.resume();
}

void MainFormWiring::openIntervals() {
    form_.acquisition.pause();
    TRefreshIntDlg dlg(form_.data, form_.language, TRefreshIntDlg::Layout::Intervals,
                       &form_.window);
    if (form_.execDialog(dlg) == QDialog::Accepted)
        intervalsAccepted(form_.data, dlg.readMaskEdit->text(), dlg.dispMaskEdit->text(),
                          actions());
    form_.acquisition.resume();
}

void MainFormWiring::openLoopCount() {
    form_.acquisition.pause();
    TRefreshIntDlg dlg(form_.data, form_.language, TRefreshIntDlg::Layout::DllLoopCount,
                       &form_.window);
    if (form_.execDialog(dlg) == QDialog::Accepted)
        loopCountAccepted(form_.data, dlg.readMaskEdit->text(), actions());
    form_.acquisition.resume();
}

bool MainFormWiring::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &form_.window) return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!localFiles(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList files = localFiles(drop->mimeData());
    if (files.isEmpty()) return false;
    drop->acceptProposedAction();
    // An exchange file (SPE, N42, CHN, CNF, pocket XML) is imported into the work slot; before
    // start-up has ended and while a job runs the drop is refused as any drop is.
    if (files.size() == 1 && ui::importsOnDrop(files.first()) && form_.started() &&
        !form_.data.jobRunning.load()) {
        form_.importFile(files.first());
        return true;
    }
    WindowDrop window(*this);
    remote::dropFiles(form_.data, files, prompt_, form_.language, window, form_.started());
    return true;
}

} // namespace spektola::setup
