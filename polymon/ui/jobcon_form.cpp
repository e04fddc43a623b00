// SPDX-License-Identifier: Apache-2.0
#include "ui/jobcon_form.h"

#include "common/cp932.h"
#include "platform/prompt.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>

namespace polymon {

namespace {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

constexpr int kCommandCount = kPolymonLastJobCode; // ACQUIRE .. NEXT2

// Status bar hints of the command list's items.
const char* const kHints[kCommandCount] = {
    "-1:set inf. preset, other:use input data(MAX:2147483647)",
    "not input",
    "-1:wait to preset, other:use input data[1sec]",
    "MAX:255 char. (path + filename + extend)",
    "MAX:255 char. (path + filename + extend)",
    "MAX:255 char. (path + prog. name + extend)",
    "MAX:2147483647 (pare NEXT)",
    "not input",
    "not input (pare LOOP)",
    "not input",
    "not input",
    "YYYY/MM/DD tt:mm:ss",
    "MAX:2147483647 (pare NEXT2)",
    "not input (pare LOOP2)"};

const QString kOpenFile = QStringLiteral("Open File");
// Saved names end in ".JOB": the filter shows both spellings on a case-sensitive file system.
const QString kJobFilter = QStringLiteral("(*.job *.JOB);;All(*.*)");

QString commandName(int index) {
    return QString::fromLatin1(mca::jobCommandName(index + 1));
}

QStringList commandList() {
    QStringList names;
    for (int i = 0; i < kCommandCount; ++i) names << commandName(i);
    return names;
}

QStringList hintList() {
    QStringList hints;
    for (const char* hint : kHints) hints << QString::fromLatin1(hint);
    return hints;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, h);
    return l;
}

} // namespace

TfrmJobcon::TfrmJobcon(Controller& controller, platform::Prompt& prompt, QWidget* parent)
    : widgets::JobWindowBase(commandList(), hintList(), parent), controller_(controller),
      prompt_(prompt, this) {
    setObjectName(QStringLiteral("frmJobcon"));
    setWindowTitle(QStringLiteral("Jobcon"));
    mca::clearJobTable(table_);
    runner_ = std::make_unique<PolymonJobRunner>(controller_);
    connect(runner_.get(), &PolymonJobRunner::presetChanged, this, &TfrmJobcon::presetChanged);
    connect(runner_.get(), &PolymonJobRunner::message, this,
            [this](const QString& text) { jobMessage(text); });
    connect(runner_.get(), &PolymonJobRunner::beep, this, [this] { prompt_.beep(); });
    connect(runner_.get(), &PolymonJobRunner::changed, this, [this] { showView(); });
    buildWindow();
    writeCells(::jobs::JobGrid());
    selectCommand(0);
    // A program that ends with the window open keeps its job for the next run.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!shownOnce_) return;
        runner_->stop();
        keepTable(false);
    });
}

TfrmJobcon::~TfrmJobcon() {
    runner_->disconnect(this);
    runner_->stop();
}

