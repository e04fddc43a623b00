// SPDX-License-Identifier: Apache-2.0
#include "ui/main_form.h"
#include "acquisition/message_ids.h"
#include "acquisition/recovery_offer.h"
#include "acquisition/statistical_stop.h"

#include "common/cp932.h"
#include "common/user_guide.h"
#include "files/files_commands.h"
#include "files/qt_clipboard.h"
#include "numbra/numbra.h"
#include "platform/program.h"
#include "platform/prompt.h"
#include "render/plot_renderer.h"
#include "ui/commands/command_table.h"
#include "ui/display/display_rules.h"
#include "ui/display/paint_box.h"
#include "ui/display/plot_control.h"
#include "ui/files/files_glue.h"
#include "ui/files/import_export.h"
#include "ui/files/qt_file_dialogs.h"
#include "ui/jobs/jobcon_form.h"
#include "ui/main_dialogs.h"
#include "ui/main_form_wiring.h"
#include "ui/main_layout.h"
#include "ui/plot_files.h"
#include "ui/print/print_commands.h"
#include "widgets/link_texts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cstring>
#include <map>

namespace spektola {

std::optional<QString> askModuleText(const QStringList& arguments, platform::Prompt& prompt) {
    if (arguments.size() > 1) return QStringLiteral("1");
    return prompt.inputText(QStringLiteral("MCA ** App Initialyze **"), QStringLiteral("MCA No."),
                            QStringLiteral("1"));
}

namespace {

QString textOf(const char* field, std::size_t width) {
    return mca::fromCp932(mca::fieldText(field, width));
}

int captionWidth(const QFont& font, const QString& text) {
    return QFontMetrics(font).size(Qt::TextShowMnemonic, text).width();
}

// The controls keep the sizes of the layout; a caption that does not fit its room takes the
// condensed form of the font and then smaller sizes (not below 8 pixels), so that it is read
// whole instead of being cut at the control's edges.
void fitCaption(QWidget* w, const QString& text, int room) {
    QFont font = QApplication::font(w);
    if (captionWidth(font, text) > room) {
        font.setStretch(QFont::Condensed);
        int pixels = QFontInfo(font).pixelSize();
        while (captionWidth(font, text) > room && pixels > 8) font.setPixelSize(--pixels);
    }
    w->setFont(font);
}

// F1, F2 and F3 act when the key is released, once per physical press: the releases of a held
// key's auto-repeat are not new commands (a held F1 would start the module again and again). An
// X server repeats a held key as a release and a press with the same time stamp, which Qt does
// not always mark as auto-repeated: a press stamped like the key's last release continues the
// same physical press, whose later releases do nothing. Events without a time stamp (0) are
// judged by their auto-repeat flag alone.
class MeasurementKeys : public QObject {
public:
    MeasurementKeys(QWidget& window, std::function<void(int)> run)
        : QObject(&window), window_(window), run_(std::move(run)) {
        qApp->installEventFilter(this);
    }
    ~MeasurementKeys() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != &window_) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const int command = key->key() == Qt::Key_F1   ? kMcaStart
                            : key->key() == Qt::Key_F2 ? kMcaStop
                            : key->key() == Qt::Key_F3 ? kMcaClear
                                                       : -1;
        const Qt::KeyboardModifiers others =
            Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        if (command < 0 || (key->modifiers() & others)) return false;
        State& s = state_[command];
        const quint64 stamp = key->timestamp();
        if (event->type() == QEvent::KeyPress) {
            s.repeating = stamp != 0 && stamp == s.lastRelease;
        } else if (!key->isAutoRepeat()) {
            s.lastRelease = stamp;
            if (!s.repeating) run_(command);
        }
        key->accept();
        return true;
    }

private:
    struct State {
        quint64 lastRelease = 0; // time stamp of the key's last release
        bool repeating = false;  // the key is held: its releases are auto-repeat
    };
    QWidget& window_;
    std::function<void(int)> run_;
    std::map<int, State> state_;
};

} // namespace

