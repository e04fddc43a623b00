// SPDX-License-Identifier: Apache-2.0
#include "acquisition/language_file.h"

#include "common/cp932.h"
#include "common/cp932_bytes.h"
#include "common/data_file.h"
#include "common/data_folders.h"
#include "platform/program.h"

#include <cerrno>
#include <cstdint>
#include <vector>

namespace spektola {

const std::array<LanguageTarget, kLanguageControlLines>& languageTargets() {
    static const std::array<LanguageTarget, kLanguageControlLines> targets = {{
        {"FIleF1"},
        {"ReadSpectrum1"},
        {"WriteViewSpectrum1"},
        {"DisplayMCA1"},
        {"DisplayMEM1"},
        {"MCAtoMEM1"},
        {"Printmen"},
        {"Hard1"},
        {"PlotData1"},
        {"PlotData21"},
        {"DataCounts1"},
        {"RoiInfo1"},
        {"MCASetup1"},
        {"PrinterSetup1"},
        {"Exit1"},
        {"Edit1"},
        {"CopyBitmapData1"},
        {"CopyTextData1"},
        {"CopyDataFile1"},
        {"PasteDataFile1"},
        {"ConfigC1"},
        {"USBDevice1"},
        {"SetupMCA1"},
        {"SetupADC1"},
        {"MCAClearQuick1"},
        {"MeasureM1"},
        {"MCAStart1"},
        {"MCAStopP1"},
        {"MCAClear1"},
        {"Jobcon1"},
        {"CursJump1"},
        {"OnLine1"},
        {"OffLine1"},
        {"CalcC1"},
        {"PeakFind1"},
        {"EnergyCalib1"},
        {"AutoCalib1", "AutoCalibA1"},
        {"ManualCalib2", "ManualCalib1"},
        {"N2Point1", "TwoPoint"},
        {"N320Point1", "ManyPoint"},
        {"UserEngTable1"},
        {"ANA1"},
        {"ISOEdit1"},
        {"EFFEdit1"},
        {"ANAExec1"},
        {"NaI1"},
        {"NaIExec1"},
        {"STRPExec1"},
        {"GFncExec1"},
        {"FWHM1", "FWHM2"},
        {"PeakCh1", "PeackCh1"},
        {"AdditionD1", "AdditionD2"},
        {"Constant1", "Constant2"},
        {"MCA1", "MCA3"},
        {"ReadFile1", "ReadFile3"},
        {"Smoothing1", "Smoothing2"},
        {"N3Points1", "N3Points2"},
        {"N5Points1", "N5Points2"},
        {"N7Points1", "N7Points2"},
        {"N9Points1", "N9Points2"},
        {"Overlap1", "OverLap2"},
        {"MCA2", "MCA4"},
        {"MEM1", "MEM2"},
        {"ReadFile2", "ReadFile4"},
        {"SetStdDefMagClick"},
        {"Executionofstandarddeflection1"},
        {"ExecStdDefSaveFile"},
        {"ExecStdDefBoardDat"},
        {"DispMagSpc"},
        {"ROI1"},
        {"ROIONOFF1"},
        {"ROIAttr1"},
        {"ROIClear1"},
        {"ROIRead1"},
        {"ROIWrite1"},
        {"Misc1"},
        {"ColorSet1"},
        {"FrameONOFF1"},
        {"RefInterval1"},
        {"RefBeepONOFF1"},
        {"Unit1"},
        {"ChangeStatus1"},
        {"RightButtonFunc1"},
        {"ROISet1"},
        {"Marker1"},
        {"SetMarker1"},
        {"ClearMarker1"},
        {"Spccursmove1"},
        {"CalcMenu"},
        {"HelpH1"},
        {"Help1"},
        {"HelpCall"},
        {"Sethelppath1"},
        {"N6"},
        {"CurrentSPCInf"},
        {"GroupBox1"},
        {"GroupBox4"},
        {"Label6"},
        {"Label7"},
        {"Button15"},
        {"Button16"},
        {"Button17"},
        {"ADCSetupGrp", nullptr, nullptr, true},
        {"Label14", nullptr, "ChngMask"},
        {"Button7"},
        {"Button2"},
        {"Button3"},
        {"Button4"},
        {"Button18"},
        {"Button19"},
        {"Button1"},
        {"GroupBox6", nullptr, "ComboBox1"},
        {"AutoRoiCheck"},
        {"Label5", nullptr, "DispLchEdit"},
        {"Label4", nullptr, "DispRchEdit"},
        {"Button5"},
        {"Button6"},
    }};
    return targets;
}

QString languageFallbackText() {
    return QStringLiteral("Check *.LNG file !");
}
QString languageMissingText() {
    return QStringLiteral("Copy *.LNG from NUBO FD or CD-ROM");
}
QString languageMissingCaption() {
    return QStringLiteral("???.LNG FILE");
}
QString imageWriteEnglishCaption() {
    return QStringLiteral("ImageWrite");
}
QString imageWriteEnglishHint() {
    return QStringLiteral("Checked : Save Binary file with SPC image file");
}

QString LanguageTexts::message(int index) const {
    if (index < 0 || index >= messages.size()) return languageFallbackText();
    return messages[index];
}

LanguageTexts fallbackLanguageTexts(LanguageTexts::Status status) {
    LanguageTexts texts;
    texts.status = status;
    for (int i = 0; i < kLanguageListSize; ++i) {
        texts.messages.append(languageFallbackText());
        texts.hints.append(languageFallbackText());
    }
    return texts;
}

namespace {

// Splits the text into lines at LF; a final LF does not start another line.
std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The used part of a line: at most 126 bytes, whole characters, without CR.
QString lineText(std::string_view line) {
    line = line.substr(0, mca::cp932CutLength(line, kLanguageLineBytes));
    std::string cleaned;
    cleaned.reserve(line.size());
    for (char c : line) {
        if (c != '\r' && c != '\n') cleaned += c;
    }
    return mca::fromCp932(cleaned);
}

// caption = up to the first ";", hint = up to the next ";" or the end of the line.
CaptionHint splitFields(const QString& text) {
    const qsizetype first = text.indexOf(QLatin1Char(';'));
    if (first < 0) return {text, QString()};
    const qsizetype second = text.indexOf(QLatin1Char(';'), first + 1);
    return {text.left(first),
            second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1)};
}

} // namespace

