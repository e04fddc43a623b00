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

// Swatch order of the dialog: palette entries 0..14.
constexpr int kSwatches = 15;

QString languageText(const LanguageTexts* language, int entry, const char* builtIn) {
    if (language && language->status == LanguageTexts::Status::Loaded) {
        const QString t = language->message(entry);
        if (!t.isEmpty()) return t;
    }
    return QString::fromUtf8(builtIn);
}

void paintFrame(QFrame* frame, QRgb colour) {
    QPalette p = frame->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(colour));
    frame->setPalette(p);
    frame->update();
}

int roleOfByte(int byteIndex) {
    return byteIndex == 10 ? 5 : byteIndex % 5;
}

} // namespace

QString groupedNumber(qint64 value) {
    QString digits = QString::number(value < 0 ? -value : value);
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

// ---------------------------------------------------------------------------------------------

TChngVColDlg::TChngVColDlg(const LanguageTexts* language, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChngVColDlg"));
    setWindowTitle(languageText(language, 92, "表示色設定"));
    auto* group = new QGroupBox(languageText(language, 93, "設定ｱｲﾃﾑ"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    const char* roleNames[5] = {"ｽﾍﾟｸﾄﾙ", "背景", "ﾌﾚｰﾑ", "ｶｰｿﾙ", "ｵｰﾊﾞｰﾗｯﾌﾟ"};
    roles_ = new QButtonGroup(this);
    auto* mcaTitle = new QLabel(QStringLiteral("MCA"), group);
    mcaTitle->move(96, 18);
    auto* memTitle = new QLabel(QStringLiteral("MEM"), group);
    memTitle->move(176, 18);
    for (int r = 0; r < 5; ++r) {
        auto* caption = new QLabel(languageText(language, 96 + r, roleNames[r]), group);
        caption->setObjectName(QStringLiteral("RoleLabel%1").arg(r));
        caption->move(8, 38 + r * 24);
        for (int column = 0; column < 2; ++column) {
            const int byte = column * 5 + r;
            auto* radio = new QRadioButton(group);
            radio->setObjectName(QStringLiteral("RoleRadio%1").arg(byte));
            radio->move(80 + column * 80, 38 + r * 24);
            roles_->addButton(radio, byte);
            auto* sample = new QFrame(group);
            sample->setObjectName(QStringLiteral("Sample%1").arg(byte));
            sample->setFrameStyle(QFrame::Box | QFrame::Plain);
            sample->setAutoFillBackground(true);
            sample->setGeometry(100 + column * 80, 38 + r * 24, 40, 16);
            sampleFrames_[static_cast<std::size_t>(byte)] = sample;
        }
    }
    // The standard deviation row stays hidden; its sample still carries byte 10.
    auto* stdLabel = new QLabel(languageText(language, 95, "標準偏差"), group);
    stdLabel->setObjectName(QStringLiteral("StdDevLabel"));
    auto* stdSample = new QFrame(group);
    stdSample->setObjectName(QStringLiteral("Sample10"));
    stdSample->setAutoFillBackground(true);
    sampleFrames_[10] = stdSample;
    stdLabel->hide();
    stdSample->hide();
    // Without the 38-pixel row the group ends below the fifth role.
    group->setGeometry(8, 8, 240, 38 + 5 * 24 + 4);

    const render::Palette& pal = render::standardPalette();
    for (int i = 0; i < kSwatches; ++i) {
        auto* swatch = new QPushButton(group->parentWidget());
        swatch->setObjectName(QStringLiteral("Swatch%1").arg(i));
        swatch->setGeometry(8 + (i % 8) * 30, group->geometry().bottom() + 8 + (i / 8) * 24, 26,
                            20);
        swatch->setFlat(true);
        swatch->setAutoFillBackground(true);
        QPalette p = swatch->palette();
        p.setColor(QPalette::Button, QColor::fromRgb(pal[static_cast<std::size_t>(i)]));
        swatch->setPalette(p);
        swatch->setFocusPolicy(Qt::NoFocus);
        connect(swatch, &QPushButton::clicked, this, [this, i] { chooseSwatch(i); });
    }
    const int buttonsY = group->geometry().bottom() + 64;
    auto* defaults = new QPushButton(languageText(language, 94, "既定値"), this);
    defaults->setObjectName(QStringLiteral("DefaultButton"));
    defaults->setGeometry(8, buttonsY, 72, 24);
    connect(defaults, &QPushButton::clicked, this, [this] { setDefaults(); });
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setGeometry(96, buttonsY, 72, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setGeometry(176, buttonsY, 72, 24);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(256, buttonsY + 32);
    roles_->button(0)->setChecked(true);
}

void TChngVColDlg::setColours(const ColourBytes& bytes) {
    const render::Palette& pal = render::standardPalette();
    for (int b = 0; b < kColourBytes; ++b) {
        const int slot = b >= 5 && b < 10 ? 0 : 1; // a MEM or an MCA slot
        const auto role = static_cast<render::ColourRole>(roleOfByte(b));
        const QRgb fallback = pal[static_cast<std::size_t>(render::defaultColourIndex(slot, role))];
        samples_[static_cast<std::size_t>(b)] =
            render::paletteColour(pal, bytes[static_cast<std::size_t>(b)], fallback);
        showSample(b);
    }
}

void TChngVColDlg::selectRole(int byteIndex) {
    if (QAbstractButton* b = roles_->button(std::clamp(byteIndex, 0, 9))) b->setChecked(true);
}

int TChngVColDlg::selectedRole() const {
    return roles_->checkedId();
}

void TChngVColDlg::chooseSwatch(int swatch) {
    const int role = selectedRole();
    if (role < 0 || swatch < 0 || swatch >= kSwatches) return;
    samples_[static_cast<std::size_t>(role)] =
        render::standardPalette()[static_cast<std::size_t>(swatch)];
    showSample(role);
}

void TChngVColDlg::setDefaults() {
    const render::Palette& pal = render::standardPalette();
    const std::array<int, 5> roles = {3, 7, 1, 1, 4}; // lime, black, red, red, aqua
    for (int b = 0; b < 10; ++b) samples_[static_cast<std::size_t>(b)] = pal[roles[b % 5]];
    samples_[10] = pal[3];
    for (int b = 0; b < kColourBytes; ++b) showSample(b);
}

ColourBytes TChngVColDlg::colourBytes() const {
    ColourBytes bytes{};
    for (int b = 0; b < kColourBytes; ++b) {
        const int index = render::paletteIndexOf(render::standardPalette(),
                                                 samples_[static_cast<std::size_t>(b)]);
        bytes[static_cast<std::size_t>(b)] = static_cast<uint8_t>(std::max(index, 0));
    }
    return bytes;
}

void TChngVColDlg::showSample(int byteIndex) {
    paintFrame(sampleFrames_[static_cast<std::size_t>(byteIndex)],
               samples_[static_cast<std::size_t>(byteIndex)]);
}

// ---------------------------------------------------------------------------------------------

TFrmNaturalCh::TFrmNaturalCh(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("FrmNaturalCh"));
    setWindowTitle(QStringLiteral("Natural Channel"));
    grid_ = new QTableWidget(12, 3, this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setFocusPolicy(Qt::NoFocus);
    const int widths[3] = {32, 64, 62};
    const char* titles[3] = {" Ch ", "     data", "      Ovr"};
    QFont f = grid_->font();
    f.setPixelSize(11);
    grid_->setFont(f);
    for (int c = 0; c < 3; ++c) {
        grid_->setColumnWidth(c, widths[c]);
        grid_->setItem(0, c, new QTableWidgetItem(QString::fromLatin1(titles[c])));
        for (int r = 1; r < 12; ++r) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(r, c, item);
        }
    }
    for (int r = 0; r < 12; ++r) grid_->setRowHeight(r, 16);
    // The grid is 102 pixels wide (it scrolls its third column) and the window 9 pixels wider.
    grid_->setGeometry(0, 0, 102, 12 * 16 + 4);
    setFixedSize(102 + 9, 12 * 16 + 4);
}

void TFrmNaturalCh::updateView(std::span<const int32_t> counts, int32_t cursor, int32_t start,
                               int32_t width) {
    const int32_t centre = ui::naturalChannelCentre(cursor, start, width);
    for (int r = 1; r <= 11; ++r) {
        grid_->item(r, 1)->setText(QString());
        grid_->item(r, 2)->setText(QString());
        const int64_t ch = static_cast<int64_t>(centre) - 6 + r;
        if (ch < 0 || ch >= static_cast<int64_t>(counts.size())) {
            grid_->item(r, 0)->setText(QString());
            continue;
        }
        grid_->item(r, 0)->setText(QString::number(ch));
        grid_->item(r, 1)->setText(
            QString::asprintf("%10ld", static_cast<long>(counts[static_cast<std::size_t>(ch)])));
    }
}

QString TFrmNaturalCh::channelText(int row) const {
    return grid_->item(row, 0)->text();
}
QString TFrmNaturalCh::countText(int row) const {
    return grid_->item(row, 1)->text();
}

// ---------------------------------------------------------------------------------------------

TOKBottomDlg3::TOKBottomDlg3(platform::Prompt& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt) {
    setObjectName(QStringLiteral("OKBottomDlg3"));
    setWindowTitle(QStringLiteral("保存場所の設定"));
    beep = [] { QApplication::beep(); };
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
        if (beep) beep();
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
