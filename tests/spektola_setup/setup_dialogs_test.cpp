// SPDX-License-Identifier: Apache-2.0
// The setup dialogs: values in, OK rules, what the caller does afterwards, the key filter.
#include "ui/setup/numeric_edit.h"
#include "ui/setup/setup_dialogs.h"

#include "common/cp932.h"
#include "spektola/fake_prompt.h"
#include "support/qt_app.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace spektola;
using namespace spektola::setup;

namespace {

QApplication& app() {
    return *testutil::widgetApp();
}

class SetupTest : public ::testing::Test {
protected:
    SetupTest() {
        app();
        data.resetToDefaults();
        data.copySetupToSlots();
        language = fallbackLanguageTexts(LanguageTexts::Status::Loaded);
        for (int i = 0; i < 140; ++i) language.messages[i] = QString("m%1").arg(i);
    }
    mca::McaStatus& module() { return data.status[kModuleSlot]; }

    // The window's side: every call is logged.
    struct Actions : SetupPort {
        explicit Actions(SetupTest& t) : t(t) {}
        SetupTest& t;
        void resetDisplayWindow(int w) override { t.log << QString("window %1").arg(w); }
        void redraw() override { t.log << "redraw"; }
        void saveSetupFile() override { t.log << "save"; }
        void disconnect() override { t.log << "disconnect"; }
        void setRedrawInterval(int ms) override { t.log << QString("timer %1").arg(ms); }
        void setTitleText(const QString& text) override { t.log << "title" + text; }
        bool pollThreadCreated() override { return t.threadCreated; }
    };

