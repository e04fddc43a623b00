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
// Mem). Pause, resume and the dead-time indicator are the window's own functions.
class WidgetFilesWindow : public files::FilesWindow {
public:
    WidgetFilesWindow(QWidget* form, std::function<void()> pause, std::function<void()> resume,
                      std::function<void()> deadTimeChanged = {});

    void pauseDisplay() override;
    void resumeDisplay() override;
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
    void deadTimeChanged() override;

private:
    QWidget* form_;
    std::function<void()> pause_, resume_, deadTimeChanged_;
};

class CommandTable;

// Binds the File, Edit, Print, ANA/NaI and ROI rows of the command table and connects the ROI
// list, check box and edit boxes of `form` to the commands. The connections end with `form`.
void connectFilesCommands(QWidget* form, CommandTable& table, files::FilesCommands& commands);

// The radio button's object name of a slot, empty for a slot without one.
const char* slotButtonName(int slot);

} // namespace spektola::ui
