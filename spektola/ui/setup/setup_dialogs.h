// SPDX-License-Identifier: Apache-2.0
// The measurement setup dialogs of the main window: MCA setup (TOKRightDlg2), USB device
// (TOKBottomDlg), change status (TChngStatDlg), intervals and DLL loop count (TRefreshIntDlg),
// and the ADC panel group (ADCSetupGrp) that lives inside the main window.
//
// Each dialog reads its values from the data store when it is made and writes them back in
// apply(), which accept() ("OK") calls; "Cancel" changes nothing. What the main window does
// after "OK" is in the *Accepted functions, given the window's actions through SetupPort. The
// caller runs every dialog between Pause and Resume.
#pragma once

#include "acquisition/com_data.h"
#include "acquisition/language_file.h"

#include <QDialog>
#include <QGroupBox>
#include <QPushButton>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;
class QButtonGroup;

namespace platform {
class Prompt;
}

namespace spektola::setup {

inline constexpr uint32_t kPresetLimit = 2000000000;
inline constexpr uint32_t kMinimumInterval = 100;
inline constexpr int32_t kDefaultLoopCount = 16;

// What the main window does after a dialog's "OK".
class SetupPort {
public:
    virtual ~SetupPort() = default;
    virtual void resetDisplayWindow(int width) = 0; // current slot: start 0, width, cursor
    virtual void redraw() = 0;
    virtual void saveSetupFile() = 0;
    virtual void disconnect() = 0;
    virtual void setRedrawInterval(int ms) = 0; // DispTimer
    virtual void setTitleText(const QString& text) = 0;
    virtual bool pollThreadCreated() = 0; // since start-up
};

// --- MCA setup -----------------------------------------------------------------------------

class TOKRightDlg2 : public QDialog {
    Q_OBJECT
public:
    TOKRightDlg2(TComData& data, int moduleNumber, const LanguageTexts& language,
                 QWidget* parent = nullptr);

    // Mode layout for the mode group's index (0 PHA, 1 MCS).
    void setModeLayout(int modeIndex);
    // Writes the dialog's values into slot 1's record and the setup record.
    void apply();
    void accept() override;

    QRadioButton* phaButton;
    QRadioButton* mcsButton;
    QGroupBox* stopModeGroup;
    QRadioButton* stopClock; // "0.時計"
    QRadioButton* stopLive;  // "1.実変換"
    QGroupBox* mcsGroup;
    QRadioButton* mcssButton;
    QRadioButton* mcsrButton;
    QComboBox* memorySizeList;
    QComboBox* timeUnitList;
    QLineEdit* presetEdit;
    QLineEdit* lldEdit;
    QLineEdit* uldEdit;
    QLineEdit* zeroEdit;
    QLineEdit* dwellEdit;
    QLineEdit* sweepsEdit;
    QLabel* mcaNumberLabel;
    QLabel* serialLabel;
    QLabel* liveTimeHint; // shown for a module whose live time is estimated
    // "Sound-card input...": shown once offerSoundCardInput() found the module to be a sound card.
    QPushButton* soundCardButton;

    // Shows the sound-card button when the module of `handle` (asked whenever needed) is a sound
    // card; the button opens the "Sound-card input" dialog.
    void offerSoundCardInput(std::function<int16_t()> handle);

private:
    TComData& data_;
    QGroupBox* modeGroup_;
    std::function<int16_t()> audioHandle_;
};

// After "OK": the window is reset when the current slot's PHA memory size changed, the plot is
// drawn again and the setup file saved.
void mcaSetupAccepted(TComData& data, int phaSizeBefore, SetupPort& actions);

// --- ADC panel -----------------------------------------------------------------------------

// The logic of the main window's ADC group: binds to the group's controls by their names
// (LLDScroll, ULDScroll, ZEROScroll, LLDMask, ULDMask, ZEROMask, ChngMask and the close button
// Button7). Values go into the setup record and the current slot's record and, while
// connected, to the module through the port's send (kind 0 LLD, 1 ULD, 2 ZERO) between pause
// and resume.
class AdcPort {
public:
    virtual ~AdcPort() = default;
    virtual void send(int kind, int16_t value) = 0; // under the acquisition lock
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void closed() = 0; // "閉じる(&o)": the window shows its ROI group again
};

class AdcPanel : public QObject {
    Q_OBJECT
public:
    // Null when the group lacks one of the controls.
    static AdcPanel* bind(QGroupBox* group, TComData& data, AdcPort& port);

