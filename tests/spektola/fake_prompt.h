// SPDX-License-Identifier: Apache-2.0
// A scripted operator: records every prompt and answers from a plan (default: OK / Yes).
#pragma once

#include "platform/prompt.h"

#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace testutil {

struct ShownMessage {
    QString text;
    QString caption;
    platform::MessageIcon icon;
    platform::MessageButtons buttons;
    QWidget* owner = nullptr; // the window it opened over (none: the main window)
};

class FakePrompt : public platform::Prompt {
public:
    std::vector<ShownMessage> messages;
    std::vector<QString> inputTitles;
    std::vector<QString> fileFilters;            // the filter of each file chooser, in order
    std::deque<platform::MessageResult> answers; // next message answers
    // Next answers of input boxes and of file or folder choosers; a null QString cancels.
    std::deque<QString> inputs;
    std::deque<QString> fileAnswers;

    platform::MessageResult message(const QString& text, const QString& caption,
                                    platform::MessageIcon icon,
                                    platform::MessageButtons buttons) override {
        messages.push_back({text, caption, icon, buttons, owner_});
        if (!answers.empty()) {
            const auto a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == platform::MessageButtons::Yes ||
                       buttons == platform::MessageButtons::YesNo
                   ? platform::MessageResult::Yes
                   : platform::MessageResult::Ok;
    }
    std::optional<QString> inputText(const QString& title, const QString&,
                                     const QString& initial) override {
        inputTitles.push_back(title);
        if (inputs.empty()) return initial;
        return take(inputs);
    }
    std::optional<QString> openFile(const QString&, const QString&,
                                    const QString& filter) override {
        fileFilters.push_back(filter);
        return nextFile();
    }
    std::optional<QString> saveFile(const QString&, const QString&,
                                    const QString& filter) override {
        fileFilters.push_back(filter);
        return nextFile();
    }
    std::optional<QString> chooseFolder(const QString&, const QString&) override {
        return nextFile();
    }
    std::optional<QString> folderInput(const QString& title, const QString&, const QString&,
                                       const QString&, const QString& initial,
                                       int maxLength) override {
        inputTitles.push_back(title);
        if (inputs.empty()) return initial;
        auto a = take(inputs);
        if (a) a = a->left(maxLength);
        return a;
    }
    void beep() override { ++beeps; }
    QWidget* setOwner(QWidget* owner) override {
        QWidget* before = owner_;
        owner_ = owner;
        return before;
    }
    int beeps = 0;

    int count(const QString& text) const {
        int n = 0;
        for (const auto& m : messages) n += m.text == text ? 1 : 0;
        return n;
    }

private:
    QWidget* owner_ = nullptr;
    std::optional<QString> nextFile() {
        if (fileAnswers.empty()) return std::nullopt;
        return take(fileAnswers);
    }
    static std::optional<QString> take(std::deque<QString>& queue) {
        const QString a = queue.front();
        queue.pop_front();
        if (a.isNull()) return std::nullopt;
        return a;
    }
};

} // namespace testutil
