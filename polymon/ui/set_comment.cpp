// SPDX-License-Identifier: Apache-2.0
#include "ui/set_comment.h"

#include "core/controller.h"
#include "core/save_sequence.h"

#include "common/cp932.h"
#include "common/paths.h"
#include "platform/prompt.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace polymon {

TfrmHelpPath::TfrmHelpPath(platform::Prompt& prompt, const QString& folder, const QString& filter,
                           QWidget* parent)
    : QDialog(parent), prompt_(prompt), filter_(filter) {
    setObjectName(QStringLiteral("frmHelpPath"));
    setWindowTitle(QStringLiteral("Setup Path"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Path Name :"), this));
    edit_ = new QLineEdit(folder, this);
    edit_->setObjectName(QStringLiteral("edtPath"));
    edit_->setMaxLength(255);
    edit_->setMinimumWidth(280);
    row->addWidget(edit_);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("CANCEL"), this);
    auto* ref = new QPushButton(QStringLiteral("Ref. ..."), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(ref);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ref, &QPushButton::clicked, this, &TfrmHelpPath::browse);
}

QString TfrmHelpPath::path() const {
    return edit_->text().left(255);
}

void TfrmHelpPath::browse() {
    const auto chosen = prompt_.openFile(QStringLiteral("Setup Path"), edit_->text(), filter_);
    if (!chosen) return;
    const std::string local = chosen->toLocal8Bit().toStdString();
    std::string folder(mca::folderPart(local));
    if (folder.empty() && !local.empty() && local[0] == '/') folder = "/";
    edit_->setText(QString::fromLocal8Bit(folder.c_str()));
}

TfrmSetComment::TfrmSetComment(Controller& controller, platform::Prompt& prompt, Mode mode,
                               widgets::DialogRunner& runDialog, QWidget* parent)
    : QDialog(parent), controller_(controller), prompt_(prompt), mode_(mode),
      runDialog_(runDialog) {
    setObjectName(QStringLiteral("frmSetComment"));
    const bool comment = mode == Mode::Comment;
    setWindowTitle(comment ? QStringLiteral("Setup File Comment")
                           : QStringLiteral("Setup Save File Path"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(comment
                                     ? QStringLiteral("Set File Comment (Max 63 Char.) -->")
                                     : QStringLiteral("Set Save File Path (ex. c:/mcadata) -->"),
                                 this));
    grid_ = new QTableWidget(kPanelModules, 2, this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Column 0 fits its widest text ("#16") in the grid's font, at least 32 pixels; rows are as
    // high as the font needs. The grid is as large as its 16 rows: every row is in view.
    const QFontMetrics fm(grid_->font());
    const int margin = 2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const int column0 = std::max(32, fm.horizontalAdvance(QStringLiteral("#00")) + margin + 6);
    const int rowHeight = std::max(18, fm.height() + 6);
    grid_->verticalHeader()->setMinimumSectionSize(rowHeight);
    grid_->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid_->setColumnWidth(0, column0);
    grid_->setColumnWidth(1, 194);
    const int frame = 2 * grid_->frameWidth();
    grid_->setFixedSize(column0 + 194 + frame, kPanelModules * rowHeight + frame);
    for (int r = 0; r < kPanelModules; ++r) {
        const int n = r + 1;
        const bool on = controller.connected(n);
        auto* head = new QTableWidgetItem(on ? QString::asprintf("#%02d", static_cast<int32_t>(n))
                                             : QStringLiteral("#--"));
        head->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(r, 0, head);
        QString value = QStringLiteral("----");
        if (on) {
            value = mca::fromCp932(comment ? blockComment(controller.block(n))
                                           : blockSaveFolder(controller.block(n)));
        }
        auto* item = new QTableWidgetItem(value);
        if (!on) item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(r, 1, item);
        grid_->setRowHeight(r, rowHeight);
    }
    layout->addWidget(grid_);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("CANCEL"), this);
    refer_ = new QPushButton(QStringLiteral("Refer. ..."), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    refer_->setObjectName(QStringLiteral("btnRefer"));
    refer_->setVisible(!comment);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(refer_);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfrmSetComment::storeAndAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(refer_, &QPushButton::clicked, this, &TfrmSetComment::refer);
    connect(grid_, &QTableWidget::currentCellChanged, this, [this] { updateRefer(); });
    grid_->setCurrentCell(0, 1);
    updateRefer();
    setFixedSize(sizeHint());
}

void TfrmSetComment::updateRefer() {
    const int row = grid_->currentRow() < 0 ? 0 : grid_->currentRow();
    refer_->setEnabled(controller_.connected(row + 1));
}

void TfrmSetComment::storeAndAccept() {
    // An open cell editor gives its text to the item before the rows are read.
    if (QWidget* editor = grid_->focusWidget(); editor && editor != grid_) {
        QMetaObject::invokeMethod(grid_, "commitData", Q_ARG(QWidget*, editor));
    }
    std::vector<QString> rows;
    for (int r = 0; r < kPanelModules; ++r) rows.push_back(grid_->item(r, 1)->text());
    if (mode_ == Mode::Comment) {
        storeComments(controller_, rows);
    } else {
        storeSaveFolders(controller_, rows);
    }
    accept();
}

void TfrmSetComment::refer() {
    const int row = grid_->currentRow() < 0 ? 0 : grid_->currentRow();
    const int n = row + 1;
    if (!controller_.connected(n)) return;
    TfrmHelpPath dialog(prompt_, grid_->item(row, 1)->text(),
                        QStringLiteral("Nubo Format (*.dat);;All (*)"), this);
    if (runDialog_(dialog) != QDialog::Accepted) return;
    const QString folder = dialog.path();
    setBlockSaveFolder(controller_.block(n), mca::toCp932(folder, 127));
    grid_->item(row, 1)->setText(folder);
}

} // namespace polymon