    TComData data;
    LanguageTexts language;
    Actions actions{*this};
    QStringList log;
    bool threadCreated = true;
};

// --- MCA setup -----------------------------------------------------------------------------

TEST_F(SetupTest, McaSetupPhaStoresTimeUnitAndCapsThePreset) {
    struct Case {
        int unitIndex;
        const char* preset;
        int16_t unit;
        uint32_t stored;
    };
    for (const Case c : {Case{1, "9999999999", 6, 2000000000}, Case{0, "2000000001", 4, 2000000000},
                         Case{1, "600", 6, 600}}) {
        TOKRightDlg2 dlg(data, 3, language);
        EXPECT_EQ(dlg.windowTitle(), "m20");
        ASSERT_EQ(dlg.timeUnitList->count(), 2);
        dlg.timeUnitList->setCurrentIndex(c.unitIndex);
        dlg.presetEdit->setText(c.preset);
        dlg.lldEdit->setText("123");
        dlg.accept();
        for (const mca::McaStatus* r : {&module(), &data.setup}) {
            EXPECT_EQ(r->phaTimeUnit, c.unit);
            EXPECT_EQ(r->presetTime, c.stored);
            EXPECT_EQ(r->lld, 123);
            EXPECT_EQ(r->mode, 1);
        }
    }
}

TEST_F(SetupTest, McaSetupMcsSetsBothSizesAndItsOwnFields) {
    TOKRightDlg2 dlg(data, 1, language);
    EXPECT_FALSE(dlg.mcsGroup->isVisibleTo(&dlg));
    dlg.mcsButton->setChecked(true);
    EXPECT_TRUE(dlg.mcsGroup->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.stopModeGroup->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.presetEdit->isEnabled());
    EXPECT_TRUE(dlg.sweepsEdit->isEnabled());
    ASSERT_EQ(dlg.timeUnitList->count(), 9);
    dlg.memorySizeList->setCurrentText("2048");
    dlg.timeUnitList->setCurrentIndex(2);
    dlg.dwellEdit->setText("5");
    dlg.sweepsEdit->setText("3000000000");
    dlg.mcsrButton->setChecked(true);
    const uint32_t presetBefore = module().presetTime;
    dlg.accept();
    for (const mca::McaStatus* r : {&module(), &data.setup}) {
        EXPECT_EQ(r->mode, 2);
        EXPECT_EQ(r->mcsMemorySize, 2048);
        EXPECT_EQ(r->phaMemorySize, 2048);
        EXPECT_EQ(r->mcsTimeUnit, 2);
        EXPECT_EQ(r->mcsDwellTime, 5);
        EXPECT_EQ(r->mcsPresetSweeps, 2000000000u);
        EXPECT_EQ(r->mcsMode, '1');
        EXPECT_EQ(r->presetTime, presetBefore);
    }
}

TEST_F(SetupTest, McaSetupCancelChangesNothingAndOkFollowUpResetsOnlyOnSizeChange) {
    const auto before = mca::encodeStatus(module());
    {
        TOKRightDlg2 dlg(data, 1, language);
        dlg.presetEdit->setText("5");
        dlg.reject();
    }
    EXPECT_EQ(mca::encodeStatus(module()), before);

    mcaSetupAccepted(data, module().phaMemorySize, actions);
    EXPECT_EQ(log, (QStringList{"redraw", "save"}));
    log.clear();
    const int old = module().phaMemorySize;
    module().phaMemorySize = 1024;
    mcaSetupAccepted(data, old, actions);
    EXPECT_EQ(log, (QStringList{"window 1024", "redraw", "save"}));
}

TEST_F(SetupTest, TwoDigitDwellBoxShowsAThreeDigitValueWhole) {
    module().mcsDwellTime = 100;
    TOKRightDlg2 dlg(data, 12, language);
    EXPECT_EQ(dlg.dwellEdit->text(), "100");
    EXPECT_EQ(dlg.mcaNumberLabel->text(), "12");
}

// --- numeric filter ------------------------------------------------------------------------

TEST_F(SetupTest, NumericFilterTakesDigitsBeepsOthersAndMovesOnWithEnter) {
    QWidget form;
    auto* a = new QLineEdit(&form);
    auto* b = new QLineEdit(&form);
    auto* d = new QLineEdit(&form);
    NumericEditFilter::install(a, NumericKind::Integer, 4);
    NumericEditFilter::install(d, NumericKind::Decimal, 0);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    a->setFocus();
    QTest::keyClicks(a, "12x3-.45");
    EXPECT_EQ(a->text(), "1234"); // letters and signs dropped, length 4
    QTest::keyClick(a, Qt::Key_Backspace);
    EXPECT_EQ(a->text(), "123");
    QTest::keyClick(a, Qt::Key_Left);
    QTest::keyClicks(a, "9");
    EXPECT_EQ(a->text(), "1293");
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_TRUE(b->hasFocus());

    QTest::keyClicks(d, "-1.5.2x");
    EXPECT_EQ(d->text(), "-1.52"); // the second "." would make it invalid
    EXPECT_TRUE(NumericEditFilter::isValidText("-12.5", NumericKind::Decimal));
    EXPECT_FALSE(NumericEditFilter::isValidText("1-2", NumericKind::Decimal));
    EXPECT_FALSE(NumericEditFilter::isValidText("12a", NumericKind::Integer));
    EXPECT_TRUE(NumericEditFilter::isValidText("aF09", NumericKind::Hex));
    EXPECT_EQ(readInteger(" 42abc"), 42);
    EXPECT_EQ(readInteger("-7"), -7);
    EXPECT_EQ(readInteger("x"), 0);
    EXPECT_EQ(readInteger("99999999999999999999999"), LLONG_MAX);
}

// --- ADC panel -----------------------------------------------------------------------------

TEST_F(SetupTest, AdcPanelStoresAndSendsTheNewValue) {
    data.connected = true;
    data.currentSlot = 0; // another slot shown: the value sent is the one just stored
    QGroupBox* box = makeAdcSetupGroup();
    struct Port : AdcPort {
        QStringList& log;
        explicit Port(QStringList& l) : log(l) {}
        bool wasClosed = false;
        std::vector<std::pair<int, int>> sent;
        void send(int k, int16_t v) override { sent.push_back({k, v}); }
        void pause() override { log << "pause"; }
        void resume() override { log << "resume"; }
        void closed() override { wasClosed = true; }
    } port(log);
    AdcPanel& group = *AdcPanel::bind(box, data, port);
    bool& closed = port.wasClosed;
    std::vector<std::pair<int, int>>& sent = port.sent;
    data.setup.lld = 300;
    data.setup.adcStep = 5;
    group.open();
    EXPECT_EQ(group.mask[0]->text(), "300");
    EXPECT_EQ(group.scroll[0]->singleStep(), 5);
    EXPECT_TRUE(sent.empty());

    group.scroll[1]->setValue(3500);
    EXPECT_EQ(group.mask[1]->text(), "3500");
    EXPECT_EQ(data.setup.uld, 3500);
    EXPECT_EQ(data.status[0].uld, 3500);
    EXPECT_NE(module().uld, 3500);

    group.mask[2]->setText("1200");
    QTest::keyClick(group.mask[2], Qt::Key_Return);
    EXPECT_EQ(group.scroll[2]->value(), 1200);
    EXPECT_EQ(data.setup.zero, 1200);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 3500}, {2, 1200}}));
    EXPECT_EQ(log, (QStringList{"pause", "resume", "pause", "resume"}));

    data.connected = false; // offline: stored, not sent
    group.scroll[0]->setValue(10);
    EXPECT_EQ(data.setup.lld, 10);
    EXPECT_EQ(sent.size(), 2u);

    QTest::mouseClick(box->findChild<QPushButton*>("Button7"), Qt::LeftButton);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(box->isVisible());
    delete box;
    QGroupBox incomplete;
    EXPECT_EQ(AdcPanel::bind(&incomplete, data, port), nullptr);
}

