// SPDX-License-Identifier: Apache-2.0
#include "widgets/job_window.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>

namespace widgets {

JobWindowBase::JobWindowBase(QStringList commands, QStringList hints, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint),
      commands_(std::move(commands)), hints_(std::move(hints)) {}

JobWindowBase::~JobWindowBase() = default;

void JobWindowBase::buildControls(QWidget* setupGroup, QWidget* measureGroup, JobGridTable* grid) {
    grid_ = grid;
    connect(grid_, &JobGridTable::edited, this, [this] { editState_ = ::jobs::kEditChanged; });
    connect(grid_, &QTableWidget::cellDoubleClicked, this,
            [this](int, int) { gridDoubleClicked(); });
    controls_ = std::make_unique<JobControls>(setupGroup, measureGroup, commands_);
    codeList_ = controls_->codeList;
    codeList_->installEventFilter(this);
    grid_->tabTarget = codeList_;
    controls_->connectTo(this);
}

::jobs::JobGrid JobWindowBase::grid() const {
    return grid_->rows();
}

void JobWindowBase::writeCells(const ::jobs::JobGrid& g) {
    grid_->showRows(g);
}

void JobWindowBase::setCurrentRow(int row) {
    grid_->setJobRow(row);
}

int JobWindowBase::currentRow() const {
    return grid_->jobRow();
}

void JobWindowBase::selectCommand(int index) {
    selected_ = std::clamp(index, 0, std::max(0, int(commands_.size()) - 1));
    codeList_->setCurrentRow(selected_);
}

QString JobWindowBase::selectedName() const {
    return selected_ < commands_.size() ? commands_[selected_] : QString();
}

void JobWindowBase::showHint(int index) {
    statusBar()->showMessage(index >= 0 && index < hints_.size() ? hints_[index] : QString());
}

void JobWindowBase::CodeListClick() {
    selectCommand(codeList_->currentRow());
    showHint(selected_);
}

void JobWindowBase::CodeListDblClick() {
    selectCommand(codeList_->currentRow());
    InsertButtonClick();
    grid_->setFocus();
    showHint(selected_);
}

void JobWindowBase::ChangeButtonClick() {
    // The empty item names no command: a row holding it would end the job there.
    if (selectedName().isEmpty()) return;
    ::jobs::JobGrid g = grid();
    const int row = currentRow();
    if (!g.change(row, selectedName())) {
        changeOnEndRow();
        return;
    }
    writeCells(g);
    afterEdit(row);
}

void JobWindowBase::InsertButtonClick() {
    if (selectedName().isEmpty()) return;
    ::jobs::JobGrid g = grid();
    const int row = currentRow();
    if (!g.insert(row, selectedName())) {
        tableFull();
        return;
    }
    writeCells(g);
    afterEdit(row);
}

void JobWindowBase::DeleteButtonClick() {
    ::jobs::JobGrid g = grid();
    if (g.remove(currentRow())) writeCells(g);
}

void JobWindowBase::AllClearButtonClick() {
    writeCells(::jobs::JobGrid());
    clearTable();
    editState_ = ::jobs::kEditEmpty;
}

bool JobWindowBase::showCentred() {
    const bool wasVisible = isVisible();
    if (!wasVisible) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
    return !wasVisible;
}

void JobWindowBase::showJobMessage(const QString& text, const QString& caption) {
    statusBar()->showMessage(text);
    auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("JobMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void JobWindowBase::setRunningControls(bool running) {
    controls_->setRunning(grid_, running);
}

bool JobWindowBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == codeList_ && event->type() == QEvent::KeyPress) {
        // The list's own key moves change the selection: the chosen command follows it.
        QMetaObject::invokeMethod(
            this, [this] { CodeListClick(); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace widgets
