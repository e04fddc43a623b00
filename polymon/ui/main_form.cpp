// SPDX-License-Identifier: Apache-2.0
#include "ui/main_form.h"

#include "ui/jobcon_form.h"
#include "ui/monitor_form.h"
#include "ui/set_comment.h"
#include "ui/status_panel.h"
#include "ui/work_main.h"

#include "core/status_rows.h"

#include "platform/prompt.h"
#include "widgets/link_texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace polymon {

namespace {
const QColor kTeal(0, 128, 128);

QColor buttonFace() {
    return QApplication::palette().color(QPalette::Button);
}
} // namespace

ModuleLabel::ModuleLabel(int tag, QWidget* parent)
    : QLabel(QString::number(tag), parent), tag_(tag) {
    setObjectName(QStringLiteral("Label%1").arg(tag));
    setAlignment(Qt::AlignCenter);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    setPalette(p);
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

void ModuleLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked(tag_);
}

TfrmMain::TfrmMain(platform::Prompt& prompt, const QString& startupFolder, QWidget* parent)
    : QMainWindow(parent), prompt_(prompt) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Polymon"));
    controller_ = std::make_unique<Controller>(prompt, startupFolder.toLocal8Bit().toStdString());
    controller_->setView(this);
    save_ = std::make_unique<SaveSequence>(*controller_, prompt, *this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 4);
    auto* buttons = new QHBoxLayout;
    const char* const captions[] = {"&Start", "St&op", "&Clear"};
    const char* const names[] = {"btnStart", "btnStop", "btnClear"};
    for (int tag = 0; tag < 3; ++tag) {
        auto* b = new QPushButton(QString::fromUtf8(captions[tag]), central);
        b->setObjectName(QString::fromLatin1(names[tag]));
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QPushButton::clicked, this, [this, tag] { measBtnCntrl(tag); });
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    for (int n = 1; n <= kPanelModules; ++n) {
        auto* shape = new QFrame(central);
        shape->setObjectName(QStringLiteral("Shape%1").arg(n));
        shape->setFrameShape(QFrame::Box);
        shape->setAutoFillBackground(true);
        shape->setFixedSize(44, 28);
        auto* label = new ModuleLabel(n, shape);
        label->setGeometry(1, 1, 42, 26);
        connect(label, &ModuleLabel::doubleClicked, this,
                [this](int tag) { controller_->toggleModule(tag); });
        shapes_[static_cast<std::size_t>(n - 1)] = shape;
        labels_[static_cast<std::size_t>(n - 1)] = label;
        grid->addWidget(shape, (n - 1) / 4, (n - 1) % 4);
        shapeChanged(n, false);
    }
    layout->addLayout(grid);
    setCentralWidget(central);
    statusBar()->setSizeGripEnabled(false);
    buildMenus();

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(1000);
    connect(timer1_, &QTimer::timeout, this, [this] { controller_->timer1Tick(); });
    clock_.start();
    frameTimer_ = new QTimer(this);
    frameTimer_->setObjectName(QStringLiteral("FrameTimer"));
    frameTimer_->setSingleShot(true);
    connect(frameTimer_, &QTimer::timeout, this, &TfrmMain::flushRedraws);
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && screen->refreshRate() > 1)
        frameMs_ = std::clamp(static_cast<int>(1000.0 / screen->refreshRate()), 8, 100);
    timer2_ = new QTimer(this);
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(500);
    connect(timer2_, &QTimer::timeout, this, [this] { save_->tick(); });

    panel_ = new TfrmStatusPanel(*controller_, runDialog, this);
    jobcon_ = new TfrmJobcon(*controller_, prompt_, this);
    connect(jobcon_, &TfrmJobcon::saveCommandsEnabled, this, [this](bool enabled) {
        for (QAction* a : saveActions_) a->setEnabled(enabled);
    });
    connect(jobcon_, &TfrmJobcon::presetChanged, panel_, &TfrmStatusPanel::refreshRow);
    setFixedSize(sizeHint().expandedTo(QSize(240, 0)));
}