// --- USB device ----------------------------------------------------------------------------

TEST_F(SetupTest, UsbSerialEnterInAnEmptyBoxStoresZerosAndHexIsChecked) {
    testutil::FakePrompt prompt;
    {
        TOKBottomDlg dlg(data, language, prompt);
        EXPECT_EQ(dlg.windowTitle(), "m16");
        dlg.portMaskEdit->clear();
        dlg.show();
        dlg.portMaskEdit->setFocus();
        QTest::keyClick(dlg.portMaskEdit, Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.serial(), "0000");
        usbDeviceAccepted(data, dlg.serial(), actions);
        EXPECT_EQ(mca::fieldText(data.setup.serial), "0000");
        EXPECT_EQ(mca::fieldText(module().serial), "0000");
        EXPECT_EQ(log, QStringList{"disconnect"});
    }
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case c : {Case{"12AB", true}, Case{"a0f9zz", true}, Case{"12G4", false},
                         Case{"123", false}, Case{"", false}, Case{"00 1", false}}) {
        SCOPED_TRACE(c.text);
        prompt.messages.clear();
        TOKBottomDlg dlg(data, language, prompt);
        dlg.portMaskEdit->setText(c.text);
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.ok);
        ASSERT_EQ(prompt.messages.size(), c.ok ? 0u : 1u);
        if (!c.ok) {
            EXPECT_EQ(prompt.messages[0].text, QString("入力値が間違っています!\n") + c.text);
            EXPECT_EQ(prompt.messages[0].buttons, platform::MessageButtons::Yes);
        }
    }
    // Typing takes hexadecimal digits.
    TOKBottomDlg dlg(data, language, prompt);
    dlg.portMaskEdit->clear();
    QTest::keyClicks(dlg.portMaskEdit, "1aFgz23456789");
    EXPECT_EQ(dlg.serial(), "1aF23456");
}

// --- change status -------------------------------------------------------------------------

