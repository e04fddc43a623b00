// SPDX-License-Identifier: Apache-2.0
// TMainForm: the main window of one module. Regions: the top panel (spectrum selection and
// measurement information), the left margin, the plot with its channel strip, the right panel
// (measurement buttons, plot control, ROI group, ADC group) and the status bar; the complete
// main menu and the two pop-up menus. Control and menu names are the object names.
#pragma once

#include "acquisition/acquisition_control.h"
#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "acquisition/mca.h"
#include "acquisition/recovery_offer.h"
#include "acquisition/startup.h"
#include "acquisition/startup_sequence.h"
#include "ui/analysis/analysis_commands.h"
#include "widgets/dialog_runner.h"

#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace platform {
class Prompt;
}
namespace jobs {
enum class PrintRequest : int;
}

namespace spektola {

namespace files {
class FilesCommands;
class QtClipboard;
} // namespace files
namespace ui {
class CommandTable;
class TJobconForm;
class PrintService;
class PrintCommands;
class WidgetFilesWindow;
class QtFileDialogs;
class ImportExportCommands;
} // namespace ui
class PlotFilesAdapter;

// The module-number text of program entry: "1" when the command line has a parameter,
// otherwise what the operator types into the input box; nothing when cancelled.
std::optional<QString> askModuleText(const QStringList& arguments, platform::Prompt& prompt);

class PlotControl;
class StatisticalStop;
class TPaintBox;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm(const QString& moduleText, const QStringList& arguments, platform::Prompt& prompt,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    TComData& data() { return *data_; }
    TMCA& mca() { return mca_; }
    AcquisitionControl& acquisition() { return *control_; }
    PlotControl& plot() { return *plot_; }
    // The file, ROI and clipboard commands of this window.
    files::FilesCommands& files() { return *files_; }
    // File > Import... and Export... (the exchange formats); a dropped exchange file is imported.
    ui::ImportExportCommands& importExport() { return *importExport_; }
    SetupFile& setupFile() { return *setupFile_; }
    const LanguageTexts& language() const { return language_; }
    // The window's commands: menus, items and controls with their handlers and enable policies.
    ui::CommandTable& commands() { return *commands_; }
    // The printer (or the PDF without one) of the window's printouts.
    ui::PrintService& printService() { return *printService_; }
    // Sets every command's enabled state from the window's state (the one place that does).
    void updateControls();
    // The dead-time bar and label for a slot of this mode and stopped flag at this dead time
    // (percent); the reset form after a file read, a drop or a change of the shown slot.
    void showDeadTime(int16_t mode, int16_t stopped, int32_t percent);
    void showDeadTimeReset();
    bool startupFinished() const { return startupFinished_; }
    // The exit without the operator's question (SIGTERM, SIGHUP): the setup file saved, the
    // checkpoint removed, the module disconnected, the window closed.
    void exitWithoutQuestion();
    QString baseName() const { return setupFile_->baseName; }
    // Paths of the external programs found at start-up, by name ("Plotwerk", "PELORA", ...).
    const std::map<QString, QString>& externalPrograms() const { return externalPrograms_; }

    // How the help page is opened (tests replace it).
    std::function<bool(const QUrl&)> openUrl;
    // Folders searched for Infseed and the external programs after the start-up folder.
    QStringList programFolders;

    // Commands.
    void MCAControl_Btn(int tag);
    void OnLine1Click();
    void OffLine1Click();
    // The statistical stop preset of the module slot's selected ROI (asks for the target).
    void StatisticalStop1Click();
    void MCAClearQuick1Click();
    void HelpCallClick();
    void Sethelppath1Click();
    void AboutClick();
    // The display unit dialog: from the menu item (pauses, marks the layout dirty after OK and
    // copies the unit into the current slot) or from the unit label (the setup record only).
    void unitDialog(bool fromMenu);
    // How the window's dialogs are run (tests drive them); the plot and the file dialogs use it
    // too.
    widgets::DialogRunner execDialog;

signals:
    void startupDone();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void exitSequence();
    void buildWindow();
    void buildMenus();
    void applyLanguage();
    void fitCaptions();
    void formShow();
    void loadLanguageAndSetup();
    void afterSetupLoaded();
    void reconnect(const std::function<void()>& next);
    void finishStartup();
    void detectExternalPrograms();
    void showTick(const TickView& view);
    // Lost or reset module and failed checkpoints in the status bar and the indicators; true
    // when the module is not online (the tick's indicators are left as they are).
    bool showLinkState(const TickView& view);
    void showModuleReturned(bool reset);
    void createFilesCommands();
    void createPrintCommands();
    // Prints a job's request (hard copy or ROI print); false with the reason when not printed.
    bool servePrintRequest(::jobs::PrintRequest kind, int roiNumber, std::string& reason);
    bool openHelp(const QString& failureText);

    std::unique_ptr<TComData> data_;
    TMCA mca_;
    platform::Prompt& prompt_;
    LanguageTexts language_;
    std::unique_ptr<AcquisitionControl> control_;
    std::unique_ptr<ui::CommandTable> commands_;
    std::unique_ptr<PlotControl> plot_; // the plot, its keys, mouse and display settings
    // File, ROI and clipboard commands over this window, the plot, their dialogs and the
    // clipboard (declared after what they use, so they go first).
    class MainFilesWindow;
    std::unique_ptr<MainFilesWindow> filesWindow_;
    std::unique_ptr<ui::QtFileDialogs> filesDialogs_;
    std::unique_ptr<files::QtClipboard> clipboard_;
    std::unique_ptr<PlotFilesAdapter> filesPlot_;
    std::unique_ptr<files::FilesCommands> files_;
    std::unique_ptr<ui::ImportExportCommands> importExport_;
    class MainPlotPort;
    class MainJobPlot;
    std::unique_ptr<MainJobPlot> jobPlot_;
    std::unique_ptr<MainPlotPort> plotPort_;
    std::unique_ptr<SetupFile> setupFile_;
    QString moduleText_;
    QStringList arguments_;
    StartupSequence startup_;
    bool shown_ = false;
    bool startupFinished_ = false;
    bool exitConfirmed_ = false;
    bool linkShown_ = false;
    std::shared_ptr<StatisticalStop> statisticalStop_;
    std::optional<acq::RecoveryImage> pendingRecovery_;
    std::map<QString, QString> externalPrograms_;

    // Controls used by the commands.
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QAction* clearQuickItem_ = nullptr;
    QAction* imageWriteItem_ = nullptr;
    QAction* verticalScrollItem_ = nullptr;
    QLabel* startTimeLabel_ = nullptr;
    QLabel* modeLabel_ = nullptr;
    QLabel* memoryLabel_ = nullptr;
    QLabel* presetLabel_ = nullptr;
    QLabel* deadLabel_ = nullptr;
    QFrame* presetBar_ = nullptr;
    QFrame* deadBar_ = nullptr;
    QFrame* presetPanel_ = nullptr;
    QFrame* deadPanel_ = nullptr;
    QLineEdit* commentEdit_ = nullptr;
    QRadioButton* workSlotButton_ = nullptr;
    QComboBox* roiList_ = nullptr;
    QScrollBar* verticalScroll_ = nullptr;
    QWidget* verticalScrollPanel_ = nullptr;
    TPaintBox* paintBox_ = nullptr;
    // The job window: a child window, created when it is first opened.
    ui::TJobconForm* jobconForm_ = nullptr;
    // The Print menu, bitmap copies and the job's print requests.
    std::unique_ptr<ui::PrintService> printService_;
    class MainPrintWindow;
    std::unique_ptr<MainPrintWindow> printWindow_;
    std::unique_ptr<ui::PrintCommands> print_;
    // The analysis commands over the window's port (declared last: they go first, before what
    // they use).
    class MainAnalysisPort;
    std::unique_ptr<MainAnalysisPort> analysisPort_;
    std::unique_ptr<ui::AnalysisCommands> analysis_;
};

} // namespace spektola