TfrmMain::~TfrmMain() {
    // The polling thread posts to this window: it ends before anything of the window goes.
    controller_->stopPolling();
    controller_->setView(nullptr);
    delete monitor_.data();
    delete work_.data();
}

TMainForm* TfrmMain::monitor() const {
    return monitor_.data();
}

void TfrmMain::openMonitor(int module) {
    controller_->currentModule = module;
    if (!monitor_) {
        monitor_ = new TMainForm(*controller_, prompt_, runDialog, this);
        monitor_->setAttribute(Qt::WA_DeleteOnClose);
        monitor_->move(geometry().topLeft() + QPoint(64, 64));
    }
    monitor_->show();
    monitor_->raise();
    monitor_->refresh();
}

TfrmWorkMain* TfrmMain::multiDisplay() const {
    return work_.data();
}

void TfrmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    saveActions_ = {
        file->addAction(QStringLiteral("&Save Files..."), this, [this] { save_->saveFiles(); }),
        file->addAction(QStringLiteral("&Quick Save Files..."), this,
                        [this] { save_->quickSaveFiles(); }),
        file->addAction(QStringLiteral("Set File &Comment..."), this, &TfrmMain::setFileComment),
        file->addAction(QStringLiteral("Set File &Path..."), this, &TfrmMain::setFilePath)};
    const char* const saveNames[] = {"SaveFiles1", "QuickSaveFiles1", "SetFileComment1",
                                     "SetFilePath1"};
    for (std::size_t i = 0; i < saveActions_.size(); ++i)
        saveActions_[i]->setObjectName(QString::fromLatin1(saveNames[i]));
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit..."), this, &QWidget::close);
    QMenu* option = menuBar()->addMenu(QStringLiteral("&Option"));
    option->addAction(QStringLiteral("&Disp Status Panel..."), this, &TfrmMain::showStatusPanel);
    QAction* jobcon = option->addAction(QStringLiteral("&Jobcon..."), this, &TfrmMain::showJobcon);
    jobcon->setObjectName(QStringLiteral("Jobcon1"));
    option->addAction(QStringLiteral("Disp Monitor (&1 to 8)"), this,
                      [this] { showMultiDisplay(0); });
    option->addAction(QStringLiteral("Disp Monitor (&9 to 16)"), this,
                      [this] { showMultiDisplay(1); });
    QMenu* about = menuBar()->addMenu(QStringLiteral("&About"));
    about->addAction(QStringLiteral("&About..."), this, &TfrmMain::about);
}

void TfrmMain::startUp() {
    if (started_) return;
    started_ = true;
    controller_->startup();
    if (startPollingThread) controller_->startPolling();
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    startUp();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    if (!controller_->confirmExit()) {
        event->ignore();
        return;
    }
    exitSequence();
    event->accept();
}

void TfrmMain::exitSequence() {
    closing_ = true;
    timer2_->stop();
    controller_->shutdown();
    if (jobcon_->isVisible()) jobcon_->close();
    if (monitor_) monitor_->close();
    if (work_) work_->close();
    panel_->close();
}

void TfrmMain::exitWithoutQuestion() {
    if (!closing_) exitSequence();
    close();
}

void TfrmMain::measBtnCntrl(int tag) {
    switch (tag) {
    case 0:
        controller_->startAll();
        break;
    case 1:
        controller_->stopAll();
        break;
    case 2:
        controller_->clearAll();
        break;
    default:
        break;
    }
}

void TfrmMain::showStatusPanel() {
    panel_->refreshRows();
    panel_->show();
    panel_->raise();
}

