// SPDX-License-Identifier: Apache-2.0
// The file commands' dialogs as Qt dialogs (FileDialogs of the files library).
#pragma once

#include "files/files_ports.h"
#include "widgets/dialog_runner.h"

#include <functional>

class QDialog;
class QWidget;

namespace spektola::ui {

class QtFileDialogs : public files::FileDialogs {
public:
    QtFileDialogs(QWidget* parent, widgets::DialogRunner& dialogs);

    // The window's dialog runner.
    widgets::DialogRunner& execDialog;

    std::optional<QString> editComment(const QString& caption, const QString& label,
                                       const QString& comment) override;
    std::optional<mca::AsciiOptions> outputParameters() override;
    std::optional<std::pair<int, int>> channelRange(const QString& caption,
                                                    const QString& lowerLabel,
                                                    const QString& upperLabel) override;
    std::optional<files::RoiClearChoice> clearRois(const QString& caption, const QString& all,
                                                   const QString& current) override;
    std::optional<QRgb> roiColour(const QString& caption, const QString& label, int roi,
                                  QRgb current) override;

private:
    QWidget* parent_;
};

} // namespace spektola::ui