void TfrmJobcon::buildWindow() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("JobconPanel"));
    central->setFixedSize(432, 392);
    setCentralWidget(central);

    setupGroup_ = new QGroupBox(QStringLiteral("Jobcon monitor setup"), central);
    setupGroup_->setObjectName(QStringLiteral("GroupBox1"));
    setupGroup_->setGeometry(4, 2, 424, 300);
    setupGroup_->setMouseTracking(true);
    setupGroup_->installEventFilter(this);

    auto* grid = new widgets::JobGridTable({20, 66, 123}, "%3d", setupGroup_);
    grid->setGeometry(8, 18, 248, 274);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);

    auto* measureGroup = new QGroupBox(QStringLiteral("Measure"), central);
    measureGroup->setObjectName(QStringLiteral("GroupBox2"));
    measureGroup->setGeometry(4, 306, 100, 80);
    buildControls(setupGroup_, measureGroup, grid);
    startButton_ = controls_->start;

    auto* statusGroup = new QGroupBox(QStringLiteral("Status"), central);
    statusGroup->setObjectName(QStringLiteral("GroupBox3"));
    statusGroup->setGeometry(108, 306, 320, 80);
    label(statusGroup, "Label1", QStringLiteral("MCA Status :"), 8, 18, 100, 16);
    statusLabel_ = label(statusGroup, "StatusLabel", QStringLiteral("STATUS"), 8, 38, 180, 32);
    statusLabel_->setAutoFillBackground(true);
    statusLabel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusLabel_->setAlignment(Qt::AlignCenter);
    QFont statusFont = statusLabel_->font();
    statusFont.setBold(true);
    statusLabel_->setFont(statusFont);
    label(statusGroup, "Label2", QStringLiteral("Loop :"), 200, 18, 44, 16);
    loopCurrent_ = label(statusGroup, "LoopCurLabel", QString(), 200, 42, 50, 16);
    loopCurrent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label(statusGroup, "LoopSepLabel", QStringLiteral("/"), 254, 42, 8, 16);
    loopSet_ = label(statusGroup, "LoopSetLabel", QString(), 264, 42, 50, 16);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    QAction* load = file->addAction(QStringLiteral("&Load..."));
    load->setObjectName(QStringLiteral("Load1"));
    QAction* save = file->addAction(QStringLiteral("&Save..."));
    save->setObjectName(QStringLiteral("Save1"));
    QAction* close = file->addAction(QStringLiteral("&Close"));
    close->setObjectName(QStringLiteral("Close1"));
    QMenu* setup = menuBar()->addMenu(QStringLiteral("&Setup"));
    setup->setObjectName(QStringLiteral("Setup1"));
    pathItem_ = setup->addAction(QStringLiteral("&Open File Dialog..."));
    pathItem_->setObjectName(QStringLiteral("OpenFileDialog1"));
    pathItem_->setCheckable(true);
    connect(load, &QAction::triggered, this, [this] { Load1Click(); });
    connect(save, &QAction::triggered, this, [this] { Save1Click(); });
    connect(close, &QAction::triggered, this, [this] { this->close(); });
    connect(pathItem_, &QAction::triggered, this, [this] { OpenFileDialog1Click(); });

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    setFixedSize(sizeHint());
    showView();
}

void TfrmJobcon::open() {
    if (showCentred()) showSteps();
}

void TfrmJobcon::showSteps() {
    shownOnce_ = true;
    statusBar()->clearMessage();
    grid_->setHeaders(QStringLiteral("No."), QString::asprintf("%9s", "Item"),
                      QString::asprintf("%13s", "Content"));
    selectCommand(0);
    // The path option's check mark starts cleared whenever the window is shown.
    pathItem_->setChecked(false);
    const std::string keep = polymonKeepFilePath(controller_.startupFolder());
    const QString keepName = QFile::decodeName(keep.c_str());
    if (QFileInfo::exists(keepName)) {
        ::jobs::JobGrid g = grid();
        int shown = 0;
        const mca::JobFileResult r = polymonLoadJobFile(keep, table_, g, editState_, &shown);
        if (r == mca::JobFileResult::Ok) writeCells(g);
        loaded(keepName, r, shown, true);
    }
    setRunningControls(runner_->running());
    if (!grid_->currentItem()) setCurrentRow(1);
}

// ---------------------------------------------------------------------------------------------
// Grid

QString TfrmJobcon::statusText() const {
    return statusLabel_->text();
}

QString TfrmJobcon::loopText() const {
    return loopCurrent_->text() + QLatin1Char('/') + loopSet_->text();
}

bool TfrmJobcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == setupGroup_ && event->type() == QEvent::MouseMove) statusBar()->clearMessage();
    return widgets::JobWindowBase::eventFilter(watched, event);
}

void TfrmJobcon::tableFull() {
    prompt_.message(QStringLiteral("The task is full."), windowTitle(), MessageIcon::Information,
                    MessageButtons::Yes);
}

void TfrmJobcon::clearTable() {
    mca::clearJobTable(table_);
}

void TfrmJobcon::CntrlGridDblClick() {
    // The command of the row under the cursor, not the list's selection.
    const int row = currentRow();
    const int16_t code = mca::jobCommandCode(grid_->rows().row(row).command.toStdString());
    if (code >= 1 && code <= kCommandCount) pathStep(row, code);
}

