// SPDX-License-Identifier: Apache-2.0
// Dialogs of the display settings: the colour settings dialog, the natural channel window and
// the directory chooser.
#pragma once

#include "render/palette.h"
#include "widgets/colour_dialog.h"
#include "widgets/small_dialogs.h"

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

using widgets::ColourBytes;
using widgets::kColourBytes;
using widgets::TFrmNaturalCh;

// The colour settings dialog with both columns and the language texts (entries 92..100) where
// a language file is loaded.
class TChngVColDlg : public widgets::TChngVColDlg {
public:
    explicit TChngVColDlg(const LanguageTexts* language, QWidget* parent = nullptr);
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
