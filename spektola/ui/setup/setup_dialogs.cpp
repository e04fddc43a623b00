// SPDX-License-Identifier: Apache-2.0
#include "ui/setup/setup_dialogs.h"
#include "acq/module_info.h"
#include "acquisition/message_ids.h"

#include "common/cp932.h"
#include "common/status_record.h"
#include "platform/prompt.h"
#include "ui/setup/numeric_edit.h"
#include "widgets/audio_input_dialog.h"
#include "widgets/enter_moves_on.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>

namespace spektola::setup {

namespace {

const QStringList kPhaSizes{"1024", "2048", "4096", "8192"};
const QStringList kAllSizes{"64", "128", "256", "512", "1024", "2048", "4096", "8192"};

QStringList allTimeUnits() {
    QStringList list;
    for (int i = 0; i <= 8; ++i) list << QString::fromUtf8(mca::timeUnitText(i).data());
    return list;
}
const QStringList kPhaTimeUnits{"10ms", "1sec"};

int16_t toInt16(long long v) {
    return static_cast<int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX));
}
int32_t toInt32(long long v) {
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}
uint32_t toUInt32(long long v) {
    return static_cast<uint32_t>(std::clamp<long long>(v, 0, UINT32_MAX));
}
// Presets and sweeps: at most 2000000000.
uint32_t toPreset(long long v) {
    return static_cast<uint32_t>(std::clamp<long long>(v, 0, kPresetLimit));
}

QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("OKBtn");
    box->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole)
        ->setObjectName("CancelBtn");
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Enter in a box moves the focus on; it must not press a default button.
    ok->setAutoDefault(false);
    return box;
}

QLineEdit* numberEdit(QWidget* parent, const char* name, NumericKind kind, int maxLength,
                      const QString& text = {}) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    NumericEditFilter::install(edit, kind, maxLength);
    return edit;
}

QComboBox* list(QWidget* parent, const char* name, const QStringList& items = {}) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    widgets::moveFocusOnEnter(box);
    return box;
}

// Index 0..3 of 1024..8192, or -1.
int phaSizeIndex(int size) {
    return mca::phaMemorySizeCode(size);
}
// Index 0..7 of 64..8192, or -1.
int anySizeIndex(int size) {
    const int small = mca::smallMemorySizeCode(size);
    if (small >= 0) return small;
    const int pha = mca::phaMemorySizeCode(size);
    return pha >= 0 ? pha + 4 : -1;
}

// Numbers separated by any of "/,.: "; parts that are not numbers give nothing.
std::vector<std::optional<int>> splitNumbers(const QString& text) {
    std::vector<std::optional<int>> out;
    for (const QString& part : text.split(QRegularExpression("[/,.: ]"), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.toInt(&ok);
        out.push_back(ok ? std::optional<int>(v) : std::nullopt);
    }
    return out;
}

QString coefficientText(float v) {
    return QString::asprintf("%9.6E", static_cast<double>(v));
}

} // namespace

// --- MCA setup -----------------------------------------------------------------------------

