// SPDX-License-Identifier: Apache-2.0
#include "ui/display/display_dialogs.h"

#include "acquisition/language_file.h"
#include "platform/prompt.h"
#include "ui/display/display_rules.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTableWidget>

#include <algorithm>

namespace spektola {
namespace {

QString languageText(const LanguageTexts* language, int entry, const char* builtIn) {
    if (language && language->status == LanguageTexts::Status::Loaded) {
        const QString t = language->message(entry);
        if (!t.isEmpty()) return t;
    }
    return QString::fromUtf8(builtIn);
}

} // namespace

TChngVColDlg::TChngVColDlg(const LanguageTexts* language, QWidget* parent)
    : widgets::TChngVColDlg(widgets::ColourDialogTexts{languageText(language, 92, "表示色設定"),
                                                       languageText(language, 93, "設定ｱｲﾃﾑ"),
                                                       languageText(language, 94, "既定値"),
                                                       languageText(language, 95, "標準偏差"),
                                                       {languageText(language, 96, "ｽﾍﾟｸﾄﾙ"),
                                                        languageText(language, 97, "背景"),
                                                        languageText(language, 98, "ﾌﾚｰﾑ"),
                                                        languageText(language, 99, "ｶｰｿﾙ"),
                                                        languageText(language, 100, "ｵｰﾊﾞｰﾗｯﾌﾟ")}},
                            2, parent) {}

QString groupedNumber(qint64 value) {
    QString digits = QString::number(value < 0 ? -value : value);
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

TOKBottomDlg3::TOKBottomDlg3(platform::Prompt& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt) {
    setObjectName(QStringLiteral("OKBottomDlg3"));
    setWindowTitle(QStringLiteral("保存場所の設定"));
    // Left: the drive and directory lists; right: the file name line, the file and filter lists;
    // each list under its caption.
    const char* captionNames[] = {"FolderLabel", "FilesLabel", "DriveLabel", "FileTypeLabel"};
    const QString captions[] = {QStringLiteral("ﾌｫﾙﾀﾞ"), QStringLiteral("ﾌｧｲﾙ"),
                                QStringLiteral("ﾄﾞﾗｲﾌﾞ"), QStringLiteral("ﾌｧｲﾙの種類")};
    const QRect captionRects[] = {
        {8, 46, 200, 16}, {216, 46, 160, 16}, {8, 2, 200, 16}, {216, 154, 160, 16}};
    for (std::size_t i = 0; i < listCaptions_.size(); ++i) {
        listCaptions_[i] = new QLabel(captions[i], this);
        listCaptions_[i]->setObjectName(QString::fromLatin1(captionNames[i]));
        listCaptions_[i]->setGeometry(captionRects[i]);
    }
    drives_ = new QComboBox(this);
    drives_->setObjectName(QStringLiteral("DriveComboBox1"));
    drives_->setGeometry(8, 20, 200, 22);
    directories_ = new QListWidget(this);
    directories_->setObjectName(QStringLiteral("DirectoryListBox1"));
    directories_->setGeometry(8, 62, 200, 134);
    files_ = new QListWidget(this);
    files_->setObjectName(QStringLiteral("FileListBox1"));
    files_->setGeometry(216, 62, 160, 90);
    filters_ = new QComboBox(this);
    filters_->setObjectName(QStringLiteral("FilterComboBox1"));
    filters_->setGeometry(216, 172, 160, 22);
    fileLineCaption_ = QStringLiteral("ﾌｧｲﾙ名:");
    fileLine_ = new QLabel(fileLineCaption_, this);
    fileLine_->setObjectName(QStringLiteral("FileNameLabel"));
    fileLine_->setGeometry(216, 20, 160, 22);
    fileEdit_ = new QLineEdit(this);
    fileEdit_->setObjectName(QStringLiteral("FileNameEdit"));
    fileEdit_->setGeometry(216, 20, 160, 22);
    fileEdit_->hide();
    auto row = [this](int y, const QString& caption, QLabel*& captionLabel, QLabel*& value,
                      const char* name) {
        captionLabel = new QLabel(caption, this);
        captionLabel->setGeometry(8, y, 90, 18);
        value = new QLabel(this);
        value->setObjectName(QString::fromLatin1(name));
        value->setGeometry(100, y, 180, 18);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    row(204, QStringLiteral("容量："), capacityCaption_, capacity_, "CapacityLabel");
    row(222, QStringLiteral("使用領域："), usedCaption_, used_, "UsedLabel");
    row(240, QStringLiteral("空き領域："), freeCaption_, free_, "FreeLabel");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setGeometry(296, 204, 80, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (fileEdit_->isVisible()) fileName_ = fileEdit_->text();
        accept();
    });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setGeometry(296, 234, 80, 24);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(384, 266);

    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid()) drives_->addItem(volume.rootPath());
    }
    connect(drives_, &QComboBox::activated, this,
            [this](int index) { chooseDrive(drives_->itemText(index)); });
    connect(directories_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        chooseDirectory(QDir(directory_).absoluteFilePath(item->text()));
    });
    connect(files_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { clickFile(item->text()); });
    connect(filters_, &QComboBox::activated, this, [this](int index) {
        patterns_ =
            filters_->itemData(index).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        fillLists();
    });
    setFilter(QStringLiteral("All file (*.*)|*.*"));
}

