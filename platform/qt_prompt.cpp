// SPDX-License-Identifier: Apache-2.0
#include "platform/qt_prompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace platform {

QWidget* QtPrompt::setOwner(QWidget* owner) {
    QWidget* before = owner_.data();
    owner_ = owner;
    return before;
}

QWidget* QtPrompt::over() const {
    return owner_ ? owner_.data() : parent_.data();
}

MessageResult QtPrompt::message(const QString& text, const QString& caption, MessageIcon icon,
                                MessageButtons buttons) {
    QMessageBox box(over());
    box.setText(text);
    box.setWindowTitle(caption);
    switch (icon) {
    case MessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MessageButtons::Yes:
        box.setStandardButtons(QMessageBox::Yes);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MessageResult::Ok;
    case QMessageBox::Yes:
        return MessageResult::Yes;
    case QMessageBox::No:
        return MessageResult::No;
    default:
        return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Cancel;
    }
}

std::optional<QString> QtPrompt::inputText(const QString& title, const QString& label,
                                           const QString& initial) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(over(), title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> QtPrompt::openFile(const QString& title, const QString& folder,
                                          const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(over(), title, folder, filter, nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtPrompt::saveFile(const QString& title, const QString& folder,
                                          const QString& filter) {
    const QString path = QFileDialog::getSaveFileName(over(), title, folder, filter, nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtPrompt::chooseFolder(const QString& title, const QString& start) {
    const QString path = QFileDialog::getExistingDirectory(
        over(), title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtPrompt::folderInput(const QString& title, const QString& label,
                                             const QString& browseText, const QString& browseTitle,
                                             const QString& initial, int maxLength) {
    QDialog dialog(over());
    dialog.setWindowTitle(title);
    auto* layout = new QGridLayout(&dialog);
    auto* edit = new QLineEdit(initial, &dialog);
    edit->setMaxLength(maxLength);
    edit->setMinimumWidth(320);
    auto* browse = new QPushButton(browseText, &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(new QLabel(label, &dialog), 0, 0);
    layout->addWidget(edit, 0, 1);
    layout->addWidget(browse, 0, 2);
    layout->addWidget(buttons, 1, 0, 1, 3);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString start = QDir(edit->text()).exists() ? edit->text() : QDir::currentPath();
        const QString folder = QFileDialog::getExistingDirectory(
            &dialog, browseTitle, start,
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (!folder.isEmpty()) edit->setText(folder.left(maxLength));
    });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return edit->text().left(maxLength);
}

void QtPrompt::beep() {
    QApplication::beep();
}

} // namespace platform