TOKRightDlg2::TOKRightDlg2(TComData& data, int moduleNumber, const LanguageTexts& language,
                           QWidget* parent)
    : QDialog(parent), data_(data) {
    setObjectName("OKRightDlg2");
    setWindowTitle(language.message(msg::kMcaSetupTitle));
    const mca::McaStatus& r = data.status[kModuleSlot];

    auto* top = new QVBoxLayout(this);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(new QLabel(language.message(msg::kMcaNumberLabel), this));
    mcaNumberLabel = new QLabel(QString::number(moduleNumber), this);
    mcaNumberLabel->setObjectName("MCANumLabel");
    idRow->addWidget(mcaNumberLabel);
    idRow->addWidget(new QLabel(language.message(msg::kSerialLabel), this));
    serialLabel = new QLabel(mca::fromCp932(mca::fieldText(r.serial)), this);
    serialLabel->setObjectName("SerialLabel");
    idRow->addWidget(serialLabel);
    // A serial-port spectrometer reports no dead time: say how its live time is made.
    const std::string note = acq::liveTimeNoteFor(mca::fieldText(r.serial));
    liveTimeHint = new QLabel(QString::fromStdString(note), this);
    liveTimeHint->setObjectName("LiveTimeHint");
    liveTimeHint->setWordWrap(true);
    liveTimeHint->setVisible(!note.empty());
    top->addLayout(idRow);

    modeGroup_ = new QGroupBox(language.message(msg::kModeGroup), this);
    modeGroup_->setObjectName("ModeGroup");
    phaButton = new QRadioButton(QStringLiteral("PHA"), modeGroup_);
    mcsButton = new QRadioButton(QStringLiteral("MCS"), modeGroup_);
    auto* modeRow = new QHBoxLayout(modeGroup_);
    modeRow->addWidget(phaButton);
    modeRow->addWidget(mcsButton);
    top->addWidget(liveTimeHint);
    top->addWidget(modeGroup_);

    stopModeGroup = new QGroupBox(language.message(msg::kStopModeGroup), this);
    stopModeGroup->setObjectName("StopModeGroup");
    stopClock = new QRadioButton(language.message(msg::kStopByRealTime), stopModeGroup);
    stopLive = new QRadioButton(language.message(msg::kStopByLiveTime), stopModeGroup);
    auto* stopRow = new QHBoxLayout(stopModeGroup);
    stopRow->addWidget(stopClock);
    stopRow->addWidget(stopLive);
    top->addWidget(stopModeGroup);

    mcsGroup = new QGroupBox(language.message(msg::kMcsGroup), this);
    mcsGroup->setObjectName("McsGroup");
    mcssButton = new QRadioButton(language.message(msg::kMcsSingle), mcsGroup);
    mcsrButton = new QRadioButton(language.message(msg::kMcsRepeat), mcsGroup);
    auto* mcsRow = new QHBoxLayout(mcsGroup);
    mcsRow->addWidget(mcssButton);
    mcsRow->addWidget(mcsrButton);
    top->addWidget(mcsGroup);

    auto* form = new QFormLayout;
    memorySizeList = list(this, "MemSizeList", kPhaSizes);
    timeUnitList = list(this, "TimeUnitList");
    presetEdit =
        numberEdit(this, "PresetEdit", NumericKind::Integer, 10, QString::number(r.presetTime));
    lldEdit = numberEdit(this, "LLDEdit", NumericKind::Integer, 4, QString::number(r.lld));
    uldEdit = numberEdit(this, "ULDEdit", NumericKind::Integer, 4, QString::number(r.uld));
    zeroEdit = numberEdit(this, "ZEROEdit", NumericKind::Integer, 4, QString::number(r.zero));
    dwellEdit =
        numberEdit(this, "DwellEdit", NumericKind::Integer, 2, QString::number(r.mcsDwellTime));
    sweepsEdit = numberEdit(this, "SweepsEdit", NumericKind::Integer, 10,
                            QString::number(r.mcsPresetSweeps));
    form->addRow(language.message(msg::kMemorySizeLabel), memorySizeList);
    form->addRow(language.message(msg::kTimeUnitLabel), timeUnitList);
    form->addRow(language.message(msg::kPresetTimeLabel), presetEdit);
    form->addRow(language.message(msg::kLldLabel), lldEdit);
    form->addRow(language.message(msg::kUldLabel), uldEdit);
    form->addRow(language.message(msg::kZeroLabel), zeroEdit);
    form->addRow(language.message(msg::kDwellTimeLabel), dwellEdit);
    form->addRow(language.message(msg::kPresetSweepsLabel), sweepsEdit);
    top->addLayout(form);
    soundCardButton = new QPushButton(QStringLiteral("Sound-card input..."), this);
    soundCardButton->setObjectName("SoundCardBtn");
    soundCardButton->setAutoDefault(false);
    soundCardButton->setVisible(false);
    connect(soundCardButton, &QPushButton::clicked, this, [this] {
        widgets::AudioInputDialog dialog(audioHandle_, serialLabel->text(), this);
        dialog.exec();
    });
    top->addWidget(soundCardButton, 0, Qt::AlignLeft);
    top->addWidget(okCancel(this));

    (r.phaStopMode == 0 ? stopClock : stopLive)->setChecked(true);
    (r.mcsMode != '0' ? mcsrButton : mcssButton)->setChecked(true);
    const int modeIndex = r.mode == mca::kModeMcs ? 1 : 0;
    (modeIndex == 1 ? mcsButton : phaButton)->setChecked(true);
    setModeLayout(modeIndex);
    connect(mcsButton, &QRadioButton::toggled, this,
            [this](bool on) { setModeLayout(on ? 1 : 0); });
}

void TOKRightDlg2::offerSoundCardInput(std::function<int16_t()> handle) {
    audioHandle_ = std::move(handle);
    soundCardButton->setVisible(audioHandle_ && widgets::isSoundCardModule(audioHandle_()));
}