TEST_F(SetupTest, ChangeStatusShowsTwoThreeAndFourDigitYears) {
    EXPECT_EQ(TChngStatDlg::dateText(5, 3, 7), "05/03/07");
    EXPECT_EQ(TChngStatDlg::dateText(999, 12, 1), "999/12/01");
    EXPECT_EQ(TChngStatDlg::dateText(2005, 1, 2), "2005/01/02");
    module().startYear = 5;
    TChngStatDlg dlg(data, language);
    EXPECT_EQ(dlg.dateEdit->text(), "05/00/00");
}

TEST_F(SetupTest, ChangeStatusWritesTheCurrentSlotAndTheSetupRecordOnlyForSlotOne) {
    for (int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        data.resetToDefaults();
        data.copySetupToSlots();
        data.currentSlot = slot;
        const auto setupBefore = mca::encodeStatus(data.setup);
        TChngStatDlg dlg(data, language);
        EXPECT_EQ(dlg.windowTitle(), "m106");
        dlg.memorySizeList->setCurrentText("256");
        dlg.timeUnitList->setCurrentIndex(0);
        dlg.presetModeList->setCurrentIndex(0);
        dlg.presetEdit->setText("3000000000");
        dlg.liveEdit->setText("77");
        dlg.dateEdit->setText("2024/6.30");
        dlg.timeEdit->setText("13:5 9");
        dlg.coefficientEdit[1]->setText("1.5E-1");
        dlg.coefficientEdit[3]->setText("junk");
        dlg.commentEdit->setText(QStringLiteral("Nubo:較正"));
        dlg.accept();
        const mca::McaStatus& r = data.status[slot];
        EXPECT_EQ(r.phaMemorySize, 256);
        EXPECT_EQ(r.phaTimeUnit, 4);
        EXPECT_EQ(r.phaStopMode, 0);
        EXPECT_EQ(r.presetTime, 2000000000u);
        EXPECT_EQ(r.liveTime, 77u);
        EXPECT_EQ(r.startYear, 2024);
        EXPECT_EQ(r.startMonth, 6);
        EXPECT_EQ(r.startDay, 30);
        EXPECT_EQ(r.startHour, 13);
        EXPECT_EQ(r.startMinute, 5);
        EXPECT_EQ(r.startSecond, 9);
        EXPECT_FLOAT_EQ(r.energyB, 0.15f);
        EXPECT_FLOAT_EQ(r.fwhmA, 0.0f); // not a number: kept
        EXPECT_EQ(mca::fromCp932(mca::fieldText(r.comment)), QStringLiteral("Nubo:較正"));
        if (slot == 1)
            EXPECT_EQ(mca::encodeStatus(data.setup), mca::encodeStatus(r));
        else
            EXPECT_EQ(mca::encodeStatus(data.setup), setupBefore);

        log.clear();
        changeStatusAccepted(data, 4096, actions);
        EXPECT_EQ(log, (QStringList{"title , Nubo:較正", "window 256", "redraw"}));
    }
}

TEST_F(SetupTest, ChangeStatusInMcsEditsTheMcsFields) {
    module().mode = 2;
    module().mcsTimeUnit = 3;
    module().phaTimeUnit = 6;
    TChngStatDlg dlg(data, language);
    EXPECT_TRUE(dlg.dwellEdit->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.presetModeLabel->text(), language.message(119));
    EXPECT_EQ(dlg.presetLabel->text(), language.message(120));
    ASSERT_EQ(dlg.timeUnitList->count(), 9);
    EXPECT_EQ(dlg.timeUnitList->currentIndex(), 3);
    dlg.timeUnitList->setCurrentIndex(5);
    dlg.presetModeList->setCurrentIndex(1);
    dlg.memorySizeList->setCurrentText("64");
    dlg.dwellEdit->setText("7");
    dlg.presetEdit->setText("12");
    dlg.accept();
    EXPECT_EQ(module().mcsTimeUnit, 5);
    EXPECT_EQ(module().phaTimeUnit, 6);
    EXPECT_EQ(module().mcsMode, '1');
    EXPECT_EQ(module().mcsMemorySize, 64);
    EXPECT_EQ(module().mcsDwellTime, 7);
    EXPECT_EQ(module().mcsPresetSweeps, 12u);

    dlg.modeList->setCurrentIndex(0); // back to PHA: the lists refill
    EXPECT_EQ(dlg.timeUnitList->count(), 2);
    EXPECT_EQ(dlg.presetModeList->itemText(0), "RTime");
    EXPECT_EQ(dlg.presetModeLabel->text(), language.message(111)); // both labels follow the mode
    EXPECT_EQ(dlg.presetLabel->text(), language.message(112));
    EXPECT_FALSE(dlg.dwellEdit->isVisibleTo(&dlg));
}

