// SPDX-License-Identifier: Apache-2.0
// The main window's side of the file commands: the window interface over the command table's rows
// and the layout's controls, and the connection of menu items and controls to the commands, so that
// the window only creates these objects.
#pragma once

#include "files/files_commands.h"
#include "ui/commands/command_ids.h"

#include <QObject>

#include <functional>

class QWidget;

namespace spektola::ui {

class CommandTable;

// FilesWindow over the main window's controls: the rows of the command table (the ROI list
// ComboBox1, the edit boxes DispLchEdit / DispRchEdit, the menu items ROIONOFF1 and ImageWrite1
// and the slot radio buttons RadioButton1 = WK, RadioButton2 = 1, RadioButton6 = Cal,
// RadioButton7 = Mem) by their ids, and StatusBar1, edtCmnt, SPCPntBox (hint), NETLbl / GRSLbl
// of the layout. Pause, resume and the dead-time indicator are left to the window (pauseDisplay,
// resumeDisplay, deadTimeChanged).
class WidgetFilesWindow : public files::FilesWindow {
public:
    WidgetFilesWindow(QWidget* form, const CommandTable& commands)
        : form_(form), commands_(commands) {}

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
    const CommandTable& commands_;
};

// Binds the File, Edit, Print, ANA/NaI and ROI rows of the command table and connects the ROI
// list, check box and edit boxes of `form` to the commands. The connections end with `form`.
// `beep` sounds for a key the ROI edit boxes refuse (default: the system beep).
void connectFilesCommands(QWidget* form, CommandTable& table, files::FilesCommands& commands,
                          std::function<void()> beep = {});

// The radio button that selects a slot; kNoCommand for a slot without one.
CommandId slotButton(int slot);

} // namespace spektola::ui
