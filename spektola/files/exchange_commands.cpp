// SPDX-License-Identifier: Apache-2.0
#include "files/exchange_commands.h"

#include "common/clipboard_text.h"
#include "common/paths.h"
#include "common/spectrum_file.h"
#include "files/binary_file_commands.h"
#include "platform/program.h"
#include "platform/prompt.h"

#include <array>

namespace spektola::files {

namespace {

constexpr std::array<ToolInfo, 8> kTools = {{
    {Tool::Ana, "PELORA.EXE", "AnaTemp", "Memory(AnaTemp.dat)", "Can't start PELORA!"},
    {Tool::Eff, "TAVISK.EXE", nullptr, nullptr, "Can't start TAVISK!"},
    {Tool::Iso, "MIRELN.EXE", nullptr, nullptr, "Can't start MIRELN!"},
    {Tool::GFnc, "OSTRAV.EXE", "GFncTemp", "GFncTemp.dat", "Can't start OSTRAV!"},
    {Tool::NaI, "BELKAN.EXE", "NaiTemp", "NaiTemp.dat", "Can't start BELKAN!"},
    {Tool::Strp, "QUINDO.EXE", "StrpTemp", "StrpTemp.dat", "Can't start QUINDO!"},
    {Tool::PlotData, "Plotwerk.EXE", "prttemp.dat", nullptr, "Can't start Plot Data!"},
    {Tool::PlotData2, "Plotwerk02.EXE", "prttemp.dat", nullptr, "Can't start Plot Data2!"},
}};

bool isPlotProgram(Tool tool) {
    return tool == Tool::PlotData || tool == Tool::PlotData2;
}

} // namespace

const ToolInfo& toolInfo(Tool tool) {
    return kTools[static_cast<std::size_t>(tool)];
}

QString plotOptionText(bool linear, int32_t fullScale, int decades, int32_t start, int32_t width,
                       int roiDisplay, bool lineMode, bool withStep) {
    QString text = QStringLiteral("L=%1,V=0,%2,C=%3,%4,R=%5")
                       .arg(linear ? 1 : 0)
                       .arg(linear ? fullScale : decades)
                       .arg(start)
                       .arg(width)
                       .arg(roiDisplay == 1 ? 1 : 0);
    if (withStep) text += QStringLiteral(",S=%1").arg(lineMode ? 1 : 0);
    return text;
}

QString ExchangeCommands::clipTempPath() const {
    return fromLocalPath(mca::joinPath(ctx_.data.startupFolder, "cliptemp.dat"));
}

void ExchangeCommands::copyDataFile() {
    DisplayPause pause(ctx_);
    const QString path = clipTempPath();
    if (!mca::clipPathCanTravel(localPath(path))) {
        ctx_.prompt.message(copyPathRefusedText(path), copyCaption(),
                            platform::MessageIcon::Warning, platform::MessageButtons::Ok);
        return;
    }
    const mca::SpectrumWrite written = binary_.writeSpectrum(path, ctx_.currentSlot());
    if (written.result != mca::kSpectrumWritten) {
        ctx_.prompt.message(copyFailedText(), copyCaption(), platform::MessageIcon::Warning,
                            platform::MessageButtons::Ok);
        return;
    }
    ctx_.clipboard.setText(fromLocalPath(mca::clipDataFileText(written.path)));
}

void ExchangeCommands::pasteDataFile() {
    DisplayPause pause(ctx_);
    if (!ctx_.clipboard.hasContent()) return;
    const QString text = ctx_.clipboard.text();
    if (text.isEmpty()) return;
    const auto file = mca::parseClipDataFileText(localPath(text));
    if (!file) {
        ctx_.prompt.message(dataTypeText(), dataTypeCaption(), platform::MessageIcon::Error,
                            platform::MessageButtons::Ok);
        return;
    }
    mca::SpectrumFileReader probe;
    if (!probe.open(*file)) {
        ctx_.prompt.message(pasteReadFailedText(), pasteReadCaption(), platform::MessageIcon::Error,
                            platform::MessageButtons::Ok);
        return;
    }
    ctx_.plot.markLayoutDirty();
    mca::SpectrumReadRules rules;
    rules.sizeField = mca::SizeField::Pha;
    rules.smallestChannelCount = 64;
    rules.resetOlderLayout = false;
    rules.clearCounts = false;
    auto& record = ctx_.data.status[kMemSlot];
    const mca::SpectrumRead read =
        mca::readSpectrumFile(*file, record, ctx_.data.spectra[kMemSlot], rules);
    if (read.result == mca::kSpectrumOpenFailed) {
        ctx_.prompt.message(pasteReadFailedText(), pasteReadCaption(), platform::MessageIcon::Error,
                            platform::MessageButtons::Ok);
        return;
    }
    if (read.result != mca::kSpectrumRead) return;
    ctx_.restoreColours(kMemSlot);
    record.selectedRoi = 1;
    if (record.roiDisplay == 1) ctx_.window.setRoiDisplayChecked(true);
    ctx_.plot.resetView(kMemSlot, read.channels);
    ctx_.data.currentSlot = kMemSlot;
    ctx_.plot.markLayoutDirty();
    ctx_.plot.redraw();
    ctx_.window.selectSlotButton(kMemSlot);
}

QString ExchangeCommands::findTool(Tool tool) const {
    QStringList folders{ctx_.startupFolder()};
    folders += extraProgramFolders;
    return platform::findProgram(folders, QString::fromLatin1(toolInfo(tool).program));
}

QStringList ExchangeCommands::toolArguments(Tool tool, const QString& tempPath) const {
    const ToolInfo& info = toolInfo(tool);
    if (!isPlotProgram(tool)) {
        if (!info.parameters) return {};
        return {QString::fromLatin1(info.parameters)};
    }
    const int slot = ctx_.currentSlot();
    const PlotSettings s = ctx_.plot.settings(slot);
    const auto& setup = ctx_.data.setup;
    const QString file = QStringLiteral("%1(%2)").arg(tempPath, QString::fromLatin1(info.tempFile));
    return {file, plotOptionText(s.linear, s.fullScale, setup.logDecades, s.start, s.width,
                                 ctx_.data.status[slot].roiDisplay, setup.lineDisplay == '1',
                                 tool == Tool::PlotData)};
}

bool ExchangeCommands::runTool(Tool tool) {
    DisplayPause pause(ctx_);
    const ToolInfo& info = toolInfo(tool);
    QString tempPath;
    if (info.tempFile) {
        const mca::SpectrumWrite written = binary_.writeSpectrum(
            fromLocalPath(mca::joinPath(ctx_.data.startupFolder, info.tempFile)),
            ctx_.currentSlot());
        tempPath = fromLocalPath(written.path);
        if (written.result != mca::kSpectrumWritten) {
            ctx_.reportWriteFailure(tempPath, written.error);
            if (isPlotProgram(tool)) return false;
        }
    }
    const QString program = findTool(tool);
    const bool started =
        platform::startDetached(program, toolArguments(tool, tempPath), ctx_.startupFolder());
    if (!started) {
        ctx_.prompt.message(QString::fromLatin1(info.failure), QStringLiteral("Spektola"),
                            platform::MessageIcon::None, platform::MessageButtons::Ok);
    }
    return started;
}

QString copyFailedText() {
    return QStringLiteral("データをクリップボードへ複製できませんでした!");
}
QString copyCaption() {
    return QStringLiteral("クリップボードへの複製.");
}
QString copyPathRefusedText(const QString& path) {
    return QStringLiteral("The path of the temporary file contains \"(\" and cannot be passed "
                          "through the clipboard:\n%1")
        .arg(path);
}
QString dataTypeText() {
    return QStringLiteral("データタイプ型がいます!");
}
QString dataTypeCaption() {
    return QStringLiteral("データタイプのチェック");
}
QString pasteReadFailedText() {
    return QStringLiteral("データ読み込みでエラーが生じました!");
}
QString pasteReadCaption() {
    return QStringLiteral("ファイルを開く");
}

} // namespace spektola::files
