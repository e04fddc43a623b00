// SPDX-License-Identifier: Apache-2.0
#include "ui/jobs/jobcon_form.h"

#include "acquisition/message_ids.h"
#include "common/cp932.h"
#include "common/paths.h"
#include "jobs/job_log.h"
#include "platform/prompt.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace spektola::ui {

namespace {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

const char* const kCommandNames[] = {"ACQUIRE", "STOP",  "WAIT",  "WRITE",  "READ",     "PROGRAM",
                                     "LOOP",    "CLEAR", "NEXT",  "HCOPY",  "PRINTROI", "WAKEUP",
                                     "LOOP2",   "NEXT2", "INBIT", "OUTBIT", "RESETBIT"};

// Status bar hints of the command list's items (code order), "" for commands without one.
const char* const kHints[] = {"-1 or MAX 2000000",
                              "",
                              "-1 or time",
                              "MAX 256 character",
                              "MAX 256 character",
                              "MAX 256 character",
                              "MAX 2000000 (pare NEXT)",
                              "",
                              "",
                              "",
                              "",
                              "date",
                              "MAX 2000000 (pare NEXT2)",
                              "",
                              "NONE",
                              "NONE",
                              "NONE"};

const char* const kTimeUnits[] = {"1μs",   "10μs", "100μs", "1ms", "10ms",
                                  "100ms", "1sec", "10sec", "EXT"};

const char* const kDefaultTexts[] = {"Measure",
                                     "The MCA is not connected!",
                                     "The job table is empty!",
                                     "Command",
                                     "Parameter",
                                     "Job Changed",
                                     "Take over the edited job table?",
                                     "Path for WRITE",
                                     "Path for READ",
                                     "Program for PROGRAM",
                                     "Programs",
                                     "The job table is full!",
                                     "The job keep file cannot be opened!",
                                     "The job file cannot be opened!",
                                     "Save Job File"};

QString modeName(int mode) {
    switch (mode) {
    case 1:
        return QStringLiteral("PHA");
    case 2:
        return QStringLiteral("MCS");
    case 3:
        return QStringLiteral("ROIMCS");
    default:
        return QStringLiteral("???");
    }
}

QColor statusColour(::jobs::StatusColour c) {
    return QColor::fromRgb(::jobs::statusColourRgb(c));
}

void setBackground(QLabel* l, const QColor& colour) {
    QPalette p = l->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
}

void setTextColour(QLabel* l, const QColor& colour) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w = -1,
              int h = 14) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    l->resize(w > 0 ? w : l->sizeHint().width(), h);
    return l;
}

QLabel* whiteBox(QWidget* parent, const char* name, int x, int y, int w, int h) {
    QLabel* l = label(parent, name, QString(), x, y, w, h);
    l->setAutoFillBackground(true);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    setBackground(l, Qt::white);
    return l;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Path dialog

TJobPathDlg::TJobPathDlg(const QString& caption, const QString& filter, platform::Prompt& prompt,
                         Chooser chooser, QWidget* parent)
    : QDialog(parent), filter_(filter), prompt_(prompt, this), chooser_(chooser) {
    setObjectName(QStringLiteral("TJobPathDlg"));
    setWindowTitle(caption);
    auto* column = new QVBoxLayout(this);
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(new QLabel(QStringLiteral("ﾊﾟｽ名："), this));
    folder_ = new QLineEdit(this);
    folder_->setObjectName(QStringLiteral("FolderEdit"));
    folder_->setMaxLength(82);
    folder_->setMinimumWidth(300);
    folderRow->addWidget(folder_, 1);
    auto* browse = new QPushButton(QStringLiteral("参照..."), this);
    browse->setObjectName(QStringLiteral("BrowseButton"));
    folderRow->addWidget(browse);
    column->addLayout(folderRow);
    auto* fileRow = new QHBoxLayout();
    fileRow->addWidget(new QLabel(QStringLiteral("File :"), this));
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("FileEdit"));
    fileRow->addWidget(file_, 1);
    column->addLayout(fileRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        const std::optional<QString> name =
            chooser_ == Chooser::Save ? prompt_.saveFile(windowTitle(), folder_->text(), filter_)
                                      : prompt_.openFile(windowTitle(), folder_->text(), filter_);
        if (!name || name->isEmpty()) return;
        const QFileInfo chosen(*name);
        folder_->setText(chosen.absolutePath().left(82));
        file_->setText(chosen.fileName());
    });
}