void TOKRightDlg2::setModeLayout(int modeIndex) {
    const mca::McaStatus& r = data_.status[kModuleSlot];
    const bool pha = modeIndex == 0;
    stopModeGroup->setVisible(pha);
    mcsGroup->setVisible(!pha);
    for (QLineEdit* e : {presetEdit, lldEdit, uldEdit, zeroEdit}) e->setEnabled(pha);
    for (QLineEdit* e : {dwellEdit, sweepsEdit}) e->setEnabled(!pha);
    timeUnitList->clear();
    if (pha) {
        memorySizeList->setCurrentIndex(phaSizeIndex(r.phaMemorySize));
        timeUnitList->addItems(kPhaTimeUnits);
        timeUnitList->setCurrentIndex(r.phaTimeUnit == 6 ? 1 : 0);
    } else {
        memorySizeList->setCurrentIndex(phaSizeIndex(r.mcsMemorySize));
        timeUnitList->addItems(allTimeUnits());
        timeUnitList->setCurrentIndex(r.mcsTimeUnit >= 0 && r.mcsTimeUnit <= 8 ? r.mcsTimeUnit
                                                                               : -1);
        sweepsEdit->setText(QString::number(r.mcsPresetSweeps));
    }
}

void TOKRightDlg2::apply() {
    const bool pha = phaButton->isChecked();
    const int size = memorySizeList->currentIndex() >= 0
                         ? kPhaSizes[memorySizeList->currentIndex()].toInt()
                         : 0; // no size chosen: the records keep theirs
    auto write = [&](mca::McaStatus* r) {
        r->mode = pha ? mca::kModePha : mca::kModeMcs;
        if (pha) {
            r->phaStopMode = stopLive->isChecked() ? 1 : 0;
            if (size) r->phaMemorySize = static_cast<int16_t>(size);
            r->phaTimeUnit = timeUnitList->currentIndex() == 1 ? 6 : 4;
            r->presetTime = toPreset(readInteger(presetEdit->text()));
            r->lld = toInt16(readInteger(lldEdit->text()));
            r->uld = toInt16(readInteger(uldEdit->text()));
            r->zero = toInt16(readInteger(zeroEdit->text()));
        } else {
            r->mcsMode = mcsrButton->isChecked() ? '1' : '0';
            if (size) r->mcsMemorySize = r->phaMemorySize = static_cast<int16_t>(size);
            if (timeUnitList->currentIndex() >= 0)
                r->mcsTimeUnit = static_cast<int16_t>(timeUnitList->currentIndex());
            r->mcsDwellTime = toInt16(readInteger(dwellEdit->text()));
            r->mcsPresetSweeps = toPreset(readInteger(sweepsEdit->text()));
        }
    };
    // The polling thread writes slot 1's times and stopped flag: change its record under the lock.
    data_.module.write([&](mca::McaStatus& r, SpectrumCounts&) { write(&r); });
    write(&data_.setup);
}

void TOKRightDlg2::accept() {
    apply();
    QDialog::accept();
}

void mcaSetupAccepted(TComData& data, int phaSizeBefore, SetupPort& actions) {
    const int size = data.status[std::clamp(data.currentSlot, 0, kSlotCount - 1)].phaMemorySize;
    if (size != phaSizeBefore) actions.resetDisplayWindow(std::clamp(size, 1, kChannels));
    actions.redraw();
    actions.saveSetupFile();
}

// --- ADC panel -----------------------------------------------------------------------------

QGroupBox* makeAdcSetupGroup(QWidget* parent) {
    auto* group = new QGroupBox(QStringLiteral("ADC設定"), parent);
    group->setObjectName("ADCSetupGrp");
    auto* grid = new QGridLayout(group);
    const char* names[3][3] = {{"LLDScroll", "LLDMask", "LLD"},
                               {"ULDScroll", "ULDMask", "ULD"},
                               {"ZEROScroll", "ZEROMask", "ZERO"}};
    for (int k = 0; k < 3; ++k) {
        auto* bar = new QScrollBar(Qt::Horizontal, group);
        bar->setObjectName(names[k][0]);
        bar->setRange(0, 4095);
        auto* edit = new QLineEdit(group);
        edit->setObjectName(names[k][1]);
        grid->addWidget(new QLabel(names[k][2], group), k, 0);
        grid->addWidget(bar, k, 1);
        grid->addWidget(edit, k, 2);
    }
    auto* step = new QLineEdit(group);
    step->setObjectName("ChngMask");
    grid->addWidget(new QLabel(QStringLiteral("ｽﾃｯﾌﾟ変更"), group), 3, 0);
    grid->addWidget(step, 3, 2);
    auto* close = new QPushButton(QStringLiteral("閉じる(&o)"), group);
    close->setObjectName("Button7");
    grid->addWidget(close, 4, 2);
    return group;
}

