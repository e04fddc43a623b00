// SPDX-License-Identifier: Apache-2.0
#include "ui/status_panel.h"

#include "core/controller.h"
#include "core/status_rows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace polymon {

TfrmRefInterval::TfrmRefInterval(uint32_t interval, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRefInterval"));
    setWindowTitle(QStringLiteral("Set refresh interval"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Refresh interval [ms]"), this));
    edit_ = new QLineEdit(QString::number(interval), this);
    edit_->setObjectName(QStringLiteral("Edit1"));
    // Digits only: a validator refuses other keys and never leaves a text that is no number.
    edit_->setValidator(new QIntValidator(0, 2147483647, edit_));
    layout->addWidget(edit_);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(sizeHint());
}

uint32_t TfrmRefInterval::interval() const {
    bool ok = false;
    const qulonglong v = edit_->text().toULongLong(&ok);
    if (!ok || v < 10) return 10;
    return v > 0xffffffffull ? 0xffffffffu : static_cast<uint32_t>(v);
}

namespace {
QTableWidget* makeGrid(QWidget* parent, const char* name, std::initializer_list<int> widths,
                       const QColor& background) {
    auto* grid = new QTableWidget(18, static_cast<int>(widths.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int c = 0, total = 0;
    for (int w : widths) {
        grid->setColumnWidth(c++, w);
        total += w;
    }
    for (int r = 0; r < 18; ++r) grid->setRowHeight(r, 18);
    grid->setFixedSize(total + 2, 18 * 18 + 2);
    QPalette p = grid->palette();
    p.setColor(QPalette::Base, background);
    grid->setPalette(p);
    // The column widths are fixed: a compact font and no eliding keep the numbers whole.
    QFont f = grid->font();
    f.setPixelSize(10);
    grid->setFont(f);
    grid->setTextElideMode(Qt::ElideNone);
    grid->setWordWrap(false);
    grid->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0px; }"));
    return grid;
}
} // namespace

TfrmStatusPanel::TfrmStatusPanel(Controller& controller, widgets::DialogRunner& runDialog,
                                 QWidget* parent)
    : QMainWindow(parent, Qt::Window), controller_(controller), runDialog_(runDialog) {
    setObjectName(QStringLiteral("frmStatusPanel"));
    setWindowTitle(QStringLiteral("Connect MCA Status"));
    auto* menu = menuBar()->addMenu(QStringLiteral("&Option"));
    menu->addAction(QStringLiteral("Ref. &Interval..."), this, &TfrmStatusPanel::editInterval);
    menu->addAction(QStringLiteral("&Close"), this, &QWidget::close);
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    settings_ = makeGrid(central, "StringGrid1", {32, 64, 32, 44, 62, 54, 34, 34}, Qt::white);
    status_ =
        makeGrid(central, "StringGrid2", {37, 110, 80, 74, 34}, palette().color(QPalette::Base));
    layout->addWidget(settings_);
    layout->addWidget(status_);
    setCentralWidget(central);
    const char* const head0[] = {" No.",      "PHA Mode", " Ch",  " TUnit",
                                 "   Preset", "    LLD",  " ULD", " Zero"};
    const char* const head1[] = {"", "MCS Mode", "", "", "Preset Swp", "Dwl Time", "", ""};
    for (int c = 0; c < 8; ++c) {
        setCell(settings_, 0, c, QString::fromLatin1(head0[c]));
        setCell(settings_, 1, c, QString::fromLatin1(head1[c]));
    }
    const char* const status0[] = {"Status", "      Start Date", "  Live Time", "  Real Time",
                                   "DT(%)"};
    const char* const status1[] = {"", "", "     Sweep", "  Sweep Chn", ""};
    for (int c = 0; c < 5; ++c) {
        setCell(status_, 0, c, QString::fromLatin1(status0[c]));
        setCell(status_, 1, c, QString::fromLatin1(status1[c]));
    }
    refreshRows();
    adjustSize();
}

void TfrmStatusPanel::setCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    if (item->text() != text) item->setText(text);
}

void TfrmStatusPanel::refreshRow(int n) {
    if (n < 1 || n > kPanelModules) return;
    const bool on = controller_.connected(n);
    const mca::McaStatus r = controller_.snapshot(n)->record;
    const auto cells = settingsRow(n, on, r);
    for (int c = 0; c < 8; ++c) setCell(settings_, n + 1, c, cells[static_cast<std::size_t>(c)]);
    setCell(status_, n + 1, 1, on ? startDateText(r) : QString());
    if (!on) {
        for (int c : {0, 2, 3, 4}) setCell(status_, n + 1, c, QString());
    }
}

void TfrmStatusPanel::refreshRows() {
    for (int n = 1; n <= kPanelModules; ++n) refreshRow(n);
}

void TfrmStatusPanel::refreshStatus(int n) {
    if (n < 1 || n > kPanelModules) return;
    const bool on = controller_.connected(n);
    // Record, dead time and link state of one poll.
    const acq::Snapshot module = controller_.snapshot(n);
    const auto cells =
        statusRow(on, module->record, static_cast<int16_t>(module->deadPercent), module->link);
    for (int c : {0, 2, 3, 4}) setCell(status_, n + 1, c, cells[static_cast<std::size_t>(c)]);
}

void TfrmStatusPanel::editInterval() {
    TfrmRefInterval dialog(controller_.pollInterval(), this);
    if (runDialog_(dialog) != QDialog::Accepted) return;
    controller_.setPollInterval(dialog.interval());
}

} // namespace polymon