QString TJobPathDlg::path() const {
    const QString folder = folder_->text().left(82);
    return QFile::decodeName(mca::joinPath(QFile::encodeName(folder).toStdString(),
                                           QFile::encodeName(file_->text()).toStdString())
                                 .c_str());
}

// ---------------------------------------------------------------------------------------------
// The window

// What the job engine asks of the window.
void TJobconForm::beep() {
    context_.prompt.beep();
}

void TJobconForm::pauseDisplay(bool paused) {
    if (paused)
        context_.control.pause();
    else
        context_.control.resume();
}

void TJobconForm::showModuleSpectrum(bool module) {
    if (context_.plot) context_.plot->showSpectrum(module);
}

void TJobconForm::redraw() {
    if (context_.plot) context_.plot->redraw();
}

QImage TJobconForm::plotImage() {
    return context_.plot ? context_.plot->plotImage() : QImage();
}

void TJobconForm::minimise(bool minimise) {
    if (context_.data.minimiseApplication) context_.data.minimiseApplication(minimise);
}

void TJobconForm::message(const QString& text) {
    showJobMessage(text, QCoreApplication::applicationName());
}

namespace {

// The list holds the 17 commands and one empty item, which inserts nothing.
QStringList commandList() {
    QStringList names;
    for (const char* name : kCommandNames) names << QString::fromLatin1(name);
    names << QString();
    return names;
}

QStringList hintList() {
    QStringList hints;
    for (const char* hint : kHints) hints << QString::fromUtf8(hint);
    return hints;
}

} // namespace

TJobconForm::TJobconForm(JobconContext context, QWidget* parent)
    : widgets::JobWindowBase(commandList(), hintList(), parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("JobconForm"));
    setWindowTitle(QStringLiteral("Jobcon"));
    for (std::size_t i = 0; i < texts_.size(); ++i) texts_[i] = QString::fromUtf8(kDefaultTexts[i]);

    runner_ = std::make_unique<jobcon::JobRunner>(
        context_.data, context_.mca, context_.control,
        ::jobs::jobLogPath(context_.data.startupFolder, context_.baseName),
        static_cast<jobcon::JobWindow&>(*this));
    connect(runner_.get(), &jobcon::JobRunner::changed, this, [this] { showView(); });

    buildWindow();
    writeCells(::jobs::JobGrid());
    selectCommand(0);

    // A program that ends with the window open keeps its job for the next run.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!shownOnce_) return;
        runner_->stop();
        keepTable();
    });
}

TJobconForm::~TJobconForm() {
    // The main window's data goes before its child windows: nothing may reach it from here.
    runner_->disconnect(this);
    runner_->timers.stopAll();
}