void TOKBottomDlg3::setLabels(const QString& capacity, const QString& used, const QString& free,
                              const QString& fileName) {
    capacityCaption_->setText(capacity);
    usedCaption_->setText(used);
    freeCaption_->setText(free);
    fileLineCaption_ = fileName;
    fileLine_->setText(fileLineCaption_ + fileName_);
}

void TOKBottomDlg3::setListLabels(const QString& folder, const QString& files, const QString& drive,
                                  const QString& fileType) {
    const QString texts[] = {folder, files, drive, fileType};
    for (std::size_t i = 0; i < listCaptions_.size(); ++i) listCaptions_[i]->setText(texts[i]);
}

QString TOKBottomDlg3::listLabel(int index) const {
    if (index < 0 || index >= int(listCaptions_.size())) return {};
    return listCaptions_[std::size_t(index)]->text();
}

void TOKBottomDlg3::setFilter(const QString& filter) {
    filters_->clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) filters_->addItem(parts[i], parts[i + 1]);
    patterns_ = filters_->count() > 0
                    ? filters_->itemData(0).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts)
                    : QStringList{QStringLiteral("*")};
    fillLists();
}

void TOKBottomDlg3::setDirectory(const QString& directory) {
    chooseDirectory(directory);
    const QStorageInfo volume(directory_);
    if (volume.isValid()) {
        const int index = drives_->findText(volume.rootPath());
        if (index >= 0) drives_->setCurrentIndex(index);
        chooseDrive(volume.rootPath());
        chooseDirectory(directory);
    }
}

void TOKBottomDlg3::setFileNameEditVisible(bool on) {
    fileEdit_->setVisible(on);
    fileLine_->setVisible(!on);
}

void TOKBottomDlg3::chooseDrive(const QString& root) {
    const QStorageInfo volume(root);
    if (!volume.isValid() || !volume.isReady() || volume.bytesTotal() < 0) {
        capacity_->clear();
        used_->clear();
        free_->clear();
        prompt_.message(QStringLiteral("Information on the drive cannot be acquired."),
                        windowTitle(), platform::MessageIcon::Warning,
                        platform::MessageButtons::Ok);
        return;
    }
    const QByteArray type = volume.fileSystemType();
    if (type == "iso9660" || type == "udf") {
        prompt_.beep();
    }
    capacity_->setText(groupedNumber(volume.bytesTotal()));
    used_->setText(groupedNumber(volume.bytesTotal() - volume.bytesFree()));
    free_->setText(groupedNumber(volume.bytesFree()));
    if (!directory_.startsWith(volume.rootPath())) chooseDirectory(volume.rootPath());
}

void TOKBottomDlg3::chooseDirectory(const QString& directory) {
    const QDir dir(directory);
    if (!dir.exists()) return;
    directory_ = dir.canonicalPath();
    fileName_.clear();
    fileLine_->setText(fileLineCaption_);
    fillLists();
}

void TOKBottomDlg3::clickFile(const QString& name) {
    fileName_ = name;
    fileEdit_->setText(name);
    fileLine_->setText(fileLineCaption_ + name);
}

QString TOKBottomDlg3::capacityText() const {
    return capacity_->text();
}
QString TOKBottomDlg3::usedText() const {
    return used_->text();
}
QString TOKBottomDlg3::freeText() const {
    return free_->text();
}

void TOKBottomDlg3::fillLists() {
    directories_->clear();
    files_->clear();
    if (directory_.isEmpty()) return;
    const QDir dir(directory_);
    if (!dir.isRoot()) directories_->addItem(QStringLiteral(".."));
    directories_->addItems(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name));
    QStringList patterns;
    for (const QString& p : patterns_)
        patterns << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    files_->addItems(dir.entryList(patterns, QDir::Files, QDir::Name));
}

} // namespace spektola