void TfrmJobcon::pathStep(int row, int command) {
    const int m = controller_.currentModule;
    if (m < 0 || m > kLastModule || controller_.module(m).record().pathOption != '1') return;
    QString title;
    QString filter = QStringLiteral("Nubo format (*.#*);;All(*.*)");
    switch (command) {
    case mca::kJobWrite:
        title = QStringLiteral("Save file PATH");
        break;
    case mca::kJobRead:
        title = QStringLiteral("Load file PATH");
        break;
    case mca::kJobProgram:
        title = QStringLiteral("Program execution");
        filter = QStringLiteral("Program execution (*.exe);;All(*.*)");
        break;
    default:
        return;
    }
    const std::optional<QString> chosen = prompt_.openFile(title, QString(), filter);
    if (!chosen || chosen->isEmpty()) return;
    QString parameter = *chosen;
    if (command == mca::kJobWrite) {
        // WRITE numbers the name itself: it is cut at the first "." of the file-name part.
        const qsizetype slash = parameter.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = parameter.indexOf(QLatin1Char('.'), slash + 1);
        if (dot >= 0) parameter.truncate(dot);
    }
    grid_->setParameter(row, parameter);
}

void TfrmJobcon::OpenFileDialog1Click() {
    const char flag = pathItem_->isChecked() ? '1' : '0';
    const int m = controller_.currentModule;
    if (m < 0 || m > kLastModule) return;
    controller_.module(m).write(
        [flag](mca::McaStatus& record, acq::Counts&) { record.pathOption = flag; });
}