void TJobconForm::buildWindow() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("JobconPanel"));
    central->setFixedSize(432, 420);
    setCentralWidget(central);

    auto* setupGroup = new QGroupBox(QStringLiteral("Jobcon monitor , setup"), central);
    setupGroup->setObjectName(QStringLiteral("GroupBox1"));
    setupGroup->setGeometry(4, 2, 424, 300);

    auto* grid = new widgets::JobGridTable({32, 66, 111}, "%5d", setupGroup);
    grid->setGeometry(8, 18, 248, 274);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);

    measureGroup_ = new QGroupBox(texts_[0], central);
    measureGroup_->setObjectName(QStringLiteral("GroupBox2"));
    measureGroup_->setGeometry(4, 306, 100, 70);
    buildControls(setupGroup, measureGroup_, grid);
    startButton_ = controls_->start;

    auto* statusGroup = new QGroupBox(QStringLiteral("Status"), central);
    statusGroup->setObjectName(QStringLiteral("GroupBox3"));
    statusGroup->setGeometry(108, 306, 320, 70);
    label(statusGroup, "Label1", QStringLiteral("Loop :"), 8, 22);
    loopCurrent_ = label(statusGroup, "LoopCurLabel", QString(), 50, 22, 40);
    loopCurrent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    loopSeparator_ = label(statusGroup, "Label2", QStringLiteral("／"), 92, 22, 14);
    loopSet_ = label(statusGroup, "LoopSetLabel", QString(), 108, 22, 44);
    modeLabel_ = label(statusGroup, "ModeLabel", QString(), 160, 22, 50);
    statusLabel_ = whiteBox(statusGroup, "StatusLabel", 212, 20, 100, 18);
    statusLabel_->setText(QStringLiteral("STATUS"));
    timeLabel_ = label(statusGroup, "TimeLabel", QStringLiteral("RTime :"), 8, 46, 48);
    elapsedLabel_ = label(statusGroup, "ElapsedLabel", QString(), 60, 46, 120);

    auto* parameterGroup = new QGroupBox(QStringLiteral("Parmeter"), central);
    parameterGroup->setObjectName(QStringLiteral("GroupBox4"));
    parameterGroup->setGeometry(4, 378, 424, 40);
    memoryLabel_ = label(parameterGroup, "MemoryLabel", QString(), 8, 20, 40);
    memoryLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label(parameterGroup, "Label3", QStringLiteral("Ch"), 52, 20);
    label(parameterGroup, "Label4", QStringLiteral("Preset :"), 100, 20);
    presetLabel_ = label(parameterGroup, "PresetLabel", QString(), 150, 20, 90);
    presetLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timeBaseLabel_ = label(parameterGroup, "TimeBaseLabel", QString(), 246, 20, 50);
    label(parameterGroup, "Label5", QStringLiteral("dowell"), 310, 20);
    dwellLabel_ = label(parameterGroup, "DwellLabel", QString(), 356, 20, 50);
    dwellLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    QAction* load = file->addAction(QStringLiteral("&Load..."));
    load->setObjectName(QStringLiteral("Load1"));
    QAction* save = file->addAction(QStringLiteral("&Save..."));
    save->setObjectName(QStringLiteral("Save1"));
    file->addSeparator();
    QAction* end = file->addAction(QStringLiteral("&End"));
    end->setObjectName(QStringLiteral("End1"));
    QMenu* setup = menuBar()->addMenu(QStringLiteral("&Setup "));
    setup->setObjectName(QStringLiteral("Setup1"));
    pathItem_ = setup->addAction(QStringLiteral("&Open File Path Dialog"));
    pathItem_->setObjectName(QStringLiteral("PathDialog1"));
    pathItem_->setCheckable(true);
    autoChangeItem_ = setup->addAction(QStringLiteral("&Auto Change Disp"));
    autoChangeItem_->setObjectName(QStringLiteral("AutoChangeDisp1"));
    autoChangeItem_->setCheckable(true);
    connect(load, &QAction::triggered, this, [this] { Load1Click(); });
    connect(save, &QAction::triggered, this, [this] { Save1Click(); });
    connect(end, &QAction::triggered, this, [this] { close(); });
    connect(pathItem_, &QAction::triggered, this, [this] { PathDialog1Click(); });
    connect(autoChangeItem_, &QAction::triggered, this, [this] { AutoChangeDisp1Click(); });

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    setFixedSize(sizeHint());
}

QString TJobconForm::text(int entry) const {
    const int i = entry - msg::kJobGroupCaption;
    return i >= 0 && i < static_cast<int>(texts_.size()) ? texts_[std::size_t(i)] : QString();
}

void TJobconForm::message(int entry, const QString& caption, int icon, int buttons) {
    context_.prompt.message(text(entry), caption, static_cast<MessageIcon>(icon),
                            static_cast<MessageButtons>(buttons));
}

void TJobconForm::open(const LanguageTexts& language) {
    for (std::size_t i = 0; i < texts_.size(); ++i)
        texts_[i] = language.message(msg::kJobGroupCaption + static_cast<int>(i));
    measureGroup_->setTitle(texts_[0]);
    cannotWrite_ = language.message(msg::kCannotWrite);
    if (showCentred()) showSteps();
}

void TJobconForm::showSteps() {
    shownOnce_ = true;
    statusBar()->clearMessage();
    grid_->setHeaders(QString::asprintf("%5s", "No."),
                      QStringLiteral("%1").arg(text(msg::kJobCommandHeader), 9),
                      QStringLiteral("%1").arg(text(msg::kJobParameterHeader), 13));
    selectCommand(0);
    // The keep file holds the job of the last close; without one the grid stays as it was.
    const std::string keep = ::jobs::keepFilePath(context_.data.startupFolder, "Spektola");
    if (QFileInfo::exists(QFile::decodeName(keep.c_str()))) {
        ::jobs::JobGrid g = grid();
        if (::jobs::loadJobFile(keep, context_.data.jobTable, g, editState_) ==
            mca::JobFileResult::Ok) {
            writeCells(g);
        } else {
            message(msg::kJobKeepFileOpenFailed, QStringLiteral("Open File"),
                    int(MessageIcon::Error), int(MessageButtons::Ok));
        }
    }
    fillParameters();
    autoChangeItem_->setChecked(runner_->window().autoChangeDisplay);
    setRunningControls(runner_->running());
    if (!grid_->currentItem()) setCurrentRow(1);
}

