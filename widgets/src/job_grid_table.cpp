// SPDX-License-Identifier: Apache-2.0
#include "widgets/job_grid_table.h"

#include "widgets/small_dialogs.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace widgets {

JobControls::JobControls(QWidget* setupGroup, QWidget* measureGroup, const QStringList& commands) {
    codeList = new QListWidget(setupGroup);
    codeList->setObjectName(QStringLiteral("CodeList"));
    codeList->setGeometry(264, 18, 152, 212);
    codeList->addItems(commands);
    QFont listFont = codeList->font();
    listFont.setPixelSize(11);
    codeList->setFont(listFont);
    const auto make = [](QWidget* parent, const char* name, const char* caption, const char* hint,
                         QRect geometry) {
        QPushButton* b = button(parent, name, QString::fromUtf8(caption), geometry);
        b->setStatusTip(QString::fromUtf8(hint));
        return b;
    };
    change =
        make(setupGroup, "ChangeButton", "&Change", "Change item in grid", QRect(264, 238, 74, 24));
    insert =
        make(setupGroup, "InsertButton", "&Insert", "Insert item in grid", QRect(342, 238, 74, 24));
    remove =
        make(setupGroup, "DeleteButton", "De&lete", "Delete item in grid", QRect(264, 266, 74, 24));
    allClear = make(setupGroup, "AllClearButton", "&All Clear", "Delete all item in grid",
                    QRect(342, 266, 74, 24));
    start = make(measureGroup, "StartButton", "Star&t", "Jobcon Start", QRect(8, 18, 84, 22));
    stop = make(measureGroup, "StopButton", "Sto&p", "Jobcon Stop", QRect(8, 42, 84, 22));
    stop->setEnabled(false);
}

void JobControls::setRunning(QWidget* grid, bool running) const {
    for (QWidget* w : {grid, static_cast<QWidget*>(codeList), static_cast<QWidget*>(change),
                       static_cast<QWidget*>(insert), static_cast<QWidget*>(remove),
                       static_cast<QWidget*>(allClear), static_cast<QWidget*>(start)})
        w->setEnabled(!running);
    stop->setEnabled(running);
}

JobGridTable::JobGridTable(const std::array<int, 3>& widths, const char* rowNumberFormat,
                           QWidget* parent)
    : QTableWidget(::jobs::kGridRows + 1, 3, parent) {
    setObjectName(QStringLiteral("CntrlGrid"));
    // Row 0 holds the headers (the windows and files read them there), but the view shows them
    // in the grid's own header, which never scrolls out of view as a row does.
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(8);
    setRowHidden(0, true);
    for (int c = 0; c < 3; ++c) setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    verticalHeader()->setMinimumSectionSize(16);
    verticalHeader()->setDefaultSectionSize(16);
    horizontalHeader()->setStretchLastSection(true);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    // The numbers and headers are padded with spaces ("%5d", "%9s"): shown whole, never elided.
    setTextElideMode(Qt::ElideNone);
    QFont gridFont = font();
    gridFont.setPixelSize(11);
    setFont(gridFont);
    horizontalHeader()->setFont(gridFont);
    horizontalHeader()->setFixedHeight(17);
    const QColor fixedColour = palette().color(QPalette::Button);
    for (int r = 0; r <= ::jobs::kGridRows; ++r) {
        for (int c = 0; c < 3; ++c) {
            auto* cell = new QTableWidgetItem();
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // Only the parameter cells are typed into; command names come from the buttons.
            if (r > 0 && c == 2) flags |= Qt::ItemIsEditable;
            cell->setFlags(flags);
            if (r == 0 || c == 0) cell->setBackground(fixedColour);
            if (r > 0 && c == 0) cell->setText(QString::asprintf(rowNumberFormat, r));
            if (c == 0) cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            setItem(r, c, cell);
        }
    }
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem*) {
        if (!updating_) emit edited();
    });
}

void JobGridTable::setHeaders(const QString& number, const QString& command,
                              const QString& parameter) {
    updating_ = true;
    item(0, 0)->setText(number);
    item(0, 1)->setText(command);
    item(0, 2)->setText(parameter);
    setHorizontalHeaderLabels({number, command, parameter});
    updating_ = false;
}

::jobs::JobGrid JobGridTable::rows() const {
    ::jobs::JobGrid g;
    for (int r = 1; r <= ::jobs::kGridRows; ++r) {
        g.row(r).command = item(r, 1)->text();
        g.row(r).parameter = item(r, 2)->text();
    }
    return g;
}

void JobGridTable::showRows(const ::jobs::JobGrid& g) {
    updating_ = true;
    for (int r = 1; r <= ::jobs::kGridRows; ++r) {
        item(r, 1)->setText(g.row(r).command);
        item(r, 2)->setText(g.row(r).parameter);
    }
    updating_ = false;
}

void JobGridTable::setParameter(int row, const QString& text) {
    updating_ = true;
    item(std::clamp(row, 1, ::jobs::kGridRows), 2)->setText(text);
    updating_ = false;
}

void JobGridTable::setJobRow(int row) {
    setCurrentCell(std::clamp(row, 1, ::jobs::kGridRows), std::max(1, currentColumn()));
}

int JobGridTable::jobRow() const {
    return std::clamp(currentRow(), 1, ::jobs::kGridRows);
}

void JobGridTable::showRunningRow(int row) {
    if (row < 1 || row > ::jobs::kGridRows) return;
    setCurrentCell(row, 1);
    scrollToItem(item(row, 1));
}

void JobGridTable::keyPressEvent(QKeyEvent* event) {
    emit edited();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentRow() < ::jobs::kGridRows) setJobRow(currentRow() + 1);
        return;
    }
    if (event->key() == Qt::Key_Tab && tabTarget) {
        tabTarget->setFocus();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

} // namespace widgets
