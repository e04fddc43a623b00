// SPDX-License-Identifier: Apache-2.0
// The one way command logic asks or warns the operator: message boxes, input boxes, file and
// folder choosers, the warning sound. The program implements it with Qt (QtPrompt); tests script
// it.
#pragma once

#include <QString>

#include <optional>

class QWidget;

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
    // The window that the boxes and choosers open over from now on (none: the program's main
    // window); returns the one before. A prompt without windows ignores it.
    virtual QWidget* setOwner(QWidget* owner) {
        (void)owner;
        return nullptr;
    }
};

// A window's own prompt: forwards every call to the program's prompt with the window as the
// owner of what opens, so that a window's boxes open over it and not over the main window.
class OwnedPrompt : public Prompt {
public:
    OwnedPrompt(Prompt& inner, QWidget* owner) : inner_(inner), owner_(owner) {}

    MessageResult message(const QString& text, const QString& caption, MessageIcon icon,
                          MessageButtons buttons) override {
        const Owned o(*this);
        return inner_.message(text, caption, icon, buttons);
    }
    std::optional<QString> inputText(const QString& title, const QString& label,
                                     const QString& initial) override {
        const Owned o(*this);
        return inner_.inputText(title, label, initial);
    }
    std::optional<QString> openFile(const QString& title, const QString& folder,
                                    const QString& filter) override {
        const Owned o(*this);
        return inner_.openFile(title, folder, filter);
    }
    std::optional<QString> saveFile(const QString& title, const QString& folder,
                                    const QString& filter) override {
        const Owned o(*this);
        return inner_.saveFile(title, folder, filter);
    }
    std::optional<QString> chooseFolder(const QString& title, const QString& start) override {
        const Owned o(*this);
        return inner_.chooseFolder(title, start);
    }
    std::optional<QString> folderInput(const QString& title, const QString& label,
                                       const QString& browseText, const QString& browseTitle,
                                       const QString& initial, int maxLength) override {
        const Owned o(*this);
        return inner_.folderInput(title, label, browseText, browseTitle, initial, maxLength);
    }
    void beep() override { inner_.beep(); }

private:
    // The owner for one call; the one before comes back after it.
    struct Owned {
        explicit Owned(OwnedPrompt& p) : p_(p), before_(p.inner_.setOwner(p.owner_)) {}
        ~Owned() { p_.inner_.setOwner(before_); }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        OwnedPrompt& p_;
        QWidget* before_;
    };
    Prompt& inner_;
    QWidget* owner_;
};

} // namespace platform
