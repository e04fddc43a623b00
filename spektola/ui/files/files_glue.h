// The main window's side of the file commands: the window interface over the controls found by
// their object names, and the connection of menu items and controls to the commands, so that the
// window only creates these objects.
#pragma once

#include "files/files_commands.h"

#include <QObject>

#include <functional>

class QWidget;

namespace spektola::ui {

// FilesWindow over the main window's controls: StatusBar1, edtCmnt, SPCPntBox (hint), ComboBox1,
// DispLchEdit / DispRchEdit, NETLbl / GRSLbl, the menu items ROIONOFF1 and ImageWrite1 and the
// slot radio buttons (RadioButton1 = WK, RadioButton2 = 1, RadioButton6 = Cal, RadioButton7 =
// Mem). Pause, resume and the dead-time indicator are left to the window (pauseDisplay,
// resumeDisplay, deadTimeChanged).
class WidgetFilesWindow : public files::FilesWindow {
public:
    explicit WidgetFilesWindow(QWidget* form) : form_(form) {}

    void setStatusText(const QString& text) override;
    void setBusyCursor(bool on) override;
    void selectSlotButton(int slot) override;
    void showComment(const QString& comment) override;
    void setPlotHint(const QString& hint) override;
    void setRoiDisplayChecked(bool on) override;
    void setImageSideFileChecked(bool on) override;
    void showRoiNumber(int number) override;
    void showRoiEdits(const RoiEdits& edits) override;
    void showNetGross(const QString& net, const QString& gross) override;

private:
    QWidget* form_;
};

class CommandTable;

// Binds the File, Edit, Print, ANA/NaI and ROI rows of the command table and connects the ROI
// list, check box and edit boxes of `form` to the commands. The connections end with `form`.
// `beep` sounds for a key the ROI edit boxes refuse (default: the system beep).
void connectFilesCommands(QWidget* form, CommandTable& table, files::FilesCommands& commands,
                          std::function<void()> beep = {});

// The radio button's object name of a slot, empty for a slot without one.
const char* slotButtonName(int slot);

} // namespace spektola::ui
