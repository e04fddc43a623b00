// SPDX-License-Identifier: Apache-2.0
#include "ui/spektola_prompt.h"

#include "acquisition/language_file.h"
#include "ui/main_dialogs.h"

namespace spektola {

std::optional<QString> SpektolaPrompt::folderInput(const QString& title, const QString& label,
                                                   const QString& browseText,
                                                   const QString& browseTitle,
                                                   const QString& initial, int maxLength) {
    QStringList browserTexts{browseTitle};
    if (language && language->status == LanguageTexts::Status::Loaded) {
        for (int index = 128; index <= 131; ++index) browserTexts << language->message(index);
    }
    TOKBottomDlg12 dialog(*this, title, label, browseText, browserTexts, initial, maxLength,
                          parent_);
    dialog.execDialog = execDialog;
    if (execDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.path();
}

} // namespace spektola