AdcPanel* AdcPanel::bind(QGroupBox* group, TComData& data, AdcPort& port) {
    if (!group) return nullptr;
    const char* names[] = {"LLDScroll", "ULDScroll", "ZEROScroll"};
    const char* masks[] = {"LLDMask", "ULDMask", "ZEROMask"};
    for (int k = 0; k < 3; ++k)
        if (!group->findChild<QScrollBar*>(names[k]) || !group->findChild<QLineEdit*>(masks[k]))
            return nullptr;
    if (!group->findChild<QLineEdit*>("ChngMask") || !group->findChild<QPushButton*>("Button7"))
        return nullptr;
    return new AdcPanel(group, data, port);
}

AdcPanel::AdcPanel(QGroupBox* g, TComData& data, AdcPort& port)
    : QObject(g), group(g), data_(data), port_(port) {
    const char* names[] = {"LLDScroll", "ULDScroll", "ZEROScroll"};
    const char* masks[] = {"LLDMask", "ULDMask", "ZEROMask"};
    for (int k = 0; k < 3; ++k) {
        scroll[k] = group->findChild<QScrollBar*>(names[k]);
        scroll[k]->setRange(0, 4095);
        mask[k] = group->findChild<QLineEdit*>(masks[k]);
        mask[k]->setToolTip(QStringLiteral("Hit ENTER Key and Fixation of value"));
        auto* filter = NumericEditFilter::install(mask[k], NumericKind::Integer, 4);
        filter->onEnter = [this, k] {
            takeText(k);
            return true;
        };
        mask[k]->installEventFilter(this);
        connect(scroll[k], &QScrollBar::valueChanged, this, [this, k](int v) {
            if (opening_) return;
            mask[k]->setText(QString::number(v));
            store(k, v);
        });
        connect(mask[k], &QLineEdit::textEdited, this, [this, k](const QString& t) {
            if (t.isEmpty()) return;
            port_.pause();
            takeText(k);
            port_.resume();
        });
    }
    stepMask = group->findChild<QLineEdit*>("ChngMask");
    NumericEditFilter::install(stepMask, NumericKind::Integer, 3);
    connect(stepMask, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t.isEmpty()) return;
        const int step = static_cast<int>(std::clamp<long long>(readInteger(t), 1, 999));
        data_.setup.adcStep = static_cast<int16_t>(step);
        for (QScrollBar* s : scroll) s->setSingleStep(step);
    });
    connect(group->findChild<QPushButton*>("Button7"), &QPushButton::clicked, this, [this] {
        group->hide();
        port_.closed();
    });
}

void AdcPanel::open() {
    opening_ = true;
    const int16_t values[3] = {data_.setup.lld, data_.setup.uld, data_.setup.zero};
    const int step = std::clamp<int>(data_.setup.adcStep, 1, 999);
    for (int k = 0; k < 3; ++k) {
        scroll[k]->setSingleStep(step);
        scroll[k]->setValue(values[k]);
        mask[k]->setText(QString::number(scroll[k]->value()));
    }
    stepMask->setText(QString::number(data_.setup.adcStep));
    opening_ = false;
    group->setEnabled(true);
    group->show();
}

void AdcPanel::store(int kind, int value) {
    const auto v = static_cast<int16_t>(std::clamp(value, 0, 4095));
    mca::McaStatus& slot = data_.status[std::clamp(data_.currentSlot, 0, kSlotCount - 1)];
    int16_t mca::McaStatus::*field = kind == 0   ? &mca::McaStatus::lld
                                     : kind == 1 ? &mca::McaStatus::uld
                                                 : &mca::McaStatus::zero;
    data_.setup.*field = v;
    slot.*field = v;
    // The module gets the value just stored; offline there is no device to send it to.
    if (!data_.connected.load()) return;
    port_.pause();
    port_.send(kind, v);
    port_.resume();
}