TMainForm::TMainForm(const QString& moduleText, const QStringList& arguments,
                     platform::Prompt& prompt, QWidget* parent)
    : QMainWindow(parent), data_(std::make_unique<TComData>()), mca_(*data_), prompt_(prompt),
      language_(fallbackLanguageTexts(LanguageTexts::Status::Missing)), moduleText_(moduleText),
      arguments_(arguments) {
    setObjectName(QStringLiteral("MainForm"));
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    programFolders = {QCoreApplication::applicationDirPath()};
    control_ = std::make_unique<AcquisitionControl>(*data_, mca_, prompt_, language_);
    // The display timer starts when start-up ends (the plot is set up from the loaded setup).
    control_->holdDisplay(true);
    setupFile_ = std::make_unique<SetupFile>(*data_, prompt_, language_);
    commands_ = std::make_unique<ui::CommandTable>(ui::mainWindowRows(), this);
    buildWindow();
    buildMenus();
    fitCaptions();
    plot_ = std::make_unique<PlotControl>(*this, *commands_, execDialog, *data_, *control_, prompt_,
                                          language_);
    connect(plot_.get(), &PlotControl::controlsChanged, this, [this] { updateControls(); });
    connect(this, &TMainForm::startupDone, plot_.get(), &PlotControl::onStartupDone);
    connect(plot_.get(), &PlotControl::deadTimeReset, this, [this] { showDeadTimeReset(); });
    createFilesCommands();
    resize(605, 419);
    setMinimumSize(287, 239);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    connect(control_.get(), &AcquisitionControl::stateChanged, this, [this] { updateControls(); });
    connect(control_.get(), &AcquisitionControl::statusText, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(control_.get(), &AcquisitionControl::busyCursor, this, [](bool on) {
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    });
    // The plot draws a whole frame into its image and shows it (and beeps when the setting asks).
    connect(control_.get(), &AcquisitionControl::redrawRequested, this,
            [this] { plot_->timerRefresh(); });
    connect(control_.get(), &AcquisitionControl::progressReset, this,
            [this] { presetBar_->resize(1, presetBar_->height()); });
    connect(control_.get(), &AcquisitionControl::ticked, this,
            [this](const TickView& view) { showTick(view); });
    connect(control_.get(), &AcquisitionControl::jobRunningChanged, this,
            [this](bool) { updateControls(); });
    // Shown after the tick that noticed it (a modal box inside the tick would let it run again).
    connect(control_.get(), &AcquisitionControl::moduleReturned, this, [this](bool reset) {
        QTimer::singleShot(0, this, [this, reset] { showModuleReturned(reset); });
    });
    updateControls();
    // The setup dialogs, the remote commands and drops.
    auto* wiring = new setup::MainFormWiring(
        setup::WindowParts{*this, *data_, mca_, *control_, *plot_, *commands_, *setupFile_,
                           language_, execDialog, [this] { return startupFinished_; },
                           [this] { showDeadTimeReset(); },
                           [this](const QString& path) { importExport_->importPath(path); },
                           *commentEdit_, *workSlotButton_},
        prompt_);
    connect(this, &TMainForm::startupDone, wiring, &setup::MainFormWiring::startupDone);
    analysisPort_ = std::make_unique<MainAnalysisPort>(*this);
    analysis_ = std::make_unique<ui::AnalysisCommands>(*analysisPort_, prompt_);
}

TMainForm::~TMainForm() {
    // Nothing reaches the commands once they are gone: an edit box that loses the focus while
    // the widgets are destroyed would tell them (a ROI box the file commands, an ADC box the
    // acquisition control), so the focus goes first.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    plot_->setPort(nullptr);
    // The polling thread ends before the device wrapper and the data store go.
    control_.reset();
}

// The plot as the job window redraws and images it.
class TMainForm::MainJobPlot : public ui::JobPlot {
public:
    explicit MainJobPlot(TMainForm& form) : form_(form) {}
    void redraw() override { form_.plot_->redraw(); }
    QImage plotImage() const override { return form_.plot_->image(); }
    void showSpectrum(bool module) override {
        form_.plot_->chooseSpectrum(module ? kModuleSlot : kWorkSlot);
    }

private:
    TMainForm& form_;
};

// The window as the analysis commands use it.
class TMainForm::MainAnalysisPort : public ui::AnalysisPort {
public:
    explicit MainAnalysisPort(TMainForm& form) : form_(form) {}
    QWidget* widget() override { return &form_; }
    TComData& data() override { return *form_.data_; }
    const LanguageTexts& language() const override { return form_.language_; }
    PlotControl& plot() override { return *form_.plot_; }
    ui::CommandTable& commands() override { return *form_.commands_; }
    AcquisitionControl& acquisition() override { return *form_.control_; }
    ui::PrintService& printService() override { return *form_.printService_; }
    files::FilesCommands& files() override { return *form_.files_; }
    int execDialog(QDialog& dialog) override { return form_.execDialog(dialog); }
    widgets::DialogRunner& dialogRunner() override { return form_.execDialog; }

private:
    TMainForm& form_;
};

// The display timer and the plot as the print commands use them.
class TMainForm::MainPrintWindow : public ui::PrintWindow {
public:
    explicit MainPrintWindow(TMainForm& form) : form_(form) {}
    void pauseDisplay() override { form_.control_->pause(); }
    void resumeDisplay() override { form_.control_->resume(); }
    void redrawPlot() override {
        form_.plot_->markLayoutDirty();
        form_.plot_->redraw();
    }
    QImage plotImage() const override { return form_.plot_->image(); }
    void setVectorPlot(bool on) override {
        if (!form_.paintBox_) return;
        if (on) {
            render::PlotRenderer* renderer = &form_.plot_->renderer();
            form_.paintBox_->vectorPaint = [renderer](QPainter& p) { renderer->paintVectors(p); };
        } else {
            form_.paintBox_->vectorPaint = nullptr;
        }
    }

private:
    TMainForm& form_;
};

// The plot's steps that the ROI table and the window's dialogs take.
class TMainForm::MainPlotPort : public PlotPort {
public:
    explicit MainPlotPort(TMainForm& form) : form_(form) {}
    void setRoiEnd(int channel) override { form_.files_->roi.setRoiEnd(channel); }
    void selectRoiAtCursor() override { form_.files_->roi.selectRoiAtCursor(); }
    void clearRoisDialog() override { form_.files_->roi.clearRois(); }
    void refreshRoiInformation() override { form_.files_->roi.refreshRoiInformation(); }
    void updateNetGross() override { form_.files_->roi.updateNetGross(); }
    void unitDialog() override { form_.unitDialog(false); }
    bool readOverlapFile() override {
        return form_.files_->binary.readSpectrum(kOverlapSlot, files::overlapReadTitle()) ==
               files::kReadDone;
    }

private:
    TMainForm& form_;
};

// The file commands' window: the controls, and the window's pause, resume and dead-time bar.
class TMainForm::MainFilesWindow : public ui::WidgetFilesWindow {
public:
    explicit MainFilesWindow(TMainForm& form)
        : WidgetFilesWindow(&form, *form.commands_), form_(form) {}
    void pauseDisplay() override { form_.control_->pause(); }
    void resumeDisplay() override { form_.control_->resume(); }
    void deadTimeChanged() override { form_.showDeadTimeReset(); }

private:
    TMainForm& form_;
};

void TMainForm::createFilesCommands() {
    filesWindow_ = std::make_unique<MainFilesWindow>(*this);
    filesDialogs_ = std::make_unique<ui::QtFileDialogs>(this, execDialog);
    clipboard_ = std::make_unique<files::QtClipboard>();
    filesPlot_ = std::make_unique<PlotFilesAdapter>(*plot_);
    files_ = std::make_unique<files::FilesCommands>(*data_, prompt_, language_, *filesWindow_,
                                                    *filesPlot_, *filesDialogs_, *clipboard_);
    files_->exchange.extraProgramFolders = programFolders;
    ui::connectFilesCommands(this, *commands_, *files_, [this] { prompt_.beep(); });
    importExport_ =
        std::make_unique<ui::ImportExportCommands>(*files_, ui::listChooser(this, execDialog));
    ui::connectImportExport(*commands_, *importExport_);

    // A program that Run program waits for (job PROGRAM rows) has the screen meanwhile.
    data_->minimiseApplication = [](bool minimise) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isWindow() || !w->isVisible()) continue;
            if (minimise)
                w->showMinimized();
            else
                w->showNormal();
        }
    };

    // The plot's right button, Insert and Delete, cursor moves and refreshes reach the ROI table.
    plotPort_ = std::make_unique<MainPlotPort>(*this);
    plot_->setPort(plotPort_.get());
    commands_->bind(ui::CommandId::Unit1, [this] { unitDialog(true); });
    createPrintCommands();
}