// OK with the boxes as they were shown stores every value exactly as it was: negative, tiny
// and large coefficients (whose "%9.6E" text is longer than the boxes' twelve typed characters
// or rounds the value), a unit and a comment longer than what may be typed.
TEST_F(SetupTest, ChangeStatusOkKeepsEveryShownValueWhole) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{-12.5f, "-1.250000E+01"},        {-1.2e-7f, "-1.200000E-07"},
                 {3.4e38f, "3.400000E+38"},        {-3.4e38f, "-3.400000E+38"},
                 {1.1754944e-38f, "1.175494E-38"}, {0.123456789f, "1.234568E-01"},
                 {-0.0001234567f, "-1.234567E-04"}};
    for (int slot : {0, 1}) {
        for (int field = 0; field < 5; ++field) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << "slot " << slot << " field " << field << " " << c.text);
                data.currentSlot = slot;
                mca::McaStatus& r = data.status[slot];
                float* fields[5] = {&r.energyA, &r.energyB, &r.energyC, &r.fwhmA, &r.fwhmB};
                *fields[field] = c.value;
                mca::setFieldText(r.unit, "cnt/sec");
                const std::string comment = std::string(63, 'c');
                mca::setFieldText(r.comment, comment);
                const auto before = mca::encodeStatus(r);
                TChngStatDlg dlg(data, language);
                EXPECT_EQ(dlg.coefficientEdit[field]->text(), c.text);
                EXPECT_EQ(dlg.unitEdit->text(), "cnt/sec");
                EXPECT_EQ(dlg.commentEdit->text(), QString::fromStdString(comment));
                dlg.accept();
                EXPECT_EQ(mca::encodeStatus(r), before);
                EXPECT_EQ(*fields[field], c.value);
            }
        }
    }
}