void AdcPanel::takeText(int kind) {
    const QString text = mask[kind]->text();
    if (text.isEmpty()) return;
    const int v = static_cast<int>(std::clamp<long long>(readInteger(text), 0, 4095));
    opening_ = true; // the bar follows without storing twice
    scroll[kind]->setValue(v);
    opening_ = false;
    store(kind, v);
}

bool AdcPanel::eventFilter(QObject* watched, QEvent* event) {
    for (int k = 0; k < 3; ++k) {
        if (watched != mask[k]) continue;
        if (event->type() == QEvent::FocusIn) port_.pause();
        if (event->type() == QEvent::FocusOut) {
            takeText(k);
            port_.resume();
        }
    }
    return false;
}

// --- USB device ----------------------------------------------------------------------------

TOKBottomDlg::TOKBottomDlg(TComData& data, const LanguageTexts& language, platform::Prompt& prompt,
                           QWidget* parent)
    : QDialog(parent), prompt_(prompt) {
    setObjectName("OKBottomDlg");
    setWindowTitle(language.message(msg::kUsbDeviceTitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(language.message(msg::kUsbSerialLabel), this));
    portMaskEdit = numberEdit(this, "PortMaskEdit", NumericKind::Hex, 8,
                              mca::fromCp932(mca::fieldText(data.setup.serial)));
    NumericEditFilter* filter = portMaskEdit->findChild<NumericEditFilter*>();
    filter->onEnter = [this] {
        if (portMaskEdit->text().isEmpty()) portMaskEdit->setText(QStringLiteral("0000"));
        accept();
        return true;
    };
    top->addWidget(portMaskEdit);
    top->addWidget(okCancel(this));
}

bool TOKBottomDlg::isValidSerial(const QString& text) {
    if (text.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!QString(text[i]).contains(QRegularExpression("^[0-9A-Fa-f]$"))) return false;
    return true;
}

QString TOKBottomDlg::serial() const {
    return portMaskEdit->text();
}

void TOKBottomDlg::accept() {
    if (!isValidSerial(serial())) {
        prompt_.message(QStringLiteral("入力値が間違っています!\n") + serial(), windowTitle(),
                        platform::MessageIcon::Information, platform::MessageButtons::Yes);
        return;
    }
    QDialog::accept();
}

void usbDeviceAccepted(TComData& data, const QString& serial, SetupPort& actions) {
    actions.disconnect();
    const std::string bytes = mca::toCp932(serial);
    mca::setFieldText(data.setup.serial, bytes);
    mca::setFieldText(data.status[kModuleSlot].serial, bytes);
}

// --- change status -------------------------------------------------------------------------

TChngStatDlg::TChngStatDlg(TComData& data, const LanguageTexts& language, QWidget* parent)
    : QDialog(parent), data_(data), language_(language) {
    setObjectName("ChngStatDlg");
    setWindowTitle(language.message(msg::kChangeStatusTitle));
    const mca::McaStatus& r = data.status[std::clamp(data.currentSlot, 0, kSlotCount - 1)];
    const bool pha = r.mode != mca::kModeMcs;

    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    mcaNumberEdit =
        numberEdit(this, "MCANumEdit", NumericKind::Integer, 1, QString::number(r.mcaNumber));
    modeList = list(this, "ModeList", {"PHA", "MCS"});
    memorySizeList = list(this, "MemSizeList", kAllSizes);
    timeUnitList = list(this, "TimeUnitList");
    presetModeList = list(this, "PresetModeList");
    presetModeLabel = new QLabel(this);
    presetLabel = new QLabel(this);
    presetEdit = numberEdit(this, "PresetEdit", NumericKind::Decimal, 10);
    liveEdit = numberEdit(this, "LiveEdit", NumericKind::Integer, 10, QString::number(r.liveTime));
    realEdit = numberEdit(this, "RealEdit", NumericKind::Integer, 10, QString::number(r.realTime));
    dateEdit = new QLineEdit(dateText(r.startYear, r.startMonth, r.startDay), this);
    dateEdit->setObjectName("DateEdit");
    dateEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9/,.: ]{0,10}"), dateEdit));
    widgets::moveFocusOnEnter(dateEdit);
    timeEdit = new QLineEdit(
        QString::asprintf("%02d:%02d:%02d", r.startHour, r.startMinute, r.startSecond), this);
    timeEdit->setObjectName("TimeEdit");
    timeEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9/,.: ]{0,8}"), timeEdit));
    widgets::moveFocusOnEnter(timeEdit);
    const float coefficients[5] = {r.energyA, r.energyB, r.energyC, r.fwhmA, r.fwhmB};
    const char* coefficientNames[5] = {"EngAEdit", "EngBEdit", "EngCEdit", "FwhmAEdit",
                                       "FwhmBEdit"};
    for (int i = 0; i < 5; ++i) {
        coefficientEdit[i] = new QLineEdit(coefficientText(coefficients[i]), this);
        coefficientEdit[i]->setObjectName(coefficientNames[i]);
        limitTyping(coefficientEdit[i], 12);
        widgets::moveFocusOnEnter(coefficientEdit[i]);
    }
    unitEdit = new QLineEdit(mca::fromCp932(mca::fieldText(r.unit)), this);
    unitEdit->setObjectName("UnitEdit");
    limitTyping(unitEdit, 3);
    widgets::moveFocusOnEnter(unitEdit);
    commentEdit = new QLineEdit(mca::fromCp932(mca::fieldText(r.comment)), this);
    commentEdit->setObjectName("edtCmnt");
    // 60 characters, and never more than the record's 63 bytes.
    limitTyping(commentEdit, 60, [](const QString& text) {
        return cp932Length(text) < qsizetype(sizeof(mca::McaStatus::comment)) ? text.size()
                                                                              : INT_MAX;
    });
    widgets::moveFocusOnEnter(commentEdit);
    for (int i = 0; i < 5; ++i) shownCoefficients_[i] = coefficientEdit[i]->text();
    shownUnit_ = unitEdit->text();
    shownComment_ = commentEdit->text();
    dwellEdit =
        numberEdit(this, "DwellEdit", NumericKind::Integer, 2, QString::number(r.mcsDwellTime));
    dwellLabel = new QLabel(language.message(msg::kStatusDwellTime), this);

    form->addRow(language.message(msg::kStatusMcaNumber), mcaNumberEdit);
    form->addRow(language.message(msg::kStatusMode), modeList);
    form->addRow(language.message(msg::kStatusMemorySize), memorySizeList);
    form->addRow(language.message(msg::kStatusTimeUnit), timeUnitList);
    form->addRow(presetModeLabel, presetModeList);
    form->addRow(presetLabel, presetEdit);
    form->addRow(language.message(msg::kStatusLiveTime), liveEdit);
    form->addRow(language.message(msg::kStatusRealTime), realEdit);
    form->addRow(dwellLabel, dwellEdit);
    form->addRow(language.message(msg::kStatusStartDate), dateEdit);
    form->addRow(QString(), timeEdit);
    auto* engRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) engRow->addWidget(coefficientEdit[i]);
    form->addRow(QStringLiteral("Eng=A*Ch^2+B*Ch+C A:B:C:"), engRow);
    auto* fwhmRow = new QHBoxLayout;
    for (int i = 3; i < 5; ++i) fwhmRow->addWidget(coefficientEdit[i]);
    form->addRow(QStringLiteral("FWHM=A*sqrt(Eng)+B  A: B:"), fwhmRow);
    form->addRow(language.message(msg::kStatusUnit), unitEdit);
    form->addRow(language.message(msg::kStatusComment), commentEdit);
    top->addLayout(form);
    top->addWidget(okCancel(this));

    modeList->setCurrentIndex(pha ? 0 : 1);
    memorySizeList->setCurrentIndex(anySizeIndex(pha ? r.phaMemorySize : r.mcsMemorySize));
    setMode(pha ? 0 : 1);
    presetEdit->setText(QString::number(pha ? r.presetTime : r.mcsPresetSweeps));
    connect(modeList, &QComboBox::currentIndexChanged, this, &TChngStatDlg::setMode);
}