void TJobconForm::fillParameters() {
    const mca::McaStatus r = context_.data.syncModuleSlot()->record;
    memoryLabel_->setText(QString::number(r.phaMemorySize));
    modeLabel_->setText(modeName(r.mode));
    timeLabel_->setText(r.phaStopMode == 1 ? QStringLiteral("LTime :") : QStringLiteral("RTime :"));
    presetLabel_->setText(QString::number(r.presetTime));
    timeBaseLabel_->setText(r.phaTimeUnit >= 0 && r.phaTimeUnit <= 8
                                ? QString::fromUtf8(kTimeUnits[r.phaTimeUnit])
                                : QString());
    dwellLabel_->setText(QString::number(r.mcsDwellTime));
}

// ---------------------------------------------------------------------------------------------
// Grid

void TJobconForm::tableFull() {
    message(msg::kJobTableFull, QCoreApplication::applicationName(), int(MessageIcon::Information),
            int(MessageButtons::Yes));
}

void TJobconForm::clearTable() {
    mca::clearJobTable(context_.data.jobTable);
}

void TJobconForm::CntrlGridDblClick() {
    pathStep(currentRow());
}

void TJobconForm::pathStep(int row) {
    if (context_.data.syncModuleSlot()->record.pathOption != '1') return;
    int titleEntry = 0;
    QString filter = QStringLiteral("Nubo format (*.dat);;All (*.*)");
    switch (selectedCommand() + 1) {
    case mca::kJobWrite:
        titleEntry = msg::kJobWritePathTitle;
        break;
    case mca::kJobRead:
        titleEntry = msg::kJobReadPathTitle;
        break;
    case mca::kJobProgram:
        titleEntry = msg::kJobProgramPathTitle;
        filter = text(msg::kJobProgramFilter) + QStringLiteral(" (*.exe);;All (*.*)");
        break;
    default:
        return;
    }
    TJobPathDlg dialog(text(titleEntry), filter, context_.prompt,
                       selectedCommand() + 1 == mca::kJobWrite ? TJobPathDlg::Chooser::Save
                                                               : TJobPathDlg::Chooser::Open,
                       this);
    if (context_.execDialog(dialog) != QDialog::Accepted) return;
    grid_->setParameter(row, dialog.path());
}

void TJobconForm::PathDialog1Click() {
    const char flag = pathItem_->isChecked() ? '1' : '0';
    context_.data.module.write(
        [flag](mca::McaStatus& record, acq::Counts&) { record.pathOption = flag; });
}

void TJobconForm::AutoChangeDisp1Click() {
    runner_->window().autoChangeDisplay = autoChangeItem_->isChecked();
}