LanguageTexts parseLanguageFile(std::string_view bytes) {
    const std::vector<std::string_view> lines = splitLines(bytes);
    if (lines.empty() || lineText(lines[0]) != QLatin1String(kLanguageTag)) {
        return fallbackLanguageTexts(LanguageTexts::Status::WrongTag);
    }
    LanguageTexts texts;
    texts.status = LanguageTexts::Status::Loaded;
    std::size_t next = 1;
    int readAfterTag = 0;
    for (; next < lines.size() && texts.controls.size() < std::size_t(kLanguageControlLines);
         ++next, ++readAfterTag) {
        texts.controls.push_back(splitFields(lineText(lines[next])));
        if (texts.controls.size() == 3) {
            texts.imageWriteEnglish = texts.controls.back().caption.startsWith(QLatin1Char('F'));
        }
    }
    for (int m = 0; next < lines.size() && m < kLanguageMessageLines; ++next, ++m) {
        const CaptionHint fields = splitFields(lineText(lines[next]));
        texts.messages.append(fields.caption);
        texts.hints.append(fields.hint);
        ++readAfterTag;
    }
    if (next < lines.size()) {
        texts.verticalScroll = splitFields(lineText(lines[next]));
        ++readAfterTag;
    }
    for (int i = readAfterTag; i < kLanguageListSize; ++i) {
        texts.messages.append(languageFallbackText());
        texts.hints.append(languageFallbackText());
    }
    return texts;
}

LanguageTexts loadLanguageFile(const QStringList& folders) {
    for (const QString& folder : folders) {
        for (const char* name : {"SPKTLNG.LNG", "SPKTUSA.LNG", "SPKTJPN.LNG"}) {
            const QString path = platform::findFileNoCase(folder, QString::fromLatin1(name));
            if (path.isEmpty()) continue;
            // Opened without waiting: a FIFO would block the start-up for good. A folder, FIFO
            // or device named like a language file is no language file and counts as not found.
            mca::DataFile file = mca::DataFile::open(path.toLocal8Bit().toStdString(), 'R');
            if (!file.valid()) {
                if (file.error() == EISDIR || file.error() == EINVAL) continue;
                // A file that is there but cannot be read is reported, not passed over for
                // another folder's copy.
                return fallbackLanguageTexts(LanguageTexts::Status::Missing);
            }
            // A language file has about 260 short lines; anything far larger is not one.
            std::vector<uint8_t> bytes(std::size_t{1} << 20);
            const long n = file.read(bytes);
            if (n < 0) return fallbackLanguageTexts(LanguageTexts::Status::Missing);
            LanguageTexts texts = parseLanguageFile(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), std::size_t(n)));
            texts.path = path;
            return texts;
        }
    }
    return fallbackLanguageTexts(LanguageTexts::Status::Missing);
}

LanguageTexts loadLanguageFile(const QString& folder) {
    QStringList folders;
    for (const std::string& f : mca::dataFolders(folder.toLocal8Bit().toStdString()))
        folders.append(QString::fromLocal8Bit(f.c_str()));
    return loadLanguageFile(folders);
}

} // namespace spektola