void TMainForm::createPrintCommands() {
    printService_ = std::make_unique<ui::PrintService>(
        this, execDialog, [this] { return QString::fromLocal8Bit(data_->startupFolder.c_str()); },
        [this](const QString& text) { statusBar()->showMessage(text); });
    printWindow_ = std::make_unique<MainPrintWindow>(*this);
    print_ = std::make_unique<ui::PrintCommands>(ui::PrintContext{
        *this, *data_, language_, prompt_, *filesDialogs_, *printService_, *printWindow_});
    commands_->bind(ui::CommandId::Hard1, [this] { print_->hardCopy(); });
    commands_->bind(ui::CommandId::DataCounts1, [this] { print_->dataCounts(); });
    commands_->bind(ui::CommandId::RoiInfo1, [this] { print_->roiInformation(); });
    commands_->bind(ui::CommandId::MCASetup1, [this] { print_->mcaStatus(); });
    commands_->bind(ui::CommandId::PrinterSetup1, [this] { print_->printerSetup(); });
    commands_->bind(ui::CommandId::CopyBitmapData1, [this] { print_->bitmapCopy(); });
    commands_->bind(ui::CommandId::RefBeepONOFF1, [this] {
        print_->toggleBeep();
        if (QAction* item = commands_->action(ui::CommandId::RefBeepONOFF1))
            item->setChecked(print_->beepOn());
    });
}

bool TMainForm::servePrintRequest(::jobs::PrintRequest kind, int roiNumber, std::string& reason) {
    const bool printed = kind == ::jobs::PrintRequest::HardCopy ? print_->jobHardCopy()
                                                                : print_->jobRoiPrint(roiNumber);
    if (!printed) reason = printService_->lastMessage().toStdString();
    // Without a printer the document went to a PDF file: the job log names it.
    if (printed && !printService_->lastPdf().isEmpty())
        reason = "written to the PDF file " + printService_->lastPdf().toStdString();
    return printed;
}

void TMainForm::showDeadTime(int16_t mode, int16_t stopped, int32_t percent) {
    const render::DeadTimeIndicator d =
        render::deadTimeIndicator(mode, stopped, percent, deadPanel_->width() - 2);
    // The bar keeps one pixel when empty, as the panel shows it at rest.
    deadBar_->resize(std::max(1, d.deadBarWidth), deadBar_->height());
    deadLabel_->setText(d.label);
}

void TMainForm::showDeadTimeReset() {
    showDeadTime(mca::kModePha, 1, 0);
}