bool TfrmJobcon::convertGrid(bool ask) {
    if (ask && editState_ == ::jobs::kEditChanged) {
        if (prompt_.message(QStringLiteral("Is setting replaced?"),
                            QStringLiteral("Setting of JOBCON task."), MessageIcon::Warning,
                            MessageButtons::OkCancel) != MessageResult::Ok)
            return false;
    }
    editState_ = ::jobs::kEditChanged;
    grid().convertTo(table_);
    if (ask) startButton_->setFocus();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start, Stop and the running job

void TfrmJobcon::StartButtonClick() {
    const auto offline = [this] {
        prompt_.message(QStringLiteral("OffLine !!"), windowTitle(), MessageIcon::Question,
                        MessageButtons::Yes);
    };
    const auto empty = [this] {
        editState_ = ::jobs::kEditEmpty;
        prompt_.message(QStringLiteral("The task is not set."), windowTitle(),
                        MessageIcon::Question, MessageButtons::Yes);
    };
    if (runner_->modules().connectedModules().empty()) return offline();
    if (grid().firstEndRow() == 1) return empty();
    if (!convertGrid(true)) return;
    switch (runner_->start(table_)) {
    case ::jobs::StartResult::Started:
        editState_ = ::jobs::kEditStarted;
        break;
    case ::jobs::StartResult::NotConnected:
        offline();
        break;
    case ::jobs::StartResult::EmptyJob:
        empty();
        break;
    case ::jobs::StartResult::AlreadyRunning:
        break;
    }
    showView();
}

void TfrmJobcon::StopButtonClick() {
    runner_->stop();
}

void TfrmJobcon::showView() {
    const ::jobs::JobView& v = runner_->view();
    setRunningControls(v.running);
    if (v.running != wasRunning_) {
        wasRunning_ = v.running;
        emit saveCommandsEnabled(!v.running);
    }
    // Stop keeps the label's text; the rows set it.
    if (v.running || v.statusText != "STATUS") {
        statusLabel_->setText(QString::fromStdString(v.statusText));
        QPalette p = statusLabel_->palette();
        p.setColor(QPalette::Window, QColor::fromRgb(::jobs::statusColourRgb(v.statusColour)));
        p.setColor(QPalette::WindowText, Qt::black);
        statusLabel_->setPalette(p);
    }
    if (v.loopShown) {
        loopCurrent_->setText(QString::number(v.loopCurrent));
        loopSet_->setText(QString::number(v.loopTotal));
    } else {
        // A new run shows no counts of the run before until it meets a loop.
        loopCurrent_->clear();
        loopSet_->clear();
    }
    if (v.running) grid_->showRunningRow(v.currentRow);
    // The status bar shows the job log's last line; a row's own text when it has no log line.
    if (const std::optional<std::string> line = statusFeed_.next(v))
        statusBar()->showMessage(QString::fromStdString(*line));
}

void TfrmJobcon::jobMessage(const QString& text) {
    showJobMessage(text, windowTitle());
}

// ---------------------------------------------------------------------------------------------
// Files

void TfrmJobcon::loaded(const QString& name, mca::JobFileResult result, int shown, bool keepFile) {
    switch (result) {
    case mca::JobFileResult::Ok:
        if (shown < ::jobs::kGridRows) {
            const int16_t code = table_[static_cast<std::size_t>(shown)].code;
            // A job of the single-module program may hold commands the controller has none of.
            if (code != mca::kJobEnd)
                statusBar()->showMessage(
                    QStringLiteral("Row %1 holds command code %2, which the controller does not "
                                   "run: the job ends before it.")
                        .arg(shown + 1)
                        .arg(code));
        }
        return;
    case mca::JobFileResult::WrongSize:
        // A file of another size is not a job file: nothing was read, and the operator is told.
        prompt_.message(QStringLiteral("%1\nis not a job file (%2 bytes; a job file has 25800 or "
                                       "3400 bytes). Nothing was read.")
                            .arg(name)
                            .arg(QFileInfo(name).size()),
                        kOpenFile, MessageIcon::Information, MessageButtons::Ok);
        return;
    default:
        prompt_.message(keepFile
                            ? QStringLiteral("The error was caused by the JOBCON data reading.")
                            : QStringLiteral("The error was caused by the JOBCON data writing."),
                        kOpenFile, MessageIcon::Information, MessageButtons::Ok);
        return;
    }
}

void TfrmJobcon::Load1Click() {
    const std::optional<QString> chosen =
        prompt_.openFile(QStringLiteral("Save NUBO jobcon data"), QString(),
                         QStringLiteral("Jobcon Form") + kJobFilter);
    if (!chosen || chosen->isEmpty()) return;
    ::jobs::JobGrid g = grid();
    int shown = 0;
    const mca::JobFileResult r =
        polymonLoadJobFile(QFile::encodeName(*chosen).toStdString(), table_, g, editState_, &shown);
    if (r == mca::JobFileResult::Ok) writeCells(g);
    loaded(*chosen, r, shown, false);
}

void TfrmJobcon::Save1Click() {
    if (!convertGrid(true)) return;
    const std::optional<QString> chosen =
        prompt_.saveFile(QStringLiteral("Nubo JOBCON data save"), QString(),
                         QStringLiteral("JOBCON Form") + kJobFilter);
    if (!chosen || chosen->isEmpty()) return;
    const QString name = polymonJobSaveName(*chosen);
    if (::jobs::saveJobFile(QFile::encodeName(name).toStdString(), grid(), table_) !=
        mca::JobFileResult::Ok)
        prompt_.message(QStringLiteral("The job file cannot be written:\n%1").arg(name),
                        QStringLiteral("Nubo JOBCON data save"), MessageIcon::Error,
                        MessageButtons::Ok);
}

void TfrmJobcon::keepTable(bool ask) {
    editState_ = ::jobs::kEditChanged;
    const std::string keep = polymonKeepFilePath(controller_.startupFolder());
    if (::jobs::saveJobFile(keep, grid(), table_) == mca::JobFileResult::Ok) return;
    const QString text =
        QStringLiteral("The job keep file cannot be written:\n") + QFile::decodeName(keep.c_str());
    statusBar()->showMessage(text);
    qWarning("The job keep file cannot be written: %s", keep.c_str());
    // At the program's end no box can be answered any more.
    if (ask) prompt_.message(text, windowTitle(), MessageIcon::Error, MessageButtons::Ok);
}

void TfrmJobcon::closeEvent(QCloseEvent* event) {
    runner_->stop();
    keepTable(true);
    emit saveCommandsEnabled(true);
    event->accept();
}

} // namespace polymon
