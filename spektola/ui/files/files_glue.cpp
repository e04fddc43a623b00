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

const char* slotButtonName(int slot) {
    switch (slot) {
    case kWorkSlot:
        return "RadioButton1";
    case kModuleSlot:
        return "RadioButton2";
    case kCalcSlot:
        return "RadioButton6";
    case kMemSlot:
        return "RadioButton7";
    default:
        return "";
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
    auto* button = child<QRadioButton>(form_, slotButtonName(slot));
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
    if (auto* item = child<QAction>(form_, "ROIONOFF1")) item->setChecked(on);
}

void WidgetFilesWindow::setImageSideFileChecked(bool on) {
    if (auto* item = child<QAction>(form_, "ImageWrite1")) item->setChecked(on);
}

void WidgetFilesWindow::showRoiNumber(int number) {
    if (auto* list = child<QComboBox>(form_, "ComboBox1")) {
        const QSignalBlocker block(list);
        list->setCurrentIndex(number - 1);
    }
}

void WidgetFilesWindow::showRoiEdits(const RoiEdits& edits) {
    for (const auto& [name, text] :
         {std::pair{"DispLchEdit", edits.lower}, std::pair{"DispRchEdit", edits.upper}}) {
        auto* edit = child<QLineEdit>(form_, name);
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
    auto onItem = [&commands](const char* name, auto&& slot) {
        commands.bind(name, std::forward<decltype(slot)>(slot));
    };
    onItem("BinaryRead1", [&c] { c.binary.binaryFileRead(); });
    onItem("ASCIIRead1", [&c] { c.ascii.asciiFileRead(); });
    onItem("BinaryWrite1", [&c] { c.binary.binaryFileWrite(); });
    onItem("ASCIIWrite1", [&c] { c.ascii.asciiFileWrite(); });
    onItem("ImageWrite1", [&c] { c.binary.toggleImageSideFile(); });
    onItem("CopyTextData1", [&c] { c.ascii.copyTextData(); });
    onItem("CopyDataFile1", [&c] { c.exchange.copyDataFile(); });
    onItem("PasteDataFile1", [&c] { c.exchange.pasteDataFile(); });
    for (const auto& [name, tool] :
         {std::pair{"PlotData1", Tool::PlotData}, std::pair{"PlotData21", Tool::PlotData2},
          std::pair{"ANAExec1", Tool::Ana}, std::pair{"EFFEdit1", Tool::Eff},
          std::pair{"ISOEdit1", Tool::Iso}, std::pair{"GFncExec1", Tool::GFnc},
          std::pair{"NaIExec1", Tool::NaI}, std::pair{"STRPExec1", Tool::Strp}}) {
        onItem(name, [&c, tool = tool] { c.exchange.runTool(tool); });
    }
    onItem("ROIONOFF1", [&c] { c.roi.toggleRoiDisplay(); });
    onItem("ROIAttr1", [&c] { c.roi.changeRoiColour(); });
    onItem("ROIClear1", [&c] { c.roi.clearRois(); });
    onItem("ROIRead1", [&c] { c.roi.readRoiFile(); });
    onItem("ROIWrite1", [&c] { c.roi.writeRoiFile(); });

    onItem("Button5", [&c] { c.roi.setRoiEnd(c.context.plot.cursorChannel()); });
    onItem("Button6", [&c] { c.roi.clearRois(); });
    if (auto* list = child<QComboBox>(form, "ComboBox1")) {
        QObject::connect(list, &QComboBox::activated, form,
                         [&c](int index) { c.roi.selectRoi(index); });
    }
    if (auto* autoRoi = child<QCheckBox>(form, "AutoRoiCheck")) {
        QObject::connect(autoRoi, &QCheckBox::toggled, form,
                         [&c](bool on) { c.roi.setAutoNumbering(on); });
    }
    auto* focus = new RoiEditFocus(c.roi, std::move(beep), form);
    for (const char* name : {"DispLchEdit", "DispRchEdit"}) {
        auto* edit = child<QLineEdit>(form, name);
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
