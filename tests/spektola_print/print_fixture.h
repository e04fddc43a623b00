// SPDX-License-Identifier: Apache-2.0
// A window with a data store and scripted prompts and dialogs for the print commands.
#pragma once

#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "files/files_ports.h"
#include "platform/prompt.h"
#include "ui/print/print_commands.h"

#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <deque>
#include <memory>
#include <optional>

namespace testutil {

struct ScriptedPrompt : platform::Prompt {
    std::vector<QString> texts;
    std::vector<platform::MessageButtons> buttons;
    std::deque<platform::MessageResult> answers;
    platform::MessageResult message(const QString& text, const QString&, platform::MessageIcon,
                                    platform::MessageButtons offered) override {
        texts.push_back(text);
        buttons.push_back(offered);
        if (answers.empty()) return platform::MessageResult::Ok;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QString> inputText(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> chooseFolder(const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> folderInput(const QString&, const QString&, const QString&,
                                       const QString&, const QString&, int) override {
        return std::nullopt;
    }
    void beep() override {}
};

struct ScriptedDialogs : spektola::files::FileDialogs {
    std::optional<std::pair<int, int>> range;
    std::optional<spektola::files::RoiClearChoice> choice;
    std::optional<QString> editComment(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<mca::AsciiOptions> outputParameters() override { return std::nullopt; }
    std::optional<std::pair<int, int>> channelRange(const QString&, const QString&,
                                                    const QString&) override {
        return range;
    }
    std::optional<spektola::files::RoiClearChoice> clearRois(const QString&, const QString&,
                                                             const QString&) override {
        return choice;
    }
    std::optional<QRgb> roiColour(const QString&, const QString&, int, QRgb) override {
        return std::nullopt;
    }
};

// The module slot's background colour byte (palette index: 6 white, 7 black).
inline void setBackground(spektola::TComData& data, int paletteIndex) {
    data.status[spektola::kModuleSlot].colours[1] = static_cast<uint8_t>(paletteIndex);
}

struct PrintFixture {
    QApplication* app = widgetApp(); // before any widget
    TempDir folder;
    std::unique_ptr<spektola::TComData> data = std::make_unique<spektola::TComData>();
    spektola::LanguageTexts language =
        spektola::fallbackLanguageTexts(spektola::LanguageTexts::Status::Missing);
    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    QMainWindow window;
    QLabel* header = nullptr;
    widgets::DialogRunner runner;
    std::unique_ptr<spektola::ui::PrintService> service;
    std::unique_ptr<spektola::ui::PrintCommands> commands;
    // Counts what the commands ask of the display; no plot.
    struct CountingDisplay : spektola::ui::PrintWindow {
        int pauses = 0, resumes = 0, redraws = 0;
        void pauseDisplay() override { ++pauses; }
        void resumeDisplay() override { ++resumes; }
        void redrawPlot() override { ++redraws; }
        QImage plotImage() const override { return {}; }
    } display;

    PrintFixture() {
        widgetApp();
        header = new QLabel(QStringLiteral("Spektola hard copy header"));
        window.setCentralWidget(header);
        window.resize(640, 400);
        runner = [](QDialog&) { return int(QDialog::Accepted); };
        service = std::make_unique<spektola::ui::PrintService>(
            &window, runner, [this] { return QString::fromStdString(folder.path().string()); },
            [this](const QString& t) { window.statusBar()->showMessage(t); });
        commands = std::make_unique<spektola::ui::PrintCommands>(spektola::ui::PrintContext{
            window, *data, language, prompt, dialogs, *service, display});
        setBackground(*data, 6);
    }
    QString pdf(const char* name) const { return QString::fromStdString(folder.file(name)); }
};

} // namespace testutil