void TMainForm::buildWindow() {
    const ui::MainWindowControls c = ui::buildMainWindowLayout(*this);
    modeLabel_ = c.modeLabel;
    memoryLabel_ = c.memoryLabel;
    startTimeLabel_ = c.startTimeLabel;
    commentEdit_ = c.commentEdit;
    workSlotButton_ = c.workSlotButton;
    presetPanel_ = c.presetPanel;
    presetBar_ = c.presetBar;
    presetLabel_ = c.presetLabel;
    deadPanel_ = c.deadPanel;
    deadBar_ = c.deadBar;
    deadLabel_ = c.deadLabel;
    paintBox_ = c.paintBox;
    verticalScrollPanel_ = c.verticalScrollPanel;
    verticalScroll_ = c.verticalScroll;
    roiList_ = c.roiList;

    // F1, F2 and F3 run the commands even while the buttons and menu items are disabled.
    new MeasurementKeys(*this, [this](int command) {
        if (startupFinished_) MCAControl_Btn(command);
    });
}

void TMainForm::buildMenus() {
    commands_->build(*this);
    startButton_ = qobject_cast<QPushButton*>(commands_->control(ui::CommandId::Button15));
    stopButton_ = qobject_cast<QPushButton*>(commands_->control(ui::CommandId::Button16));
    clearButton_ = qobject_cast<QPushButton*>(commands_->control(ui::CommandId::Button17));
    imageWriteItem_ = commands_->action(ui::CommandId::ImageWrite1);
    verticalScrollItem_ = commands_->action(ui::CommandId::VerticalScrollOnOff1);
    clearQuickItem_ = commands_->action(ui::CommandId::MCAClearQuick1);
    commands_->bind(ui::CommandId::Exit1, [this] { close(); });
    commands_->bind(ui::CommandId::MCAClearQuick1, [this] { MCAClearQuick1Click(); });
    using ui::CommandId;
    for (const auto& [item, button, tag] :
         {std::tuple{CommandId::MCAStart1, CommandId::Button15, kMcaStart},
          std::tuple{CommandId::MCAStopP1, CommandId::Button16, kMcaStop},
          std::tuple{CommandId::MCAClear1, CommandId::Button17, kMcaClear}}) {
        const int command = tag;
        commands_->bind(item, [this, command] { MCAControl_Btn(command); });
        commands_->bind(button, [this, command] { MCAControl_Btn(command); });
    }
    commands_->bind(ui::CommandId::OnLine1, [this] { OnLine1Click(); });
    commands_->bind(ui::CommandId::StatisticalStop1, [this] { StatisticalStop1Click(); });
    commands_->bind(ui::CommandId::OffLine1, [this] { OffLine1Click(); });
    commands_->bind(ui::CommandId::HelpCall, [this] { HelpCallClick(); });
    commands_->bind(ui::CommandId::Sethelppath1, [this] { Sethelppath1Click(); });
    commands_->bind(ui::CommandId::N6, [this] { AboutClick(); });
    // The job window; the display tick serves the print requests of its job.
    jobPlot_ = std::make_unique<MainJobPlot>(*this);
    commands_->bind(ui::CommandId::Jobcon1, [this] {
        control_->pause();
        if (!jobconForm_) {
            jobconForm_ =
                new ui::TJobconForm(ui::JobconContext{*data_, mca_, *control_, prompt_,
                                                      baseName().toLocal8Bit().toStdString(),
                                                      execDialog, jobPlot_.get()},
                                    this);
        }
        jobconForm_->open(language_);
        control_->resume();
    });
    connect(&control_->dispTimer, &QTimer::timeout, this, [this] {
        // The refresh carries out a bitmap copy and prints what a job asked for.
        if (print_) print_->serveCopyRequest();
        if (jobconForm_)
            jobconForm_->runner().servePrintRequest(
                [this](::jobs::PrintRequest kind, int roi, std::string& reason) {
                    return servePrintRequest(kind, roi, reason);
                });
    });

    // The energy label's pop-up menu.
    QMenu* calibPopup = commands_->menu(ui::CommandId::CalibPopup);
    if (auto* energyLabel = findChild<QLabel*>(QStringLiteral("EgnLbl"));
        energyLabel && calibPopup) {
        energyLabel->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(energyLabel, &QWidget::customContextMenuRequested, this,
                [calibPopup, energyLabel](const QPoint& pos) {
                    calibPopup->popup(energyLabel->mapToGlobal(pos));
                });
    }
}

