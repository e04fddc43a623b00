// SPDX-License-Identifier: Apache-2.0
// The dialogs of the analysis commands: the peak-search dialog TfrmPeakFind, the two-point and
// multi-point calibration dialogs TOKBottomDlg4 and TOKBottomDlg5, the energy-table editor
// TUserEngForm, the arithmetic dialogs TAddMEMDlg and TMemClcMcaDlg, and the calibration check
// view TfrmCalibCheck. Control names are the object names. The dialogs only show and edit texts;
// the commands read them back through the analysis rules.
#pragma once

#include "analysis/calibration_check.h"
#include "analysis/manual_calibration.h"
#include "analysis/numeric_text.h"
#include "analysis/peak_find_form.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace platform {
class Prompt;
}

namespace spektola::ui {

// Typing rule of the analysis dialogs' numeric fields: only the field's keys pass (others beep
// and are dropped), Enter moves the focus on, the text remembered on entering the field comes
// back when a change makes it invalid, the caret moving back by the difference in length.
class AnalysisNumericEdit : public QObject {
    Q_OBJECT
public:
    // Installs itself on `edit` (and becomes its child); `maxLength` 0 leaves the length open.
    static AnalysisNumericEdit* install(QLineEdit* edit, analysis::NumericField kind,
                                        int maxLength);
    // Sets a text as the program does: trimmed, and remembered as the last valid text.
    static void setNumericText(QLineEdit* edit, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AnalysisNumericEdit(QLineEdit* edit, analysis::NumericField kind);
    void edited(const QString& text);
    QLineEdit* edit_;
    analysis::NumericField kind_;
    QString lastValid_;
};

// Dialog and file-dialog texts in Qt's filter form from "Name(*.x)|*.x|All(*.*)|*.*".
QString qtFilter(const char* filter);

class TfrmPeakFind : public QDialog {
    Q_OBJECT
public:
    TfrmPeakFind(analysis::PeakFindMode mode, const analysis::PeakFindForm& form,
                 platform::Prompt& prompt, QWidget* parent = nullptr);
    ~TfrmPeakFind() override;

    analysis::PeakFindForm form() const;
    void setForm(const analysis::PeakFindForm& form);
    analysis::PeakFindMode mode() const { return mode_; }

    // "(&S)ave Par...", "(&L)oad Par..." and "(&R)efer..." (the last by the field that last had
    // the focus).
    void saveParameters();
    void loadParameters();
    void refer();

private:
    void rememberFocus(QWidget* now);
    QLineEdit* edit(const char* name) const;

    analysis::PeakFindMode mode_;
    platform::Prompt& prompt_;
    QComboBox* calibSwitch_ = nullptr;
    QComboBox* calibType_ = nullptr;
    QComboBox* printSwitch_ = nullptr;
    QLineEdit* engName_ = nullptr;
    QLineEdit* isoName_ = nullptr;
    QWidget* lastField_ = nullptr;
};

class TOKBottomDlg5;
class TUserEngForm;

// What the calibration dialogs and the energy table editor ask of the window that opened them.
// A dialog without an owner takes no cursor channel and closes on OK.
class AnalysisDialogOwner {
public:
    virtual ~AnalysisDialogOwner() = default;
    // The plot cursor, for the "Chn Set" buttons.
    virtual int cursorChannel() const = 0;
    // The multi-point dialog's File menu, and its OK (true closes the dialog).
    virtual void readGridText(TOKBottomDlg5& dialog) = 0;
    virtual void writeGridText(TOKBottomDlg5& dialog) = 0;
    virtual void newGrid(TOKBottomDlg5& dialog) = 0;
    virtual bool acceptGrid(TOKBottomDlg5& dialog) = 0;
    // The energy table editor's "Refer..." and OK (true closes the form).
    virtual void referEnergyTable(TUserEngForm& form) = 0;
    virtual bool acceptEnergyTable(TUserEngForm& form) = 0;
};

class TOKBottomDlg4 : public QDialog {
    Q_OBJECT
public:
    explicit TOKBottomDlg4(AnalysisDialogOwner* owner = nullptr, QWidget* parent = nullptr);
    void setTexts(const QString& caption, const QString& lowLabel, const QString& highLabel,
                  const QString& channelLabel);
    analysis::TwoPointForm form() const;
    void setForm(const analysis::TwoPointForm& form);
    void propose(const analysis::TwoPointProposal& proposal);

private:
    AnalysisDialogOwner* owner_;
    std::array<QLineEdit*, 4> edits_{};
    std::array<QLabel*, 4> labels_{};
};

class TOKBottomDlg5 : public QDialog {
    Q_OBJECT
public:
    explicit TOKBottomDlg5(AnalysisDialogOwner* owner = nullptr, QWidget* parent = nullptr);
    // Entries 63 to 70 in order: caption, the two column headers, the menu and its three
    // items, the check box.
    void setTexts(const std::array<QString, 8>& texts);
    analysis::CalibrationGrid grid() const;
    void setGrid(const analysis::CalibrationGrid& grid);
    QTableWidget* table() const { return grid_; }
    // Row 1 selected, the row numbers written (when the dialog shows).
    void selectFirstRow();

private:
    AnalysisDialogOwner* owner_;
    QTableWidget* grid_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* openItem_ = nullptr;
    QAction* saveItem_ = nullptr;
    QAction* newItem_ = nullptr;
    QCheckBox* print_ = nullptr;
};

class TUserEngForm : public QDialog {
    Q_OBJECT
public:
    explicit TUserEngForm(AnalysisDialogOwner* owner = nullptr, QWidget* parent = nullptr);
    analysis::EnergyTableEditor editor() const;
    void setEditor(const analysis::EnergyTableEditor& editor);
    QLineEdit* pathEdit() const { return path_; }

private:
    AnalysisDialogOwner* owner_;
    QLineEdit* path_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* coef_ = nullptr;
    std::array<QLineEdit*, analysis::kEnergyTableEntries> fields_{};
};

// The operator list and value field of both arithmetic dialogs.
class ArithmeticDialog : public QDialog {
    Q_OBJECT
public:
    int operatorIndex() const;
    QString valueText() const;

protected:
    explicit ArithmeticDialog(QWidget* parent);
    QComboBox* operators_ = nullptr;
    QLineEdit* value_ = nullptr;
};

class TAddMEMDlg : public ArithmeticDialog {
    Q_OBJECT
public:
    explicit TAddMEMDlg(QWidget* parent = nullptr);
};

class TMemClcMcaDlg : public ArithmeticDialog {
    Q_OBJECT
public:
    explicit TMemClcMcaDlg(QWidget* parent = nullptr);
    // The file command's closing label "× FILE）".
    void setFileOperand();

private:
    QLabel* closing_ = nullptr;
};

// What a calibration matched: each pair with its residual, the coefficients before and after,
// and the cursor channel's energy under both. OK stores, Cancel keeps the old calibration; the
// read-only form has a single "OK".
class TfrmCalibCheck : public QDialog {
    Q_OBJECT
public:
    TfrmCalibCheck(const analysis::CalibrationCheck& check, int cursorChannel, const QString& unit,
                   bool readOnly, QWidget* parent = nullptr);
    QTableWidget* pairs() const { return pairs_; }

private:
    QTableWidget* pairs_ = nullptr;
};

} // namespace spektola::ui
