// SPDX-License-Identifier: Apache-2.0
// What the analysis commands use of the main window: its data store, language texts, plot,
// command table, display timer, printer, ROI list and dialog runner. The main window implements
// it; the commands know no more of the window, so they live in this folder's library.
#pragma once

#include "acquisition/acquisition_control.h"
#include "acquisition/com_data.h"
#include "acquisition/language_file.h"

class QDialog;

namespace widgets {
class DialogRunner;
}
class QWidget;

namespace spektola {

class PlotControl;
namespace files {
class FilesCommands;
}

namespace ui {

class CommandTable;
class PrintService;

class AnalysisPort {
public:
    virtual ~AnalysisPort() = default;
    // The window the dialogs open over.
    virtual QWidget* widget() = 0;
    virtual TComData& data() = 0;
    virtual const LanguageTexts& language() const = 0;
    virtual PlotControl& plot() = 0;
    virtual CommandTable& commands() = 0;
    // The display timer and the polling flag (paused for a command's whole duration).
    virtual AcquisitionControl& acquisition() = 0;
    virtual PrintService& printService() = 0;
    // The file and ROI commands (the ROI list after a peak search).
    virtual files::FilesCommands& files() = 0;
    // Runs a modal dialog through the window's dialog runner.
    virtual int execDialog(QDialog& dialog) = 0;
    // The runner itself, for a window that runs its own dialogs later (the peak fit window).
    virtual widgets::DialogRunner& dialogRunner() = 0;
};

} // namespace ui
} // namespace spektola
