// SPDX-License-Identifier: Apache-2.0
// The operator's prompts as Qt dialogs (non-native, so that they look the same everywhere).
#pragma once

#include "platform/prompt.h"

#include <QPointer>
#include <QWidget>

namespace platform {

class QtPrompt : public Prompt {
public:
    explicit QtPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    MessageResult message(const QString& text, const QString& caption, MessageIcon icon,
                          MessageButtons buttons) override;
    std::optional<QString> inputText(const QString& title, const QString& label,
                                     const QString& initial) override;
    std::optional<QString> openFile(const QString& title, const QString& folder,
                                    const QString& filter) override;
    std::optional<QString> saveFile(const QString& title, const QString& folder,
                                    const QString& filter) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& start) override;
    std::optional<QString> folderInput(const QString& title, const QString& label,
                                       const QString& browseText, const QString& browseTitle,
                                       const QString& initial, int maxLength) override;
    void beep() override;
    QWidget* setOwner(QWidget* owner) override;

private:
    QWidget* over() const; // the window a box opens over
    QPointer<QWidget> parent_;
    QPointer<QWidget> owner_; // over parent_ while set
};

} // namespace platform