void TChngStatDlg::setMode(int modeIndex) {
    const mca::McaStatus& r = data_.status[std::clamp(data_.currentSlot, 0, kSlotCount - 1)];
    const bool pha = modeIndex == 0;
    timeUnitList->clear();
    presetModeList->clear();
    if (pha) {
        timeUnitList->addItems(kPhaTimeUnits);
        timeUnitList->setCurrentIndex(r.phaTimeUnit == 6 ? 1 : 0);
        presetModeList->addItems({"RTime", "LTime"});
        presetModeList->setCurrentIndex(r.phaStopMode == 1 ? 1 : 0);
        presetModeLabel->setText(language_.message(msg::kStatusPhaPresetMode));
        presetLabel->setText(language_.message(msg::kStatusPhaPreset));
    } else {
        // MCS: the record's own MCS time unit is shown and edited.
        timeUnitList->addItems(allTimeUnits());
        timeUnitList->setCurrentIndex(r.mcsTimeUnit >= 0 && r.mcsTimeUnit <= 8 ? r.mcsTimeUnit : 0);
        presetModeList->addItems({"MCSS", "MCSR"});
        presetModeList->setCurrentIndex(r.mcsMode == '1' ? 1 : 0);
        presetModeLabel->setText(language_.message(msg::kStatusMcsPresetMode));
        presetLabel->setText(language_.message(msg::kStatusMcsPreset));
    }
    dwellEdit->setVisible(!pha);
    dwellLabel->setVisible(!pha);
}

