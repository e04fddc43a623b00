// Dialogs of the display settings: the colour settings dialog, the natural channel window and
// the directory chooser.
#pragma once

#include "render/palette.h"

#include <QDialog>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTableWidget;

namespace platform {
class Prompt;
}

namespace spektola {

struct LanguageTexts;

inline constexpr int kColourBytes = 11;
using ColourBytes = std::array<uint8_t, kColourBytes>;

// TChngVColDlg: a sample per colour byte (MCA spectrum, background, frame, cursor, overlap = 0..4,
// MEM = 5..9, standard deviation = 10, whose row is hidden), a radio button per role of the two
// columns, 15 colour swatches and "既定値". On OK the samples become palette indices.
class TChngVColDlg : public QDialog {
public:
    // `language` (optional) replaces the captions with message entries 92..100.
    explicit TChngVColDlg(const LanguageTexts* language, QWidget* parent = nullptr);

    // Samples from the colour bytes of a record; a byte outside the palette shows the role's
    // default colour.
    void setColours(const ColourBytes& bytes);
    // The role (colour byte 0..9) whose sample the swatches set.
    void selectRole(int byteIndex);
    int selectedRole() const;
    // Swatch 0..14: blue, red, fuchsia, lime, aqua, yellow, white, black, navy, maroon, purple,
    // green, teal, olive, gray.
    void chooseSwatch(int swatch);
    // "既定値": lime, black, red, red, aqua in both columns; standard deviation lime.
    void setDefaults();
    QRgb sample(int byteIndex) const { return samples_[static_cast<std::size_t>(byteIndex)]; }
    // The samples as palette indices: the last equal entry, so gray is 16.
    ColourBytes colourBytes() const;

private:
    void showSample(int byteIndex);

    std::array<QRgb, kColourBytes> samples_{};
    std::array<QFrame*, kColourBytes> sampleFrames_{};
    QButtonGroup* roles_ = nullptr;
};

// TFrmNaturalCh: the counts of the 11 channels around the cursor.
class TFrmNaturalCh : public QWidget {
public:
    explicit TFrmNaturalCh(QWidget* parent = nullptr);
    // Rows 1..11 show the channels centre - 5 .. centre + 5 and their counts ("%10ld");
    // channels outside the counts stay empty.
    void updateView(std::span<const int32_t> counts, int32_t cursor, int32_t start, int32_t width);
    QTableWidget* grid() const { return grid_; }
    // Channel and count texts of data row 1..11.
    QString channelText(int row) const;
    QString countText(int row) const;

private:
    QTableWidget* grid_ = nullptr;
};

// TOKBottomDlg3 ("保存場所の設定"): drive list, directory list, file list with a filter list, the
// file name line, the drive's capacity, used and free space, OK and Cancel.
class TOKBottomDlg3 : public QDialog {
public:
    TOKBottomDlg3(platform::Prompt& prompt, QWidget* parent = nullptr);

    // The caller's settings.
    void setLabels(const QString& capacity, const QString& used, const QString& free,
                   const QString& fileName);
    // Captions of the directory list, the file list, the drive list and the filter list.
    void setListLabels(const QString& folder, const QString& files, const QString& drive,
                       const QString& fileType);
    QString listLabel(int index) const; // 0 folder, 1 files, 2 drive, 3 file type
    // Qt filter text: "All file (*.*)|*.*" pairs of description and patterns separated by "|".
    void setFilter(const QString& filter);
    void setDirectory(const QString& directory);
    void setFileNameEditVisible(bool on);

    // A drive (mount point) was chosen: its volume information is read; a CD-ROM beeps; when
    // the information cannot be read the operator is told.
    void chooseDrive(const QString& root);
    void chooseDirectory(const QString& directory);
    void clickFile(const QString& name);

    QString directory() const { return directory_; }
    QString fileName() const { return fileName_; }
    QString capacityText() const;
    QString usedText() const;
    QString freeText() const;

    std::function<void()> beep; // default: the system beep

private:
    void fillLists();

    platform::Prompt& prompt_;
    QString directory_;
    QString fileName_;
    QStringList patterns_;
    QComboBox* drives_ = nullptr;
    QListWidget* directories_ = nullptr;
    QListWidget* files_ = nullptr;
    QComboBox* filters_ = nullptr;
    QLabel* fileLine_ = nullptr;
    QLineEdit* fileEdit_ = nullptr;
    QLabel* capacity_ = nullptr;
    QLabel* used_ = nullptr;
    QLabel* free_ = nullptr;
    QLabel* capacityCaption_ = nullptr;
    QLabel* usedCaption_ = nullptr;
    QLabel* freeCaption_ = nullptr;
    std::array<QLabel*, 4> listCaptions_{};
    QString fileLineCaption_;
};

// Bytes with thousands separators ("1,234,567").
QString groupedNumber(qint64 value);

} // namespace spektola
