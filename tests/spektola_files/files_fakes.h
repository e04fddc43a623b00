// SPDX-License-Identifier: Apache-2.0
// Fakes of the window, plot, dialogs and clipboard of the file commands (no test framework, so
// the helper programs of the two-process tests use them too).
#pragma once

#include "files/files_commands.h"

#include <QImage>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace testutil {

struct FakeWindow : spektola::files::FilesWindow {
    int pauses = 0, resumes = 0, depth = 0;
    QString status = QStringLiteral("(unset)");
    std::vector<int> selectedButtons;
    QString comment, hint;
    std::optional<bool> roiChecked, imageChecked;
    std::vector<int> roiNumbers;
    std::vector<RoiEdits> edits;
    QString net, gross;
    int deadTimeRedraws = 0;

    void pauseDisplay() override { ++pauses, ++depth; }
    void resumeDisplay() override { ++resumes, --depth; }
    void setStatusText(const QString& t) override { status = t; }
    void setBusyCursor(bool) override {}
    void selectSlotButton(int slot) override { selectedButtons.push_back(slot); }
    void showComment(const QString& c) override { comment = c; }
    void setPlotHint(const QString& h) override { hint = h; }
    void setRoiDisplayChecked(bool on) override { roiChecked = on; }
    void setImageSideFileChecked(bool on) override { imageChecked = on; }
    void showRoiNumber(int n) override { roiNumbers.push_back(n); }
    void showRoiEdits(const RoiEdits& e) override { edits.push_back(e); }
    void showNetGross(const QString& n, const QString& g) override { net = n, gross = g; }
    void deadTimeChanged() override { ++deadTimeRedraws; }
};

struct FakePlot : spektola::files::FilesPlot {
    spektola::files::PlotSettings plotSettings;
    QImage plotImage{40, 30, QImage::Format_RGB32};
    int cursor = 0;
    bool pending = false;
    int redraws = 0, dirtyMarks = 0;
    std::vector<std::pair<int, int>> viewResets;

    FakePlot() { plotImage.fill(qRgb(255, 255, 255)); }
    void markLayoutDirty() override { ++dirtyMarks; }
    void redraw() override { ++redraws; }
    void resetView(int slot, int width) override { viewResets.push_back({slot, width}); }
    spektola::files::PlotSettings settings(int) const override { return plotSettings; }
    QImage image() const override { return plotImage; }
    void setRoiStartPending(bool on) override { pending = on; }
    int cursorChannel() const override { return cursor; }
    void moveCursor(int channel) override { cursor = channel; }
};

struct FakeClipboard : spektola::files::Clipboard {
    std::optional<QString> content;
    bool hasContent() const override { return content.has_value(); }
    QString text() const override { return content.value_or(QString()); }
    void setText(const QString& t) override { content = t; }
};

struct FakeDialogs : spektola::files::FileDialogs {
    std::deque<std::optional<QString>> comments;
    std::deque<std::optional<mca::AsciiOptions>> options;
    std::deque<std::optional<std::pair<int, int>>> ranges;
    std::deque<std::optional<spektola::files::RoiClearChoice>> clears;
    std::deque<std::optional<QRgb>> colours;
    std::vector<QStringList> shown; // captions and labels of each dialog shown

    template <typename T> static T next(std::deque<T>& q) {
        T v{};
        if (!q.empty()) {
            v = std::move(q.front());
            q.pop_front();
        }
        return v;
    }
    std::optional<QString> editComment(const QString& caption, const QString& label,
                                       const QString& comment) override {
        shown.push_back({caption, label, comment});
        return next(comments);
    }
    std::optional<mca::AsciiOptions> outputParameters() override {
        shown.push_back({QStringLiteral("OutPut Parameter")});
        return next(options);
    }
    std::optional<std::pair<int, int>> channelRange(const QString& c, const QString& l,
                                                    const QString& u) override {
        shown.push_back({c, l, u});
        return next(ranges);
    }
    std::optional<spektola::files::RoiClearChoice> clearRois(const QString& c, const QString& a,
                                                             const QString& cur) override {
        shown.push_back({c, a, cur});
        return next(clears);
    }
    std::optional<QRgb> roiColour(const QString& c, const QString& l, int roi, QRgb) override {
        shown.push_back({c, l, QString::number(roi)});
        return next(colours);
    }
};

// Messages "M<n>" for every entry, so a test sees which entry a command showed.
inline spektola::LanguageTexts numberedMessages() {
    spektola::LanguageTexts texts;
    texts.status = spektola::LanguageTexts::Status::Loaded;
    for (int i = 0; i < spektola::kLanguageListSize; ++i) {
        texts.messages.append(QStringLiteral("M%1").arg(i));
        texts.hints.append(QString());
    }
    return texts;
}

} // namespace testutil