QString TChngStatDlg::dateText(int year, int month, int day) {
    const char* format = year < 100    ? "%02d/%02d/%02d"
                         : year < 1000 ? "%03d/%02d/%02d"
                                       : "%04d/%02d/%02d";
    return QString::asprintf(format, year, month, day);
}

void TChngStatDlg::apply() {
    const int slot = std::clamp(data_.currentSlot, 0, kSlotCount - 1);
    const bool pha = modeList->currentIndex() != 1;
    const int sizeIndex = memorySizeList->currentIndex();
    bool presetOk = false;
    const double preset = presetEdit->text().toDouble(&presetOk);
    const auto date = splitNumbers(dateEdit->text());
    const auto time = splitNumbers(timeEdit->text());
    float coefficients[5];
    bool coefficientOk[5];
    // A box left as it was shown keeps the field: the shown text is rounded to seven digits.
    for (int i = 0; i < 5; ++i) {
        const QString text = coefficientEdit[i]->text();
        coefficientOk[i] = false;
        if (text != shownCoefficients_[i])
            coefficients[i] = text.trimmed().toFloat(&coefficientOk[i]);
    }
    const bool unitEdited = unitEdit->text() != shownUnit_;
    const bool commentEdited = commentEdit->text() != shownComment_;
    const std::string unit = mca::toCp932(unitEdit->text(), sizeof data_.setup.unit - 1);
    const std::string comment = mca::toCp932(commentEdit->text(), sizeof data_.setup.comment - 1);

    auto write = [&](mca::McaStatus& r) {
        r.mcaNumber = toInt16(readInteger(mcaNumberEdit->text()));
        r.mode = pha ? mca::kModePha : mca::kModeMcs;
        if (sizeIndex >= 0) {
            const auto size = static_cast<int16_t>(kAllSizes[sizeIndex].toInt());
            (pha ? r.phaMemorySize : r.mcsMemorySize) = size;
        }
        // A value that is not a number keeps the field as it was.
        const uint32_t capped =
            presetOk ? static_cast<uint32_t>(std::clamp(preset, 0.0, double(kPresetLimit))) : 0;
        if (pha) {
            r.phaTimeUnit = timeUnitList->currentIndex() == 1 ? 6 : 4;
            if (presetOk) r.presetTime = capped;
        } else {
            if (timeUnitList->currentIndex() >= 0)
                r.mcsTimeUnit = static_cast<int16_t>(timeUnitList->currentIndex());
            if (presetOk) r.mcsPresetSweeps = capped;
            r.mcsDwellTime = toInt16(readInteger(dwellEdit->text()));
            r.mcsMode = presetModeList->currentIndex() == 1 ? '1' : '0';
        }
        r.phaStopMode = static_cast<int16_t>(std::max(0, presetModeList->currentIndex()));
        int16_t* dateFields[3] = {&r.startYear, &r.startMonth, &r.startDay};
        for (std::size_t i = 0; i < 3 && i < date.size(); ++i)
            if (date[i]) *dateFields[i] = toInt16(*date[i]);
        int16_t* timeFields[3] = {&r.startHour, &r.startMinute, &r.startSecond};
        for (std::size_t i = 0; i < 3 && i < time.size(); ++i)
            if (time[i]) *timeFields[i] = toInt16(*time[i]);
        r.liveTime = toUInt32(readInteger(liveEdit->text()));
        r.realTime = toUInt32(readInteger(realEdit->text()));
        float* coefficientFields[5] = {&r.energyA, &r.energyB, &r.energyC, &r.fwhmA, &r.fwhmB};
        for (int i = 0; i < 5; ++i)
            if (coefficientOk[i]) *coefficientFields[i] = coefficients[i];
        if (unitEdited) mca::setFieldText(r.unit, unit);
        if (commentEdited) mca::setFieldText(r.comment, comment);
    };
    if (slot == kModuleSlot) {
        // The polling thread writes slot 1's times and stopped flag: change it under the lock.
        data_.module.write([&](mca::McaStatus& r, SpectrumCounts&) { write(r); });
        write(data_.setup);
    } else {
        write(data_.status[slot]);
    }
}

