// SPDX-License-Identifier: Apache-2.0
#include "ui/files/files_glue.h"

#include "ui/commands/command_table.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStatusBar>

namespace spektola::ui {

namespace {

template <typename T> T* child(QWidget* form, const char* name) {
    return form ? form->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Tells the ROI commands when an edit box gets and loses the focus (edit mode).
class RoiEditFocus : public QObject {
public:
    RoiEditFocus(files::RoiCommands& roi, std::function<void()> beep, QObject* parent)
        : QObject(parent), roi_(roi), beep_(std::move(beep)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) roi_.setEditMode(true);
        if (event->type() == QEvent::FocusOut) roi_.setEditMode(false);
        if (event->type() == QEvent::KeyPress && refused(static_cast<QKeyEvent*>(event))) {
            beep_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A typed character other than a digit (editing keys, Enter and shortcuts pass).
    static bool refused(const QKeyEvent* key) {
        if (key->text().isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            return false;
        default:
            break;
        }
        for (const QChar c : key->text())
            if (!c.isDigit()) return true;
        return false;
    }

    files::RoiCommands& roi_;
    std::function<void()> beep_;
};

} // namespace

CommandId slotButton(int slot) {
    switch (slot) {
    case kWorkSlot:
        return CommandId::RadioButton1;
    case kModuleSlot:
        return CommandId::RadioButton2;
    case kCalcSlot:
        return CommandId::RadioButton6;
    case kMemSlot:
        return CommandId::RadioButton7;
    default:
        return kNoCommand;
    }
}

void WidgetFilesWindow::setStatusText(const QString& text) {
    if (auto* bar = child<QStatusBar>(form_, "StatusBar1")) bar->showMessage(text);
}

void WidgetFilesWindow::setBusyCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void WidgetFilesWindow::selectSlotButton(int slot) {
    auto* button = qobject_cast<QRadioButton*>(commands_.control(slotButton(slot)));
    if (!button) return;
    button->setFocus();
    if (!button->isChecked()) button->click(); // selects the slot for display
}

void WidgetFilesWindow::showComment(const QString& comment) {
    if (auto* edit = child<QLineEdit>(form_, "edtCmnt")) {
        edit->setText(comment);
        edit->setToolTip(comment);
    }
}

void WidgetFilesWindow::setPlotHint(const QString& hint) {
    if (auto* box = child<QWidget>(form_, "SPCPntBox")) box->setToolTip(hint);
}

void WidgetFilesWindow::setRoiDisplayChecked(bool on) {
    if (QAction* item = commands_.action(CommandId::ROIONOFF1)) item->setChecked(on);
}

void WidgetFilesWindow::setImageSideFileChecked(bool on) {
    if (QAction* item = commands_.action(CommandId::ImageWrite1)) item->setChecked(on);
}

void WidgetFilesWindow::showRoiNumber(int number) {
    if (auto* list = qobject_cast<QComboBox*>(commands_.control(CommandId::ComboBox1))) {
        const QSignalBlocker block(list);
        list->setCurrentIndex(number - 1);
    }
}

void WidgetFilesWindow::showRoiEdits(const RoiEdits& edits) {
    for (const auto& [id, text] : {std::pair{CommandId::DispLchEdit, edits.lower},
                                   std::pair{CommandId::DispRchEdit, edits.upper}}) {
        auto* edit = qobject_cast<QLineEdit*>(commands_.control(id));
        if (!edit) continue;
        edit->setText(text);
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, QColor(edits.background));
        if (edits.text) p.setColor(QPalette::Text, QColor(*edits.text));
        edit->setPalette(p);
    }
}

void WidgetFilesWindow::showNetGross(const QString& net, const QString& gross) {
    if (auto* l = child<QLabel>(form_, "NETLbl")) l->setText(net);
    if (auto* l = child<QLabel>(form_, "GRSLbl")) l->setText(gross);
}

void connectFilesCommands(QWidget* form, CommandTable& commands, files::FilesCommands& c,
                          std::function<void()> beep) {
    if (!beep) beep = [] { QApplication::beep(); };
    using files::Tool;
    auto onItem = [&commands](CommandId id, auto&& slot) {
        commands.bind(id, std::forward<decltype(slot)>(slot));
    };
    onItem(CommandId::BinaryRead1, [&c] { c.binary.binaryFileRead(); });
    onItem(CommandId::ASCIIRead1, [&c] { c.ascii.asciiFileRead(); });
    onItem(CommandId::BinaryWrite1, [&c] { c.binary.binaryFileWrite(); });
    onItem(CommandId::ASCIIWrite1, [&c] { c.ascii.asciiFileWrite(); });
    onItem(CommandId::ImageWrite1, [&c] { c.binary.toggleImageSideFile(); });
    onItem(CommandId::CopyTextData1, [&c] { c.ascii.copyTextData(); });
    onItem(CommandId::CopyDataFile1, [&c] { c.exchange.copyDataFile(); });
    onItem(CommandId::PasteDataFile1, [&c] { c.exchange.pasteDataFile(); });
    for (const auto& [id, tool] :
         {std::pair{CommandId::PlotData1, Tool::PlotData},
          std::pair{CommandId::PlotData21, Tool::PlotData2},
          std::pair{CommandId::ANAExec1, Tool::Ana}, std::pair{CommandId::EFFEdit1, Tool::Eff},
          std::pair{CommandId::ISOEdit1, Tool::Iso}, std::pair{CommandId::GFncExec1, Tool::GFnc},
          std::pair{CommandId::NaIExec1, Tool::NaI}, std::pair{CommandId::STRPExec1, Tool::Strp}}) {
        onItem(id, [&c, tool = tool] { c.exchange.runTool(tool); });
    }
    onItem(CommandId::ROIONOFF1, [&c] { c.roi.toggleRoiDisplay(); });
    onItem(CommandId::ROIAttr1, [&c] { c.roi.changeRoiColour(); });
    onItem(CommandId::ROIClear1, [&c] { c.roi.clearRois(); });
    onItem(CommandId::ROIRead1, [&c] { c.roi.readRoiFile(); });
    onItem(CommandId::ROIWrite1, [&c] { c.roi.writeRoiFile(); });

    onItem(CommandId::Button5, [&c] { c.roi.setRoiEnd(c.context.plot.cursorChannel()); });
    onItem(CommandId::Button6, [&c] { c.roi.clearRois(); });
    if (auto* list = qobject_cast<QComboBox*>(commands.control(CommandId::ComboBox1))) {
        QObject::connect(list, &QComboBox::activated, form,
                         [&c](int index) { c.roi.selectRoi(index); });
    }
    if (auto* autoRoi = qobject_cast<QCheckBox*>(commands.control(CommandId::AutoRoiCheck))) {
        QObject::connect(autoRoi, &QCheckBox::toggled, form,
                         [&c](bool on) { c.roi.setAutoNumbering(on); });
    }
    auto* focus = new RoiEditFocus(c.roi, std::move(beep), form);
    for (CommandId id : {CommandId::DispLchEdit, CommandId::DispRchEdit}) {
        auto* edit = qobject_cast<QLineEdit*>(commands.control(id));
        if (!edit) continue;
        edit->installEventFilter(focus);
        // Digits only (Backspace and Enter pass), at most 4 of them.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), edit));
        QObject::connect(edit, &QLineEdit::returnPressed, form,
                         [&c, edit] { c.roi.editEntered(edit->text()); });
    }
}

} // namespace spektola::ui
