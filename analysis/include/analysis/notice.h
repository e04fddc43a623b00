// SPDX-License-Identifier: Apache-2.0
// What a command asks the window to show: a message box, a beep, or a language-list entry.
// Commands never show anything themselves; the window passes a Notice to its prompt.
#pragma once

#include <QString>

namespace analysis {

enum class NoticeIcon { None, Information, Warning, Error, Question };
enum class NoticeButtons { Ok, Yes };

struct Notice {
    QString text;
    QString title;
    NoticeIcon icon = NoticeIcon::None;
    NoticeButtons buttons = NoticeButtons::Ok;
    // > 0: the text is this entry of the language message list (and `text` is empty unless a
    // fixed part follows it).
    int languageEntry = 0;
};

} // namespace analysis
