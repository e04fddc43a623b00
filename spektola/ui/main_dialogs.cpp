// SPDX-License-Identifier: Apache-2.0
#include "ui/main_dialogs.h"

#include "ui/display/display_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace spektola {

TOKBottomDlg12::TOKBottomDlg12(platform::Prompt& prompt, const QString& caption,
                               const QString& label, const QString& browseText,
                               const QStringList& browserTexts, const QString& initial,
                               int maxLength, QWidget* parent)
    : QDialog(parent), prompt_(prompt), browserTexts_(browserTexts), maxLength_(maxLength) {
    setObjectName(QStringLiteral("OKBottomDlg12"));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("ﾍﾙﾌﾟﾊﾟｽ設定") : caption);
    startupFolder = QDir::currentPath();
    auto* l = new QLabel(label, this);
    l->setObjectName(QStringLiteral("Label1"));
    l->setGeometry(8, 12, 60, 20);
    edit_ = new QLineEdit(initial, this);
    edit_->setObjectName(QStringLiteral("PathEdit"));
    edit_->setGeometry(70, 12, 290, 20);
    auto* browseButton = new QPushButton(browseText, this);
    browseButton->setObjectName(QStringLiteral("BrowseBtn"));
    browseButton->setGeometry(280, 40, 80, 24);
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setGeometry(108, 76, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setGeometry(192, 76, 75, 25);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(370, 110);
}

void TOKBottomDlg12::browse() {
    TOKBottomDlg3 chooser(prompt_, this);
    if (!browserTexts_.isEmpty() && !browserTexts_[0].isEmpty())
        chooser.setWindowTitle(browserTexts_[0]);
    if (browserTexts_.size() >= 5)
        chooser.setListLabels(browserTexts_[1], browserTexts_[2], browserTexts_[3],
                              browserTexts_[4]);
    chooser.setFilter(helpPathBrowserFilter());
    chooser.setFileNameEditVisible(false);
    const QFileInfo current(edit_->text());
    chooser.setDirectory(current.isDir() ? current.absoluteFilePath() : startupFolder);
    if (execDialog(chooser) == QDialog::Accepted && !chooser.directory().isEmpty())
        edit_->setText(chooser.directory().left(maxLength_));
}

QString TOKBottomDlg12::path() const {
    return edit_->text().left(maxLength_);
}

QString helpPathBrowserFilter() {
    return QStringLiteral("Htm file (*.htm)|*.htm");
}

TOKBottomDlg6::TOKBottomDlg6(const QString& caption, const QString& label, const QString& unit,
                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("OKBottomDlg6"));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("表示工学単位設定") : caption);
    auto* l = new QLabel(label.isEmpty() ? QStringLiteral("表示工学単位") : label, this);
    l->setObjectName(QStringLiteral("Label1"));
    l->setGeometry(12, 14, 110, 20);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("MaskEdit1"));
    // Three letters, blanks shown as spaces.
    edit_->setInputMask(QStringLiteral("AAA; "));
    edit_->setText(unit);
    edit_->setGeometry(126, 12, 48, 22);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("OKBtn"));
    ok_->setGeometry(12, 48, 75, 25);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (edit_->hasAcceptableInput()) accept();
    });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setGeometry(99, 48, 75, 25);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto enable = [this] { ok_->setEnabled(edit_->hasAcceptableInput()); };
    connect(edit_, &QLineEdit::textChanged, this, enable);
    enable();
    setFixedSize(186, 84);
}

QString TOKBottomDlg6::unit() const {
    return edit_->text();
}

} // namespace spektola