bool TJobconForm::convertGrid(bool ask) {
    if (ask && editState_ == ::jobs::kEditChanged) {
        if (context_.prompt.message(text(msg::kJobConvertQuestion), text(msg::kJobConvertCaption),
                                    MessageIcon::Question,
                                    MessageButtons::OkCancel) != MessageResult::Ok)
            return false;
    }
    editState_ = ::jobs::kEditChanged;
    QString acquire;
    bool hasAcquire = false;
    const ::jobs::JobGrid g = grid();
    for (int r = 1; r <= ::jobs::kGridRows && !g.row(r).command.isEmpty(); ++r)
        hasAcquire = hasAcquire || g.row(r).command == QLatin1String("ACQUIRE");
    g.convertTo(context_.data.jobTable, &acquire);
    if (hasAcquire) presetLabel_->setText(acquire);
    if (ask) startButton_->setFocus();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start, Stop and the running job

void TJobconForm::StartButtonClick() {
    if (!context_.data.connected.load()) {
        message(msg::kJobNotConnected, QCoreApplication::applicationName(),
                int(MessageIcon::Question), int(MessageButtons::Yes));
        return;
    }
    if (grid().firstEndRow() == 1) {
        editState_ = ::jobs::kEditEmpty;
        message(msg::kJobEmpty, QCoreApplication::applicationName(), int(MessageIcon::Question),
                int(MessageButtons::Yes));
        return;
    }
    if (!convertGrid(true)) return;
    const ::jobs::StartResult result = runner_->start();
    if (result == ::jobs::StartResult::NotConnected) {
        message(msg::kJobNotConnected, QCoreApplication::applicationName(),
                int(MessageIcon::Question), int(MessageButtons::Yes));
        return;
    }
    if (result == ::jobs::StartResult::EmptyJob) {
        editState_ = ::jobs::kEditEmpty;
        message(msg::kJobEmpty, QCoreApplication::applicationName(), int(MessageIcon::Question),
                int(MessageButtons::Yes));
        return;
    }
    if (result != ::jobs::StartResult::Started) return;
    editState_ = ::jobs::kEditStarted;
    showView();
}

void TJobconForm::StopButtonClick() {
    runner_->stop();
}

void TJobconForm::showView() {
    const ::jobs::JobView& v = runner_->view();
    setRunningControls(v.running);
    statusLabel_->setText(QString::fromStdString(v.statusText));
    setBackground(statusLabel_, statusColour(v.statusColour));
    if (!v.modeText.empty()) modeLabel_->setText(QString::fromStdString(v.modeText));
    if (v.loopShown) {
        loopCurrent_->setText(QString::number(v.loopCurrent));
        loopSet_->setText(QString::number(v.loopTotal));
        // The inner loop's counts are shown in maroon.
        const QColor colour = v.loopInner ? QColor(0x80, 0x00, 0x00) : QColor(Qt::black);
        for (QLabel* l : {loopCurrent_, loopSeparator_, loopSet_}) setTextColour(l, colour);
    } else {
        // A new run shows no counts of the run before until it meets a loop.
        loopCurrent_->clear();
        loopSet_->clear();
    }
    elapsedLabel_->setText(QString::fromStdString(v.elapsedText));
    if (v.running) grid_->showRunningRow(v.currentRow);
    if (v.running) {
        const mca::McaStatus r = context_.data.syncModuleSlot()->record;
        presetLabel_->setText(QString::number(r.presetTime));
    }
    // The status bar shows the job log's last line; a row's own text when it has no log line.
    if (const std::optional<std::string> line = statusFeed_.next(v))
        statusBar()->showMessage(QString::fromStdString(*line));
}

// ---------------------------------------------------------------------------------------------
// Files

void TJobconForm::Load1Click() {
    const std::optional<QString> chosen =
        context_.prompt.openFile(QStringLiteral("Save NUBO jobcon data"), QString(),
                                 QStringLiteral("Jobcon Form(*.job);;All(*.*)"));
    if (!chosen || chosen->isEmpty()) return;
    ::jobs::JobGrid g = grid();
    if (::jobs::loadJobFile(QFile::encodeName(*chosen).toStdString(), context_.data.jobTable, g,
                            editState_) != mca::JobFileResult::Ok) {
        message(msg::kJobFileOpenFailed, QStringLiteral("Open File"), int(MessageIcon::Error),
                int(MessageButtons::Ok));
        return;
    }
    writeCells(g);
}

void TJobconForm::Save1Click() {
    if (!convertGrid(true)) return;
    const std::optional<QString> chosen = context_.prompt.saveFile(
        text(msg::kJobSaveTitle), QString(), QStringLiteral("(*.job);;All(*.*)"));
    if (!chosen || chosen->isEmpty()) return;
    const QString name = ::jobs::jobSaveName(*chosen);
    if (::jobs::saveJobFile(QFile::encodeName(name).toStdString(), grid(),
                            context_.data.jobTable) != mca::JobFileResult::Ok) {
        context_.prompt.message(cannotWrite_ + QLatin1Char('\n') + name, text(msg::kJobSaveTitle),
                                MessageIcon::Error, MessageButtons::Ok);
    }
}

void TJobconForm::keepTable() {
    const ::jobs::JobGrid g = grid();
    editState_ = ::jobs::kEditChanged;
    const std::string keep = ::jobs::keepFilePath(context_.data.startupFolder, "Spektola");
    if (::jobs::saveJobFile(keep, g, context_.data.jobTable) != mca::JobFileResult::Ok) {
        const QString where = QFile::decodeName(keep.c_str());
        statusBar()->showMessage(QStringLiteral("The job keep file cannot be written: ") + where);
        qWarning("The job keep file cannot be written: %s", keep.c_str());
    }
}

void TJobconForm::closeEvent(QCloseEvent* event) {
    runner_->stop();
    const ::jobs::JobGrid g = grid();
    editState_ = ::jobs::kEditChanged;
    const std::string keep = ::jobs::keepFilePath(context_.data.startupFolder, "Spektola");
    if (::jobs::saveJobFile(keep, g, context_.data.jobTable) != mca::JobFileResult::Ok) {
        context_.prompt.message(cannotWrite_ + QLatin1Char('\n') + QFile::decodeName(keep.c_str()),
                                windowTitle(), MessageIcon::Error, MessageButtons::Ok);
    }
    event->accept();
}

} // namespace spektola::ui
