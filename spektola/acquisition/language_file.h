// SPDX-License-Identifier: Apache-2.0
// Language files (SPKTLNG.LNG, SPKTUSA.LNG, SPKTJPN.LNG in the start-up folder): code page 932
// text, one entry a line, caption and hint separated by ";".
//   line 1          the tag "SPEKTOLALNG"
//   lines 2..118    caption;hint of the 117 menu items and controls (languageTargets() order)
//   lines 119..260  up to 142 message lines: message;hint
//   line 261        caption;hint of the vertical-scroll menu item
// At most 126 bytes of a line are used (cut between whole characters); CR and LF are dropped.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spektola {

inline constexpr int kLanguageControlLines = 117;
inline constexpr int kLanguageMessageLines = 142;
inline constexpr int kLanguageListSize = 267;
inline constexpr std::size_t kLanguageLineBytes = 126;
inline constexpr std::string_view kLanguageTag = "SPEKTOLALNG";

// A control line applies to `name` and, when set, to its pop-up twin; `hintAlso` gets the hint
// only; a caption-only line leaves the control's hint alone.
struct LanguageTarget {
    const char* name;
    const char* twin = nullptr;
    const char* hintAlso = nullptr;
    bool captionOnly = false;
};
const std::array<LanguageTarget, kLanguageControlLines>& languageTargets();

struct CaptionHint {
    QString caption;
    QString hint;
};

struct LanguageTexts {
    enum class Status { Loaded, Missing, WrongTag };
    Status status = Status::Missing;
    QString path; // the file read, empty when none was found

    std::vector<CaptionHint> controls; // as many lines as the file had, at most 117
    // Line 4 starts with "F": the image side-file menu item takes its English texts.
    bool imageWriteEnglish = false;
    std::optional<CaptionHint> verticalScroll;
    // Message and hint lists, topped up with the fallback text (at least 267 entries unless the
    // file had more than 267 lines after the tag, which it cannot).
    QStringList messages;
    QStringList hints;

    // Entry `index` of the message list, or the fallback text when there is no such entry.
    QString message(int index) const;
};

QString languageFallbackText();     // "Check *.LNG file !"
QString languageMissingText();      // the warning box text
QString languageMissingCaption();   // its caption
QString imageWriteEnglishCaption(); // "ImageWrite"
QString imageWriteEnglishHint();

// Reads the text of a language file.
LanguageTexts parseLanguageFile(std::string_view bytes);

// Finds the first of SPKTLNG.LNG, SPKTUSA.LNG, SPKTJPN.LNG in the first of `folders` that has
// one (names compared without regard to case) and reads it; Missing with fallback lists when
// there is none or the file found cannot be read. A folder, FIFO or device of such a name is
// skipped as not found, without waiting on it.
LanguageTexts loadLanguageFile(const QStringList& folders);
// The same for the start-up folder `folder`, then the installed shared data folder of the
// running program (mca::dataFolders): a user's own file in the start-up folder wins.
LanguageTexts loadLanguageFile(const QString& folder);

// Lists of `count` fallback texts: what the program uses without a usable file.
LanguageTexts fallbackLanguageTexts(LanguageTexts::Status status);

} // namespace spektola