void TfrmMain::showMultiDisplay(int tag) {
    const int first = 8 * tag + 1;
    if (!work_) {
        work_ = new TfrmWorkMain(*controller_, this);
        connect(work_, &TfrmWorkMain::closed, this, [this] {
            controller_->setMultiDisplay(false, controller_->multiDisplayFirst());
            // The monitor is opened from the multi display and closes with it.
            if (monitor_) monitor_->close();
            if (work_) work_->deleteLater();
        });
        connect(work_, &TfrmWorkMain::openMonitor, this, &TfrmMain::openMonitor);
        connect(work_, &TfrmWorkMain::currentModuleChanged, this, [this] {
            if (monitor_ && monitor_->monitorOpen()) monitor_->refresh();
        });
        work_->move(geometry().topLeft() + QPoint(32, 32));
        work_->show();
    }
    work_->showPage(first);
    work_->raise();
}

void TfrmMain::showJobcon() {
    jobcon_->open();
}

void TfrmMain::setFileComment() {
    editComments();
}

void TfrmMain::setFilePath() {
    editSaveFolders();
}

bool TfrmMain::editComments() {
    TfrmSetComment dialog(*controller_, prompt_, TfrmSetComment::Mode::Comment, runDialog, this);
    return runDialog(dialog) == QDialog::Accepted;
}

bool TfrmMain::editSaveFolders() {
    TfrmSetComment dialog(*controller_, prompt_, TfrmSetComment::Mode::Path, runDialog, this);
    return runDialog(dialog) == QDialog::Accepted;
}

void TfrmMain::about() {
    const QString version = controller_->libraryVersion();
    prompt_.message(
        QStringLiteral("Polymon.EXE\nVersion 1.0.0.4  30/Sep/2005\n\nTessmux.DLL：%1\n\n"
                       "Multi-module MCA controller\nfor USB MCA modules")
            .arg(version),
        QStringLiteral("About Program Information"), platform::MessageIcon::Information,
        platform::MessageButtons::Ok);
}

void TfrmMain::pollDone(int module, bool thumbnail, bool all) {
    // From the polling thread: the windows are drawn on the window thread.
    QMetaObject::invokeMethod(
        this, [this, module, thumbnail, all] { polled(module, thumbnail, all); },
        Qt::QueuedConnection);
}

void TfrmMain::polled(int module, bool thumbnail, bool all) {
    if (module > 0) showLink(module);
    // 16 modules polled every 10 ms would redraw the monitor 100 times a second for the other
    // modules' polls: it is redrawn for its own module, the thumbnails for theirs, at most once
    // per display frame.
    if (monitor_ && monitor_->monitorOpen() && (module == controller_->currentModule || all))
        monitorOwed_ = true;
    if (work_) {
        if (all) thumbnailsOwed_ = true;
        if (thumbnail && module > 0 && module < kRecordCount)
            thumbnailOwed_[static_cast<std::size_t>(module)] = true;
    }
    if (frameTimer_->isActive()) return;
    const qint64 since = clock_.elapsed() - lastFrame_;
    frameTimer_->start(static_cast<int>(std::clamp<qint64>(frameMs_ - since, 0, frameMs_)));
}

void TfrmMain::flushRedraws() {
    frameTimer_->stop();
    lastFrame_ = clock_.elapsed();
    if (monitorOwed_ && monitor_ && monitor_->monitorOpen()) monitor_->refresh();
    monitorOwed_ = false;
    if (work_) {
        if (thumbnailsOwed_) {
            work_->redrawAll();
        } else {
            for (int m = 1; m < kRecordCount; ++m)
                if (thumbnailOwed_[static_cast<std::size_t>(m)]) work_->redrawModule(m);
        }
    }
    thumbnailsOwed_ = false;
    thumbnailOwed_.fill(false);
}

