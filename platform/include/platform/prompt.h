// The one way command logic asks or warns the operator: message boxes, input boxes, file and
// folder choosers, the warning sound. The program implements it with Qt (QtPrompt); tests script
// it.
#pragma once

#include <QString>

#include <optional>

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, Yes, YesNo, YesNoCancel };
enum class MessageResult { Ok, Cancel, Yes, No };

class Prompt {
public:
    virtual ~Prompt() = default;

    // A modal message box; closing it without a button gives Cancel (No for Yes/No boxes).
    virtual MessageResult message(const QString& text, const QString& caption, MessageIcon icon,
                                  MessageButtons buttons) = 0;
    // An input box with one line of text; nothing when cancelled.
    virtual std::optional<QString> inputText(const QString& title, const QString& label,
                                             const QString& initial) = 0;
    // File choosers; `filter` in Qt's form ("Text (*.txt);;All (*)"). Nothing when cancelled.
    virtual std::optional<QString> openFile(const QString& title, const QString& folder,
                                            const QString& filter) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& folder,
                                            const QString& filter) = 0;
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& start) = 0;
    // A path edit box with a browse button that opens a folder chooser titled `browseTitle`;
    // the text is cut to `maxLength` characters. Nothing when cancelled.
    virtual std::optional<QString> folderInput(const QString& title, const QString& label,
                                               const QString& browseText,
                                               const QString& browseTitle, const QString& initial,
                                               int maxLength) = 0;
    // The system's warning sound: a command that cannot act, a refused entry.
    virtual void beep() = 0;
};

} // namespace platform