namespace {

void setCaption(QObject* target, const QString& caption) {
    if (auto* menu = qobject_cast<QMenu*>(target)) {
        menu->setTitle(caption);
    } else if (auto* action = qobject_cast<QAction*>(target)) {
        action->setText(caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(target)) {
        group->setTitle(caption);
    } else if (auto* l = qobject_cast<QLabel*>(target)) {
        l->setText(caption);
    } else if (auto* b = qobject_cast<QAbstractButton*>(target)) {
        b->setText(caption);
    }
}

void setHint(QObject* target, const QString& hint) {
    if (auto* menu = qobject_cast<QMenu*>(target)) {
        menu->menuAction()->setStatusTip(hint);
    } else if (auto* action = qobject_cast<QAction*>(target)) {
        action->setStatusTip(hint);
    } else if (auto* w = qobject_cast<QWidget*>(target)) {
        w->setStatusTip(hint);
        w->setToolTip(hint);
    }
}

} // namespace

void TMainForm::fitCaptions() {
    using ui::CommandId;
    auto find = [this](CommandId id) { return commands_->control(id); };
    // Plot control buttons: the text room is the button less its frame.
    for (CommandId id :
         {CommandId::Button1, CommandId::Button2, CommandId::Button3, CommandId::Button4,
          CommandId::Button18, CommandId::Button19, CommandId::Button5, CommandId::Button6,
          CommandId::Button15, CommandId::Button16, CommandId::Button17}) {
        if (auto* b = qobject_cast<QAbstractButton*>(find(id)))
            fitCaption(b, b->text(), b->width() - 6);
    }
    // Radio buttons and the check box end where the next control begins.
    const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                          style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) + 2;
    const std::pair<CommandId, int> rooms[] = {{CommandId::RadioButton2, 50},
                                               {CommandId::RadioButton1, 47},
                                               {CommandId::RadioButton6, 50},
                                               {CommandId::RadioButton7, 47},
                                               {CommandId::AutoRoiCheck, 103}};
    for (const auto& [id, room] : rooms) {
        auto* b = qobject_cast<QAbstractButton*>(find(id));
        if (!b) continue;
        fitCaption(b, b->text(), room - indicator);
        b->resize(std::min(b->sizeHint().width(), room), b->sizeHint().height());
    }
    // "Comment" ends where the comment box begins.
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label11"))) {
        const int room = commentEdit_->x() - l->x() - 2;
        fitCaption(l, l->text(), room);
        l->resize(room, l->sizeHint().height());
    }
}

void TMainForm::applyLanguage() {
    const auto& targets = languageTargets();
    auto find = [this](const char* name) -> QObject* {
        return name ? findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
    };
    for (std::size_t i = 0; i < language_.controls.size() && i < targets.size(); ++i) {
        const LanguageTarget& t = targets[i];
        const CaptionHint& texts = language_.controls[i];
        for (QObject* target : {find(t.name), find(t.twin)}) {
            if (!target) continue;
            setCaption(target, texts.caption);
            if (!t.captionOnly) setHint(target, texts.hint);
        }
        if (QObject* extra = find(t.hintAlso)) setHint(extra, texts.hint);
        if (i == 2 && language_.imageWriteEnglish) {
            imageWriteItem_->setText(imageWriteEnglishCaption());
            imageWriteItem_->setStatusTip(imageWriteEnglishHint());
        }
    }
    // The statistical stop has no line in the language files: English with the English file,
    // as the image side-file item.
    if (QAction* item = commands_->action(ui::CommandId::StatisticalStop1))
        item->setText(language_.imageWriteEnglish ? QStringLiteral("S&tatistical Stop...")
                                                  : QStringLiteral("統計停止(&T)..."));
    // The activity commands have no line in the language files: English with the English file.
    for (const auto& [id, english, japanese] :
         {std::tuple{ui::CommandId::EfficiencyCalib1, "Efficienc&y Calibration...",
                     "効率校正(&Y)..."},
          std::tuple{ui::CommandId::Activity1, "Activity [&Bq]...", "放射能 [Bq](&B)..."}})
        if (QAction* item = commands_->action(id))
            item->setText(QString::fromUtf8(language_.imageWriteEnglish ? english : japanese));
    if (language_.verticalScroll) {
        verticalScrollItem_->setText(language_.verticalScroll->caption);
        verticalScrollItem_->setStatusTip(language_.verticalScroll->hint);
    }
    fitCaptions();
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // The first showing runs once the window is on the screen.
    QTimer::singleShot(0, this, [this] { formShow(); });
}

void TMainForm::formShow() {
    // Start-up as named steps; the setup file (Infseed) and the reconnect end later.
    startup_.add(QStringLiteral("language"), [this](const StartupSequence::Next& next) {
        loadLanguageAndSetup();
        next();
    });
    startup_.add(QStringLiteral("setup file"),
                 [this](const StartupSequence::Next& next) { setupFile_->load(next); });
    startup_.add(QStringLiteral("slots"), [this](const StartupSequence::Next& next) {
        afterSetupLoaded();
        next();
    });
    startup_.add(QStringLiteral("connect"), [this](const StartupSequence::Next& next) {
        // A checkpoint left by a crash is read before polling writes new ones.
        std::string problem;
        pendingRecovery_ = acq::pendingRecovery(control_->recoveryPath,
                                                static_cast<uint32_t>(mca_.moduleNumber), &problem);
        if (!problem.empty()) statusBar()->showMessage(QString::fromLocal8Bit(problem.c_str()));
        reconnect(next);
    });
    startup_.add(QStringLiteral("recovery"), [this](const StartupSequence::Next& next) {
        // A module open in another program: the checkpoint is that program's, live.
        if (pendingRecovery_ && !control_->heldElsewhere())
            offerRecovery(*data_, mca_, *control_, prompt_, *pendingRecovery_);
        pendingRecovery_.reset();
        next();
    });
    startup_.add(QStringLiteral("finish"), [this](const StartupSequence::Next& next) {
        finishStartup();
        next();
    });
    startup_.start();
}