void TfrmMain::showLink(int module) {
    using Link = acq::ModuleState::Link;
    const auto u = static_cast<std::size_t>(module);
    acq::ModuleState& st = controller_->module(module);
    const Link link = st.snapshot()->link;
    const uint32_t returns = st.returns.load();
    if (link == shownLink_[u] && returns == shownReturns_[u]) return;
    const bool returned = returns != shownReturns_[u];
    shownLink_[u] = link;
    shownReturns_[u] = returns;
    const QString serial = QString::fromLatin1(controller_->device(module).serial().c_str());
    if (link == Link::Lost) {
        statusBar()->showMessage(widgets::moduleLostText(module, serial));
        needsAttention(QTime::currentTime().toString(u"HH:mm:ss") + QStringLiteral(": ") +
                       widgets::moduleLostText(module, serial).trimmed());
    } else if (link == Link::Held) {
        statusBar()->showMessage(widgets::moduleHeldText(module));
    } else {
        statusBar()->clearMessage();
    }
    shapeChanged(module, controller_->connected(module));
    panel_->refreshStatus(module);
    if (!returned) return;
    // Told after this poll's handling: the box runs its own event loop.
    const bool reset = st.lastReturnReset.load();
    QTimer::singleShot(0, this, [this, module, serial, reset] {
        prompt_.message(widgets::moduleReturnedText(module, serial, reset),
                        QCoreApplication::applicationName(), platform::MessageIcon::Warning,
                        platform::MessageButtons::Ok);
    });
}

void TfrmMain::shapeChanged(int module, bool connected) {
    if (module < 1 || module > kPanelModules) return;
    QFrame* s = shapes_[static_cast<std::size_t>(module - 1)];
    QPalette p = s->palette();
    // A module that does not answer, or came back reset, shows red until it is online again.
    const bool online =
        controller_->module(module).snapshot()->link == acq::ModuleState::Link::Online;
    p.setColor(QPalette::Window, !connected ? buttonFace() : online ? kTeal : QColor(Qt::red));
    s->setPalette(p);
    ModuleLabel* l = labels_[static_cast<std::size_t>(module - 1)];
    l->setAutoFillBackground(false);
}

void TfrmMain::statusMessage(const QString& text) {
    statusBar()->showMessage(text);
}

void TfrmMain::waitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TfrmMain::refreshRows() {
    panel_->refreshRows();
    if (work_) {
        // The preset label follows the last row refreshed.
        const mca::McaStatus r = controller_->snapshot(kPanelModules)->record;
        work_->setPresetLabel(presetText(r));
        work_->refreshInformation();
    }
}

void TfrmMain::refreshStartTime(int module) {
    panel_->refreshRow(module);
}

void TfrmMain::refreshStatusColumns(int module) {
    panel_->refreshStatus(module);
}

void TfrmMain::thumbnailChanged(int module) {
    if (work_) work_->redrawModule(module);
}

void TfrmMain::timersChanged() {
    if (controller_->timer1Running()) {
        if (!timer1_->isActive()) timer1_->start();
    } else {
        timer1_->stop();
    }
}

void TfrmMain::saveStatusLine(const QString& text) {
    statusBar()->showMessage(text);
}

void TfrmMain::saveFailed(const QString& text) {
    needsAttention(text);
}

void TfrmMain::needsAttention(const QString& text) {
    if (closing_) return;
    if (!attention_) {
        attention_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Polymon"), text,
                                     QMessageBox::Ok, this);
        attention_->setObjectName(QStringLiteral("AttentionBox"));
        attention_->setAttribute(Qt::WA_DeleteOnClose);
        attention_->setModal(false);
    } else {
        // Later news below the earlier, the box at most 40 lines long.
        QStringList lines =
            (attention_->text() + QLatin1Char('\n') + text).split(QLatin1Char('\n'));
        if (lines.size() > 40) lines = lines.mid(lines.size() - 40);
        attention_->setText(lines.join(QLatin1Char('\n')));
    }
    attention_->show();
    attention_->raise();
}

void TfrmMain::syncTimer2() {
    if (save_->running()) {
        if (!timer2_->isActive()) timer2_->start();
    } else {
        timer2_->stop();
    }
}

} // namespace polymon