void TChngStatDlg::accept() {
    apply();
    QDialog::accept();
}

void changeStatusAccepted(TComData& data, int phaSizeBefore, SetupPort& actions) {
    const mca::McaStatus& r = data.status[std::clamp(data.currentSlot, 0, kSlotCount - 1)];
    const QString title = QStringLiteral(" , ") + mca::fromCp932(mca::fieldText(r.comment));
    data.slotNames[kOverlapSlot] = title;
    actions.setTitleText(title);
    if (r.phaMemorySize != phaSizeBefore)
        actions.resetDisplayWindow(std::clamp<int>(r.phaMemorySize, 1, kChannels));
    actions.redraw();
}

// --- intervals and DLL loop count ----------------------------------------------------------

TRefreshIntDlg::TRefreshIntDlg(TComData& data, const LanguageTexts& language, Layout layout,
                               QWidget* parent)
    : QDialog(parent), layout_(layout) {
    setObjectName("RefreshIntDlg");
    const mca::McaStatus& r = data.setup;
    auto* top = new QVBoxLayout(this);
    readLabel = new QLabel(this);
    dispLabel = new QLabel(this);
    if (layout == Layout::Intervals) {
        setWindowTitle(language.message(msg::kIntervalsTitle));
        readLabel->setText(language.message(msg::kReadIntervalLabel));
        dispLabel->setText(language.message(msg::kDisplayIntervalLabel));
        readMaskEdit = numberEdit(this, "ReadMaskEdit", NumericKind::Integer, 7,
                                  QString::number(r.readInterval));
        readMaskEdit->setToolTip(QStringLiteral("Default 800"));
    } else {
        setWindowTitle(QStringLiteral("DLL内部設定"));
        readLabel->setText(QStringLiteral("DLL内部ﾙｰﾌﾟ回数"));
        readMaskEdit =
            numberEdit(this, "ReadMaskEdit", NumericKind::Integer, 9,
                       QString::number(r.dllLoopCount > 0 ? r.dllLoopCount : kDefaultLoopCount));
        readMaskEdit->setToolTip(QStringLiteral("Default 16"));
    }
    dispMaskEdit = numberEdit(this, "DispMaskEdit", NumericKind::Integer, 7,
                              QString::number(r.redrawInterval));
    dispMaskEdit->setToolTip(QStringLiteral("Default 1000"));
    top->addWidget(readLabel);
    top->addWidget(readMaskEdit);
    top->addWidget(dispLabel);
    top->addWidget(dispMaskEdit);
    const bool both = layout == Layout::Intervals;
    dispLabel->setVisible(both);
    dispMaskEdit->setVisible(both);
    top->addWidget(okCancel(this));
}

void intervalsAccepted(TComData& data, const QString& readText, const QString& dispText,
                       SetupPort& actions) {
    auto interval = [](const QString& t) {
        return static_cast<uint32_t>(
            std::clamp<long long>(readInteger(t), kMinimumInterval, UINT32_MAX));
    };
    const uint32_t read = interval(readText);
    const uint32_t disp = interval(dispText);
    mca::McaStatus& slot = data.status[std::clamp(data.currentSlot, 0, kSlotCount - 1)];
    data.setup.redrawInterval = slot.redrawInterval = disp;
    actions.setRedrawInterval(static_cast<int>(std::min<uint32_t>(disp, INT_MAX)));
    if (read != data.setup.readInterval) {
        data.setup.readInterval = slot.readInterval = read;
        if (actions.pollThreadCreated()) actions.disconnect();
    }
}

void loopCountAccepted(TComData& data, const QString& text, SetupPort& actions) {
    const int32_t count = toInt32(readInteger(text));
    data.setup.dllLoopCount = count;
    data.status[std::clamp(data.currentSlot, 0, kSlotCount - 1)].dllLoopCount = count;
    if (actions.pollThreadCreated()) actions.disconnect();
}

bool isLoopCountShortcut(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_F12 && (modifiers & Qt::ShiftModifier) &&
           !(modifiers & (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace spektola::setup
