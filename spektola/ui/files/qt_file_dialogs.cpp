// SPDX-License-Identifier: Apache-2.0
#include "ui/files/qt_file_dialogs.h"

#include "ui/files/file_dialogs.h"

namespace spektola::ui {

QtFileDialogs::QtFileDialogs(QWidget* parent, widgets::DialogRunner& dialogs)
    : execDialog(dialogs), parent_(parent) {}

std::optional<QString> QtFileDialogs::editComment(const QString& caption, const QString& label,
                                                  const QString& comment) {
    TSetCmntDlg dialog(parent_);
    dialog.setTexts(caption, label);
    dialog.setComment(comment);
    if (execDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.comment();
}

std::optional<mca::AsciiOptions> QtFileDialogs::outputParameters() {
    TfrmOutPDlg dialog(parent_);
    dialog.hideCompressRate();
    if (execDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.options();
}

std::optional<std::pair<int, int>> QtFileDialogs::channelRange(const QString& caption,
                                                               const QString& lowerLabel,
                                                               const QString& upperLabel) {
    TOKRightDlg1 dialog(parent_);
    dialog.setTexts(caption, lowerLabel, upperLabel);
    dialog.useTextCopyLayout();
    if (execDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.values();
}

std::optional<files::RoiClearChoice>
QtFileDialogs::clearRois(const QString& caption, const QString& all, const QString& current) {
    TClearRoiDlg dialog(parent_);
    dialog.setTexts(caption, all, current);
    if (execDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.allChosen() ? files::RoiClearChoice::All : files::RoiClearChoice::Current;
}

std::optional<QRgb> QtFileDialogs::roiColour(const QString& caption, const QString& label, int roi,
                                             QRgb current) {
    TChngRoiColDlg dialog(parent_);
    dialog.setTexts(caption, label);
    dialog.setRoi(roi, current);
    if (execDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.sample();
}

} // namespace spektola::ui
