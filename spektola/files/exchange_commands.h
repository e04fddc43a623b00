// SPDX-License-Identifier: Apache-2.0
// Spectra that leave the program: the data file copied through the clipboard (and pasted into
// the memory slot), and the temporary files handed to the external programs.
#pragma once

#include "files/files_context.h"

#include <QString>
#include <QStringList>

namespace spektola::files {

class BinaryFileCommands;

enum class Tool { Ana, Eff, Iso, GFnc, NaI, Strp, PlotData, PlotData2 };

struct ToolInfo {
    Tool tool;
    const char* program;    // program file, found with or without ".EXE"
    const char* tempFile;   // temporary spectrum file, nullptr for none
    const char* parameters; // fixed parameter text (analysis tools), nullptr for none
    const char* failure;    // message when the start fails
};
const ToolInfo& toolInfo(Tool tool);

// The plot programs' option text: "L=%d,V=0,%d,C=%d,%d,R=%d,S=%d" (without ",S=" for the second
// plot program). V is the full-scale value in linear scale and the decade count in log scale.
QString plotOptionText(bool linear, int32_t fullScale, int decades, int32_t start, int32_t width,
                       int roiDisplay, bool lineMode, bool withStep);

class ExchangeCommands {
public:
    ExchangeCommands(FilesContext& ctx, BinaryFileCommands& binary) : ctx_(ctx), binary_(binary) {}

    // Folders searched for the external programs: the start-up folder, then these (the
    // program's own folder).
    QStringList extraProgramFolders;

    // "ﾃﾞｰﾀﾌｧｲﾙのｺﾋﾟｰ(&C)": the current slot to cliptemp.dat, its path on the clipboard.
    void copyDataFile();
    // "ﾃﾞｰﾀﾌｧｲﾙの貼り付け(&P)": the file named on the clipboard into the memory slot.
    void pasteDataFile();

    // The program file of a tool, empty when it is not there.
    QString findTool(Tool tool) const;
    // Writes the tool's temporary file (if any) and starts it. The analysis tools start even when
    // the file could not be written (that is reported); the plot programs only after a
    // successful write. False when the program did not start.
    bool runTool(Tool tool);
    // The argument list a tool gets for the current slot (the temporary file's full path for
    // the plot programs).
    QStringList toolArguments(Tool tool, const QString& tempPath) const;

    QString clipTempPath() const;

private:
    FilesContext& ctx_;
    BinaryFileCommands& binary_;
};

// Texts of the clipboard exchange.
QString copyFailedText(); // "データをクリップボードへ複製できませんでした!"
QString copyCaption();    // "クリップボードへの複製."
QString copyPathRefusedText(const QString& path);
QString dataTypeText();        // "データタイプ型がいます!"
QString dataTypeCaption();     // "データタイプのチェック"
QString pasteReadFailedText(); // "データ読み込みでエラーが生じました!"
QString pasteReadCaption();    // "ファイルを開く"

} // namespace spektola::files