    // Opening: positions and boxes from the setup record, then the group is shown.
    void open();

    QGroupBox* group;
    QScrollBar* scroll[3];
    QLineEdit* mask[3];
    QLineEdit* stepMask;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AdcPanel(QGroupBox* group, TComData& data, AdcPort& port);
    void store(int kind, int value);
    void takeText(int kind);

    TComData& data_;
    AdcPort& port_;
    bool opening_ = false;
};

// A stand-alone ADC group with the controls AdcPanel binds to (the main window builds its own).
QGroupBox* makeAdcSetupGroup(QWidget* parent = nullptr);

// --- USB device ----------------------------------------------------------------------------

class TOKBottomDlg : public QDialog {
    Q_OBJECT
public:
    TOKBottomDlg(TComData& data, const LanguageTexts& language, platform::Prompt& prompt,
                 QWidget* parent = nullptr);
    // True when the text's first four characters are hexadecimal digits.
    static bool isValidSerial(const QString& text);
    void accept() override; // refuses a wrong number with a box and stays open
    QString serial() const;

    QLineEdit* portMaskEdit; // PortMaskEdit

private:
    platform::Prompt& prompt_;
};

// After "OK": disconnect, then the number into the setup record and slot 1's record.
void usbDeviceAccepted(TComData& data, const QString& serial, SetupPort& actions);

// --- change status -------------------------------------------------------------------------

class TChngStatDlg : public QDialog {
    Q_OBJECT
public:
    TChngStatDlg(TComData& data, const LanguageTexts& language, QWidget* parent = nullptr);

    // Refills the time-unit and preset-mode lists for the mode list's index.
    void setMode(int modeIndex);
    // The record's start date as shown: two digits for years below 100, three below 1000.
    static QString dateText(int year, int month, int day);
    // Writes the values into the current slot's record and, for slot 1, the setup record.
    void apply();
    void accept() override;

    QLineEdit* mcaNumberEdit;
    QComboBox* modeList;
    QComboBox* memorySizeList;
    QComboBox* timeUnitList;
    QComboBox* presetModeList;
    QLabel* presetModeLabel;
    QLabel* presetLabel;
    QLineEdit* presetEdit;
    QLineEdit* liveEdit;
    QLineEdit* realEdit;
    QLineEdit* dateEdit;
    QLineEdit* timeEdit;
    QLineEdit* coefficientEdit[5]; // energy A, B, C, FWHM A, B
    QLineEdit* unitEdit;
    QLineEdit* commentEdit; // edtCmnt of the dialog
    QLineEdit* dwellEdit;
    QLabel* dwellLabel;

private:
    TComData& data_;
    const LanguageTexts& language_;
    // The texts the boxes were filled with: a box left unchanged keeps its field as it was.
    QString shownCoefficients_[5];
    QString shownUnit_;
    QString shownComment_;
};

// After "OK": title " , " + comment, the window reset when the PHA memory size changed, redraw.
void changeStatusAccepted(TComData& data, int phaSizeBefore, SetupPort& actions);

// --- intervals and DLL loop count ----------------------------------------------------------

class TRefreshIntDlg : public QDialog {
    Q_OBJECT
public:
    enum class Layout { Intervals, DllLoopCount };
    TRefreshIntDlg(TComData& data, const LanguageTexts& language, Layout layout,
                   QWidget* parent = nullptr);
    Layout layout() const { return layout_; }

    QLineEdit* readMaskEdit; // ReadMaskEdit (the loop count in the DLL layout)
    QLineEdit* dispMaskEdit; // DispMaskEdit (hidden in the DLL layout)
    QLabel* readLabel;
    QLabel* dispLabel;

private:
    Layout layout_;
};

// After "OK" in the intervals layout: values below 100 become 100; the redraw interval goes into
// the setup record, the current slot's record and DispTimer; a changed read interval is stored
// likewise and disconnects when a polling thread was created since start-up.
void intervalsAccepted(TComData& data, const QString& readText, const QString& dispText,
                       SetupPort& actions);
// After "OK" in the DLL layout: the count (no range check) into both records; disconnects when
// a polling thread was created since start-up.
void loopCountAccepted(TComData& data, const QString& text, SetupPort& actions);

// Shift+F12 opens the DLL loop count dialog.
bool isLoopCountShortcut(int key, Qt::KeyboardModifiers modifiers);

} // namespace spektola::setup