// Typing stops at the boxes' limits: twelve characters of a coefficient, three of the unit, 60
// characters of the comment and never more than the record's 63 bytes of code page 932.
TEST_F(SetupTest, ChangeStatusTypingStopsAtTheLimits) {
    module().energyA = 0;
    mca::setFieldText(module().unit, "");
    mca::setFieldText(module().comment, "");
    TChngStatDlg dlg(data, language);
    const struct {
        QLineEdit* edit;
        QString typed;
        QString shown;
    } cases[] = {
        {dlg.coefficientEdit[0], "-1.25000000E+01", "-1.25000000E"},
        {dlg.unitEdit, "keV!", "keV"},
        {dlg.commentEdit, QString(70, u'a'), QString(60, u'a')},
        {dlg.commentEdit, QString(40, QChar(0x8F03)), QString(31, QChar(0x8F03))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        c.edit->clear();
        for (const QChar ch : c.typed) { // one key per character, Japanese ones too
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(c.edit, &press);
        }
        EXPECT_EQ(c.edit->text(), c.shown);
    }
    dlg.accept();
    EXPECT_EQ(mca::fieldText(module().unit), "keV");
    EXPECT_EQ(mca::fromCp932(mca::fieldText(module().comment)), QString(31, QChar(0x8F03)));
}

// --- intervals and DLL loop count ----------------------------------------------------------

TEST_F(SetupTest, IntervalsBelowOneHundredBecomeOneHundred) {
    TRefreshIntDlg dlg(data, language, TRefreshIntDlg::Layout::Intervals);
    EXPECT_EQ(dlg.windowTitle(), "m101");
    EXPECT_EQ(dlg.readMaskEdit->text(), "800");
    intervalsAccepted(data, "50", "0", actions);
    EXPECT_EQ(data.setup.readInterval, 100u);
    EXPECT_EQ(module().readInterval, 100u);
    EXPECT_EQ(data.setup.redrawInterval, 100u);
    EXPECT_EQ(log, (QStringList{"timer 100", "disconnect"}));
}

TEST_F(SetupTest, ChangingOnlyTheRedrawIntervalKeepsTheModuleConnected) {
    intervalsAccepted(data, "800", "250", actions);
    EXPECT_EQ(data.setup.redrawInterval, 250u);
    EXPECT_EQ(module().redrawInterval, 250u);
    EXPECT_EQ(log, QStringList{"timer 250"});
    threadCreated = false; // no polling thread yet: a new read interval does not disconnect
    log.clear();
    intervalsAccepted(data, "400", "250", actions);
    EXPECT_EQ(data.setup.readInterval, 400u);
    EXPECT_EQ(log, QStringList{"timer 250"});
}

TEST_F(SetupTest, LoopCountDialogComesWithShiftF12AndDisconnectsOnOk) {
    EXPECT_TRUE(isLoopCountShortcut(Qt::Key_F12, Qt::ShiftModifier));
    EXPECT_FALSE(isLoopCountShortcut(Qt::Key_F12, Qt::NoModifier));
    EXPECT_FALSE(isLoopCountShortcut(Qt::Key_F11, Qt::ShiftModifier));
    data.setup.dllLoopCount = 0;
    TRefreshIntDlg dlg(data, language, TRefreshIntDlg::Layout::DllLoopCount);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("DLL内部設定"));
    EXPECT_EQ(dlg.readMaskEdit->text(), "16");
    EXPECT_FALSE(dlg.dispMaskEdit->isVisibleTo(&dlg));
    loopCountAccepted(data, "-3", actions);
    EXPECT_EQ(data.setup.dllLoopCount, -3); // no range check
    EXPECT_EQ(module().dllLoopCount, -3);
    EXPECT_EQ(log, QStringList{"disconnect"});
}

} // namespace

// A serial-port spectrometer reports no dead time: the MCA setup dialog says how its live time is
// estimated, with the configured dead time per event; a simulated module's dialog says nothing.
TEST_F(SetupTest, McaSetupHintsAtTheEstimatedLiveTimeOfASerialModule) {
    const QString path = QDir::temp().filePath(
        QString("setup_hint_%1.conf").arg(QCoreApplication::applicationPid()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[module 00AB]\nbackend = serial\ndevice = /dev/ttyNONE\ndead_time_us = 7.5\n"
                "[module *]\n");
    }
    const QByteArray before = qgetenv("TESSMUX_CONFIG");
    qputenv("TESSMUX_CONFIG", path.toLocal8Bit());
    struct Case {
        const char* serial;
        bool shown;
    };
    for (const Case c : {Case{"00AB", true}, Case{"00ab", true}, Case{"0001", false}}) {
        SCOPED_TRACE(c.serial);
        mca::setFieldText(module().serial, c.serial);
        TOKRightDlg2 dlg(data, 1, language);
        EXPECT_EQ(!dlg.liveTimeHint->isHidden(), c.shown);
        if (c.shown) {
            EXPECT_EQ(dlg.liveTimeHint->text(),
                      QString::fromUtf8("Live time is estimated: real time less 7.5 µs per event "
                                        "(the detector reports no dead time)"));
        }
    }
    if (before.isNull())
        qunsetenv("TESSMUX_CONFIG");
    else
        qputenv("TESSMUX_CONFIG", before);
    QFile::remove(path);
}