void TMainForm::loadLanguageAndSetup() {
    const int module = moduleNumberFromText(moduleText_);
    mca_.moduleNumber = module;
    setWindowTitle(
        QStringLiteral("MCA USB R-Case monitoring program for windows. (MCA# %1)").arg(module));
    const QString folder = QDir::currentPath();
    data_->startupFolder = folder.toLocal8Bit().toStdString();

    language_ = loadLanguageFile(folder);
    if (language_.status != LanguageTexts::Status::Loaded) {
        prompt_.message(languageMissingText(), languageMissingCaption(),
                        platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    } else {
        applyLanguage();
    }

    data_->setSlotNames();
    data_->resetToDefaults();
    setupFile_->baseName = setupBaseName(arguments_);
    setupFile_->moduleNumber = module;
    setupFile_->programFolders = QStringList{folder} + programFolders;
    control_->recoveryPath = acq::recoveryFilePath(
        data_->startupFolder, setupFile_->baseName.toLocal8Bit().toStdString(), module);
    if (hasBaseNameParameter(arguments_)) {
        setWindowTitle(QStringLiteral("Spektola USB RCase -- [ %1 ]").arg(arguments_[1]));
    }
}

void TMainForm::afterSetupLoaded() {
    TComData& d = *data_;
    d.currentSlot = kModuleSlot;
    d.copySetupToSlots();
    d.status[kModuleSlot].selectedRoi = 1;
    d.setup.selectedRoi = 1;
    roiList_->setCurrentIndex(0);
    commands_->action(ui::CommandId::ROIONOFF1)->setChecked(d.status[kModuleSlot].roiDisplay == 1);
    const bool quick = d.status[kModuleSlot].clearQuick == '1';
    clearQuickItem_->setChecked(quick);
    control_->setClearQuick(quick);
    imageWriteItem_->setChecked(d.status[kModuleSlot].imageSideFile == '1');
    d.display.resetWindow(kModuleSlot, kChannels, d.channelCount(kModuleSlot));
    for (int slot = 0; slot <= 6; ++slot) d.status[std::size_t(slot)].connection[1] = '0';
    d.setup.connection[1] = '0';
    statusBar()->clearMessage();
    commands_->action(ui::CommandId::FrameONOFF1)
        ->setChecked(d.status[kModuleSlot].frameDisplay == 1);
    commands_->action(ui::CommandId::RefBeepONOFF1)->setChecked(d.setup.beepOnRedraw == '1');
    const bool verticalScroll = d.setup.verticalScrollBar == '1';
    verticalScrollItem_->setChecked(verticalScroll);
    verticalScrollPanel_->setVisible(verticalScroll);
    paintBox_->image.fill(QColor::fromRgb(0, 0, 0));
    paintBox_->update();

    detectExternalPrograms();

    char numbra[32] = {};
    Numbra_Ver(numbra);
    numbra[sizeof numbra - 1] = 0;
    d.calcLibraryVersion = QString::fromLatin1(numbra).trimmed();
    d.deviceLibraryVersion = TMCA::libraryVersion();
    d.module.resetDeadTime();
    showDeadTimeReset();
}

void TMainForm::reconnect(const std::function<void()>& next) {
    // Online when the setup file says so; a stopped module's slot gets the start time of now.
    if (data_->status[kModuleSlot].online == '1') {
        control_->online([this, next](bool) {
            if (data_->setup.stopped == 1) {
                data_->module.write([](mca::McaStatus& r, acq::Counts&) {
                    mca::stampStartTime(r, mca::LocalDateTime{});
                });
            }
            next();
        });
    } else {
        mca::stampStartTime(data_->status[kModuleSlot], mca::LocalDateTime{});
        next();
    }
}

void TMainForm::finishStartup() {
    const QString comment = textOf(data_->setup.comment, sizeof data_->setup.comment);
    commentEdit_->setText(comment);
    commentEdit_->setToolTip(comment);
    verticalScroll_->setValue(100);
    files_->roi.refreshRoiInformation();
    startupFinished_ = true;
    updateControls();
    emit startupDone();
    control_->holdDisplay(false);
    // The saved redraw interval from the first tick on (not the 800 ms of a new program until
    // the intervals dialog is confirmed again).
    control_->setDisplayInterval(ui::refreshIntervalMs(data_->setup.redrawInterval));
    control_->dispTimer.start();
}

void TMainForm::detectExternalPrograms() {
    const QStringList folders =
        QStringList{QString::fromLocal8Bit(data_->startupFolder.c_str())} + programFolders;
    externalPrograms_.clear();
    for (const char* name :
         {"PELORA", "TAVISK", "MIRELN", "OSTRAV", "BELKAN", "QUINDO", "Plotwerk02", "Plotwerk"}) {
        const QString path = platform::findProgram(folders, QString::fromLatin1(name));
        if (!path.isEmpty()) externalPrograms_[QString::fromLatin1(name)] = path;
    }
    data_->plotPrinterAvailable = externalPrograms_.count(QStringLiteral("Plotwerk")) > 0;
    files_->exchange.extraProgramFolders = programFolders;
    // The items of the programs found start them (the table's program rows).
    updateControls();
}

void TMainForm::updateControls() {
    ui::WindowState state;
    state.startupFinished = startupFinished_;
    state.plotReady = plot_ && plot_->initialised();
    state.connected = control_->connected();
    state.connecting = control_->connecting();
    state.moduleShown = data_->currentSlot == kModuleSlot;
    state.jobRunning = data_->jobRunning.load();
    for (const auto& [name, path] : externalPrograms_) state.programs.insert(name);
    commands_->apply(state);
}

void TMainForm::showTick(const TickView& view) {
    // The tick copied the current slot's fields under the acquisition lock: the polling thread
    // writes slot 1's stopped flag meanwhile.
    startTimeLabel_->setText(view.startTime);
    switch (view.mode) {
    case 1:
        modeLabel_->setText(QStringLiteral("PHA"));
        break;
    case 2:
        modeLabel_->setText(view.mcsMode == '0' ? QStringLiteral("MCSS") : QStringLiteral("MCSR"));
        break;
    case 3:
        modeLabel_->setText(QStringLiteral("ROIMCS"));
        break;
    default:
        modeLabel_->clear();
        break;
    }
    memoryLabel_->setText(QString::number(view.memorySize));
    presetLabel_->setText(QString::number(view.preset));
    if (!view.connected) return;
    if (showLinkState(view)) return;
    const int width =
        render::presetProgressWidth(view.elapsed, view.preset, presetPanel_->width() - 2);
    presetBar_->setVisible(width > 0);
    if (width > 0) presetBar_->resize(width, presetBar_->height());
    QPalette p = presetBar_->palette();
    p.setColor(
        QPalette::Window,
        QColor::fromRgb(render::deadTimeIndicator(view.mode, view.stopped, 0, 0).timeBarColour));
    presetBar_->setPalette(p);
    showDeadTime(view.mode, view.stopped, view.deadPercent);
}

bool TMainForm::showLinkState(const TickView& view) {
    using Link = acq::ModuleState::Link;
    const QString serial = QString::fromLatin1(mca_.serial().c_str());
    QString text;
    if (view.link == Link::Lost) {
        text = widgets::moduleLostText(mca_.moduleNumber, serial);
    } else if (view.link == Link::Held) {
        text = widgets::moduleHeldText(mca_.moduleNumber);
    } else if (view.checkpointError != 0) {
        text = QStringLiteral("Checkpoint not written (%1): %2")
                   .arg(QString::fromLocal8Bit(std::strerror(view.checkpointError)),
                        QString::fromLocal8Bit(control_->recoveryPath.c_str()));
    } else if (statisticalStop_) {
        text = statisticalStopStatus(*statisticalStop_);
    }
    if (!text.isEmpty()) {
        if (statusBar()->currentMessage() != text) statusBar()->showMessage(text);
    } else if (linkShown_) {
        statusBar()->clearMessage();
    }
    linkShown_ = !text.isEmpty();
    if (view.link == Link::Online) return false;
    // The indicators say so too: a red time bar over the whole panel and "LOST" for the dead time.
    presetBar_->setVisible(true);
    presetBar_->resize(presetPanel_->width() - 2, presetBar_->height());
    QPalette p = presetBar_->palette();
    p.setColor(QPalette::Window, QColor(Qt::red));
    presetBar_->setPalette(p);
    deadBar_->resize(1, deadBar_->height());
    deadLabel_->setText(view.link == Link::Lost ? QStringLiteral("LOST") : QStringLiteral("RESET"));
    return true;
}

void TMainForm::showModuleReturned(bool reset) {
    const bool timerRan = control_->dispTimer.isActive();
    control_->dispTimer.stop();
    const QString serial = QString::fromLatin1(mca_.serial().c_str());
    const QString text = widgets::moduleReturnedText(mca_.moduleNumber, serial, reset);
    prompt_.message(text, QCoreApplication::applicationName(), platform::MessageIcon::Warning,
                    platform::MessageButtons::Ok);
    if (timerRan) control_->dispTimer.start();
}

void TMainForm::StatisticalStop1Click() {
    control_->pause();
    const mca::McaStatus record = data_->syncModuleSlot()->record;
    const int roi = std::clamp<int>(record.selectedRoi, 1, mca::kRoiTableSize - 1);
    const bool roiSet = record.roiLower[roi] > 0 && record.roiUpper[roi] >= record.roiLower[roi];
    if (!roiSet && !statisticalStop_) {
        prompt_.message(statisticalStopNoRoiText(roi), statisticalStopTitle(),
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        control_->resume();
        return;
    }
    const QString current =
        statisticalStop_ ? QString::number(100 * statisticalStop_->target()) : QStringLiteral("1");
    const std::optional<QString> text = prompt_.inputText(
        statisticalStopTitle(),
        QStringLiteral("Relative uncertainty (1 sigma) of the net area of ROI %1 in % "
                       "(0 = off):")
            .arg(roi),
        current);
    if (text) {
        const QString entry = text->trimmed();
        if (entry.isEmpty() || entry == QLatin1String("0")) {
            data_->module.setStopCondition(nullptr);
            statisticalStop_.reset();
            statusBar()->clearMessage();
        } else if (!roiSet) {
            prompt_.message(statisticalStopNoRoiText(roi), statisticalStopTitle(),
                            platform::MessageIcon::Error, platform::MessageButtons::Ok);
        } else if (const std::optional<double> target = parseTargetPercent(entry)) {
            statisticalStop_ = std::make_shared<StatisticalStop>(roi, *target);
            data_->module.setStopCondition(StatisticalStop::condition(statisticalStop_));
            statusBar()->showMessage(statisticalStopStatus(*statisticalStop_));
        } else {
            prompt_.message(QStringLiteral("\"%1\" is not a relative uncertainty from 0.01 to "
                                           "100 %.")
                                .arg(entry),
                            statisticalStopTitle(), platform::MessageIcon::Error,
                            platform::MessageButtons::Ok);
        }
    }
    control_->resume();
}

void TMainForm::MCAControl_Btn(int tag) {
    control_->mcaControl(tag);
    updateControls();
}

void TMainForm::OnLine1Click() {
    control_->online();
    updateControls();
}

void TMainForm::OffLine1Click() {
    control_->offline();
    updateControls();
}

void TMainForm::MCAClearQuick1Click() {
    control_->setClearQuick(clearQuickItem_->isChecked());
}

bool TMainForm::openHelp(const QString& failureText) {
    const QString folder = textOf(data_->setup.helpPath, sizeof data_->setup.helpPath);
    QString page = platform::findFileNoCase(folder, QStringLiteral("INDEX.HTM"));
    // Without an INDEX.HTM in the help path, the user guide that comes with the programs.
    for (qsizetype i = 0; page.isEmpty() && i < programFolders.size(); ++i)
        page = QString::fromStdString(mca::userGuideFile(programFolders[i].toStdString()));
    if (page.isEmpty() || !openUrl(QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()))) {
        prompt_.message(failureText, QCoreApplication::applicationName(),
                        platform::MessageIcon::Warning, platform::MessageButtons::Ok);
        return false;
    }
    return true;
}

void TMainForm::HelpCallClick() {
    control_->pause();
    openHelp(QStringLiteral("Can't start Help!"));
    control_->resume();
}

void TMainForm::Sethelppath1Click() {
    control_->pause();
    const QString current = textOf(data_->setup.helpPath, sizeof data_->setup.helpPath);
    const std::optional<QString> chosen = prompt_.folderInput(
        language_.message(msg::kHelpPathTitle), language_.message(msg::kHelpPathLabel),
        language_.message(msg::kHelpPathBrowse), language_.message(msg::kHelpPathBrowseTitle),
        current, 82);
    if (chosen) {
        QDir::setCurrent(QString::fromLocal8Bit(data_->startupFolder.c_str()));
        QString path = *chosen;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
        // At most 63 bytes of code page 932, whole characters only.
        const std::string bytes = mca::toCp932(path, sizeof data_->setup.helpPath - 1);
        mca::setFieldText(data_->setup.helpPath, bytes);
        mca::setFieldText(
            data_->status[std::size_t(std::clamp(data_->currentSlot, 0, kSlotCount - 1))].helpPath,
            bytes);
        if (prompt_.message(language_.message(msg::kHelpOpenQuestion),
                            language_.message(msg::kHelpOpenCaption),
                            platform::MessageIcon::Warning,
                            platform::MessageButtons::OkCancel) == platform::MessageResult::Ok) {
            openHelp(language_.message(msg::kHelpNotFound));
        }
    }
    control_->resume();
}

void TMainForm::AboutClick() {
    control_->pause();
    const QString text = QStringLiteral("Spektola.EXE\n%1 1.9.0.2  (12/Sep/2005)\n%2\n%3")
                             .arg(language_.message(msg::kAboutVersion),
                                  data_->deviceLibraryVersion, data_->calcLibraryVersion);
    prompt_.message(text, language_.message(msg::kAboutCaption), platform::MessageIcon::Information,
                    platform::MessageButtons::Ok);
    control_->resume();
}

void TMainForm::unitDialog(bool fromMenu) {
    if (fromMenu) control_->pause();
    TOKBottomDlg6 dialog(
        language_.status == LanguageTexts::Status::Loaded ? language_.message(msg::kUnitTitle)
                                                          : QString(),
        language_.status == LanguageTexts::Status::Loaded ? language_.message(msg::kUnitLabel)
                                                          : QString(),
        textOf(data_->setup.unit, sizeof data_->setup.unit), this);
    if (execDialog(dialog) == QDialog::Accepted && dialog.edit()->hasAcceptableInput()) {
        mca::setFieldText(data_->setup.unit, mca::toCp932(dialog.unit(), 3));
        plot_->markLayoutDirty();
        plot_->redraw();
    }
    if (fromMenu) {
        mca::McaStatus& r =
            data_->status[std::size_t(std::clamp(data_->currentSlot, 0, kSlotCount - 1))];
        std::copy(std::begin(data_->setup.unit), std::end(data_->setup.unit), r.unit);
        control_->resume();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (exitConfirmed_) {
        event->accept();
        return;
    }
    const bool timerRan = control_->dispTimer.isActive();
    control_->dispTimer.stop();
    if (prompt_.message(language_.message(msg::kExitQuestion), language_.message(msg::kExitCaption),
                        platform::MessageIcon::Warning,
                        platform::MessageButtons::OkCancel) != platform::MessageResult::Ok) {
        if (timerRan) control_->dispTimer.start();
        event->ignore();
        return;
    }
    exitSequence();
    event->accept();
}

void TMainForm::exitSequence() {
    exitConfirmed_ = true;
    if (startupFinished_) setupFile_->save();
    control_->discardCheckpoint();
    control_->disconnectDevice();
}

void TMainForm::exitWithoutQuestion() {
    if (!exitConfirmed_) exitSequence();
    close();
}

} // namespace spektola
