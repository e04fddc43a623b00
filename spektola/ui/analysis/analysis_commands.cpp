// SPDX-License-Identifier: Apache-2.0
#include "ui/analysis/analysis_commands.h"

#include "acquisition/message_ids.h"
#include "analysis/arithmetic.h"
#include "analysis/calc_module.h"
#include "analysis/peak_channel.h"
#include "analysis/peak_find_form.h"
#include "analysis/report.h"
#include "common/cp932.h"
#include "files/files_commands.h"
#include "files/qt_clipboard.h"
#include "platform/prompt.h"
#include "print/peak_report.h"
#include "print/text_pages.h"
#include "ui/analysis/activity_windows.h"
#include "ui/analysis/analysis_dialogs.h"
#include "ui/commands/command_table.h"
#include "ui/display/plot_control.h"
#include "ui/print/print_service.h"

#include <QAction>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace spektola::ui {

namespace {

std::string local8(const QString& text) {
    return text.toLocal8Bit().toStdString();
}
QString fromLocal8(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

platform::MessageIcon iconOf(analysis::NoticeIcon icon) {
    switch (icon) {
    case analysis::NoticeIcon::Information:
        return platform::MessageIcon::Information;
    case analysis::NoticeIcon::Warning:
        return platform::MessageIcon::Warning;
    case analysis::NoticeIcon::Error:
        return platform::MessageIcon::Error;
    case analysis::NoticeIcon::Question:
        return platform::MessageIcon::Question;
    case analysis::NoticeIcon::None:
        break;
    }
    return platform::MessageIcon::None;
}

constexpr const char* kTextFilter = "txt data(*.txt)|*.txt|All(*.*)|*.*";
constexpr const char* kSpectrumFilter = "NUBO Data(*.DAT)|*.DAT|All(*.*)|*.*";

} // namespace

// The display timer and the polling flag stop for a command's whole duration.
struct AnalysisCommands::Paused {
    explicit Paused(AnalysisPort& form) : form_(form) { form_.acquisition().pause(); }
    ~Paused() { form_.acquisition().resume(); }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
    AnalysisPort& form_;
};

AnalysisCommands::AnalysisCommands(AnalysisPort& form, platform::Prompt& prompt)
    : form_(form), prompt_(prompt), clipboard_(std::make_unique<files::QtClipboard>()),
      activityPort_(std::make_unique<MainActivityPort>(*this)) {
    setObjectName(QStringLiteral("AnalysisCommands"));
    CommandTable& c = form_.commands();
    c.bind(CommandId::PeakFind1, [this] { peakSearch(); });
    c.bind(CommandId::AutoCalib1, [this] { autoCalibration(); });
    c.bind(CommandId::AutoCalibA1, [this] { autoCalibration(); });
    c.bind(CommandId::N2Point1, [this] { twoPointCalibration(); });
    c.bind(CommandId::TwoPoint, [this] { twoPointCalibration(); });
    c.bind(CommandId::N320Point1, [this] { multiPointCalibration(); });
    c.bind(CommandId::ManyPoint, [this] { multiPointCalibration(); });
    c.bind(CommandId::UserEngTable1, [this] { energyTable(); });
    c.bind(CommandId::FWHM1, [this] { fwhm(); });
    c.bind(CommandId::PeakCh1, [this] { peakChannel(); });
    c.bind(CommandId::Constant1, [this] { constantArithmetic(); });
    c.bind(CommandId::MCA1, [this] { moduleArithmetic(); });
    c.bind(CommandId::ReadFile1, [this] { fileArithmetic(); });
    c.bind(CommandId::N3Points1, [this] { smoothing(3); });
    c.bind(CommandId::N5Points1, [this] { smoothing(5); });
    c.bind(CommandId::N7Points1, [this] { smoothing(7); });
    c.bind(CommandId::N9Points1, [this] { smoothing(9); });
    c.bind(CommandId::EfficiencyCalib1, [this] { efficiencyCalibration(); });
    c.bind(CommandId::Activity1, [this] { activityReport(); });
    c.bind(CommandId::PeakFit1, [this] { peakFit(); });
}

AnalysisCommands::~AnalysisCommands() {
    delete twoPoint_.data();
    delete multiPoint_.data();
    // The activity windows use the commands' port: they close with them.
    delete efficiencyWindow_.data();
    delete activityWindow_.data();
    delete peakFitWindow_.data();
}

// ---- Helpers ----

platform::MessageResult AnalysisCommands::show(const analysis::Notice& n,
                                               std::optional<platform::MessageButtons> buttons) {
    const QString text =
        n.languageEntry > 0 ? form_.language().message(n.languageEntry) + n.text : n.text;
    const platform::MessageButtons b =
        buttons ? *buttons
                : (n.buttons == analysis::NoticeButtons::Yes ? platform::MessageButtons::Yes
                                                             : platform::MessageButtons::Ok);
    return prompt_.message(text, n.title, iconOf(n.icon), b);
}

// Form texts that a loaded language file replaces.
QString AnalysisCommands::languageText(int entry, const char* builtIn) const {
    return form_.language().status == LanguageTexts::Status::Loaded
               ? form_.language().message(entry)
               : QString::fromUtf8(builtIn);
}

int AnalysisCommands::currentSlot() const {
    return std::clamp(form_.data().currentSlot, 0, kSlotCount - 1);
}

SlotCopy AnalysisCommands::copyOf(int slot) const {
    return copySlot(form_.data(), slot);
}

analysis::CalcModule AnalysisCommands::calcModuleOf(int slot) const {
    const SlotCopy src = copyOf(slot);
    const TComData& d = form_.data();
    return analysis::CalcModule(src.record, *src.counts, local8(d.slotNames[std::size_t(slot)]),
                                d.startupFolder);
}

mca::EnergyCalibration AnalysisCommands::coefficientsOf(int slot) const {
    const mca::McaStatus r = slot == kModuleSlot ? form_.data().syncModuleSlot()->record
                                                 : form_.data().status[std::size_t(slot)];
    return mca::EnergyCalibration::fromRecord(r);
}

void AnalysisCommands::storeCoefficients(int slot, const mca::EnergyCalibration& coef) {
    auto set = [&coef](mca::McaStatus& r) { coef.toRecord(r); };
    TComData& d = form_.data();
    if (slot == kModuleSlot) {
        d.module.write([&](mca::McaStatus& r, acq::Counts&) { set(r); });
    } else {
        set(d.status[std::size_t(slot)]);
    }
    set(d.setup);
}

std::span<int32_t, kChannels> AnalysisCommands::calcCounts() {
    return form_.data().spectra[kCalcSlot];
}

void AnalysisCommands::storeCalcSlot(const analysis::CalcSlotResult& r) {
    TComData& d = form_.data();
    d.status[kCalcSlot] = r.record;
    PlotControl& plot = form_.plot();
    plot.resetView(kCalcSlot, r.displayWidth);
    if (r.selectCalcSlot) plot.showSpectrum(kCalcSlot);
    redraw();
}

bool AnalysisCommands::checkCalibration(const analysis::CalibrationCheck& check, bool readOnly) {
    const QString unit = mca::fromCp932(mca::fieldText(form_.data().setup.unit, 3));
    TfrmCalibCheck view(check, form_.plot().cursorChannel(), unit, readOnly, form_.widget());
    const bool ok = form_.execDialog(view) == QDialog::Accepted;
    return readOnly || ok;
}

std::optional<std::string> AnalysisCommands::askFile(const char* title, const char* filter) {
    const std::optional<QString> name =
        prompt_.openFile(QString::fromLatin1(title), QString(), qtFilter(filter));
    if (!name) return std::nullopt;
    return local8(*name);
}

void AnalysisCommands::redraw() {
    form_.plot().markLayoutDirty();
    form_.plot().redraw();
}

void AnalysisCommands::beep() {
    prompt_.beep();
}

// ---- Peak search and automatic calibration ----

void AnalysisCommands::peakSearch() {
    Paused paused(form_);
    const int slot = currentSlot();
    TComData& d = form_.data();
    analysis::CalcModule module = calcModuleOf(slot);
    TfrmPeakFind dialog(analysis::PeakFindMode::PeakSearch, module.initialForm(), prompt_,
                        form_.widget());
    if (form_.execDialog(dialog) != QDialog::Accepted) return;
    analysis::PeakFindParams params =
        analysis::readForm(dialog.form(), analysis::PeakFindMode::PeakSearch, module.params());
    if (params.calibrate && analysis::asksForFile(params.engFileName)) {
        const auto name = askFile("Read Energy Table File", analysis::kEngFilter);
        if (!name) return;
        params.engFileName = *name;
    }
    if (analysis::asksForFile(params.isoFileName)) {
        const auto name = askFile("Read Isotope Table File", analysis::kIsoFilter);
        if (!name) return;
        params.isoFileName = *name;
    }

    std::optional<mca::EnergyCalibration> calibration;
    int32_t pairs = 0;
    if (params.calibrate) {
        const analysis::CalibrationResult cal = module.calibrateForSearch(params);
        if (!cal.ok) {
            if (cal.error) show(*cal.error);
            return;
        }
        // Cancel keeps the old calibration: the command ends with nothing stored.
        if (!checkCalibration(cal.check, false)) return;
        calibration = cal.coef;
        pairs = cal.pairsUsed;
    }

    const analysis::PeakSearchResult result = module.peakSearch(params, calibration, pairs);
    if (!result.ok) {
        if (result.error) show(*result.error);
        return;
    }
    if (params.printSwitch == analysis::kPrintClipboard) copyReport(result, params);
    if (params.printSwitch == analysis::kPrintPrinter) {
        // The isotope table is read before the print job starts: a bad table prints nothing.
        const analysis::IsotopeTableRead iso = analysis::readIsotopeTable(params.isoFileName);
        if (!iso.table) {
            if (iso.error) show(*iso.error);
        } else {
            const analysis::ReportInput in = reportInput(result, params);
            form_.printService().print(QStringLiteral("Peak search report"), false,
                                       [&](QPagedPaintDevice& device, QPainter& painter) {
                                           print::printPeakReport(device, painter, in, *iso.table);
                                       });
        }
    }
    if (result.rangeViolation && result.rangeNotice) show(*result.rangeNotice);

    auto apply = [&](mca::McaStatus& r) {
        analysis::applyPeakSearch(result, r, slot == kModuleSlot ? &d.setup : nullptr);
    };
    if (slot == kModuleSlot) {
        d.module.write([&](mca::McaStatus& r, acq::Counts&) { apply(r); });
    } else {
        apply(d.status[std::size_t(slot)]);
    }
    if (QAction* item = form_.commands().action(CommandId::ROIONOFF1))
        item->setChecked(result.roiDisplay == 1);
    form_.files().roi.refreshRoiInformation();
    redraw();
    // The peaks stored so far end where the search stopped: say so over the plot that shows them.
    if (result.limitNotice) show(*result.limitNotice);
}

void AnalysisCommands::copyReport(const analysis::PeakSearchResult& result,
                                  const analysis::PeakFindParams& params) {
    if (clipboard_->hasContent() &&
        show(analysis::clipboardQuestion(), platform::MessageButtons::OkCancel) !=
            platform::MessageResult::Ok)
        return;
    clipboard_->setText(QString());
    const analysis::IsotopeTableRead iso = analysis::readIsotopeTable(params.isoFileName);
    if (!iso.table) {
        if (iso.error) show(*iso.error);
        return;
    }
    clipboard_->setText(analysis::clipboardReportText(reportInput(result, params), *iso.table));
}

analysis::ReportInput AnalysisCommands::reportInput(const analysis::PeakSearchResult& result,
                                                    const analysis::PeakFindParams& params) const {
    analysis::ReportInput in;
    in.work = result.work.get();
    in.calibrationSwitch = result.calibrationSwitch;
    form_.data().currentDateTime(&in.now);
    in.dataFileName = local8(form_.data().slotNames[std::size_t(currentSlot())]);
    in.isoFileName = params.isoFileName;
    in.engFileName = params.engFileName;
    return in;
}

void AnalysisCommands::autoCalibration() {
    Paused paused(form_);
    const int slot = currentSlot();
    TComData& d = form_.data();
    analysis::CalcModule module = calcModuleOf(slot);
    TfrmPeakFind dialog(analysis::PeakFindMode::AutoCalibration, module.initialForm(), prompt_,
                        form_.widget());
    if (form_.execDialog(dialog) != QDialog::Accepted) return;
    analysis::PeakFindParams params =
        analysis::readForm(dialog.form(), analysis::PeakFindMode::AutoCalibration, module.params());
    if (analysis::asksForFile(params.engFileName)) {
        const auto name = askFile("Read Energy Table File", analysis::kEngFilter);
        if (!name) return;
        params.engFileName = *name;
    }
    const analysis::AutoCalibrationResult result = module.autoCalibrate(params);
    if (!result.calibration.ok) {
        if (result.calibration.error) show(*result.calibration.error);
        return;
    }
    if (!checkCalibration(result.calibration.check, false)) return;
    const bool isModule = slot == kModuleSlot;
    if (isModule) {
        d.module.write([&](mca::McaStatus& r, acq::Counts&) {
            analysis::applyAutoCalibration(result, r, d.setup, true);
        });
    } else {
        analysis::applyAutoCalibration(result, d.status[std::size_t(slot)], d.setup, false);
    }
    redraw();
}

// ---- Manual calibration ----

namespace {

std::vector<analysis::Marker> calibrationMarkers(const PlotControl& plot) {
    std::vector<analysis::Marker> markers;
    const auto& table = plot.markers().table;
    for (std::size_t i = 0; i < table.size() && i < std::size_t(analysis::kCalibrationMarkers); ++i)
        markers.push_back({table[i].on, int(table[i].channel)});
    return markers;
}

} // namespace

void AnalysisCommands::twoPointCalibration() {
    Paused paused(form_);
    if (!twoPoint_) {
        twoPoint_ = new TOKBottomDlg4(this, form_.widget());
        connect(twoPoint_, &QDialog::accepted, this, [this] {
            const int target = twoPointTarget_;
            analysis::ManualCalibration m;
            {
                Paused p(form_);
                m = analysis::twoPointCalibration(twoPoint_->form(), coefficientsOf(target));
                storeCoefficients(target, m.coef);
                redraw();
            }
            checkCalibration(m.check, true);
        });
    }
    twoPoint_->setTexts(
        languageText(msg::kTwoPointTitle, ""), languageText(msg::kTwoPointLowLabel, ""),
        languageText(msg::kTwoPointHighLabel, ""), languageText(msg::kTwoPointChannelLabel, ""));
    twoPointTarget_ = currentSlot();
    if (form_.plot().rightButtonMode() == '1')
        twoPoint_->propose(analysis::twoPointProposal(calibrationMarkers(form_.plot())));
    twoPoint_->show();
    twoPoint_->raise();
    twoPoint_->activateWindow();
    redraw();
}

void AnalysisCommands::multiPointCalibration() {
    Paused paused(form_);
    if (!multiPoint_) {
        multiPoint_ = new TOKBottomDlg5(this, form_.widget());
        connect(multiPoint_, &QDialog::accepted, this, [this] {
            if (!pendingCheck_) return;
            const analysis::CalibrationCheck check = *pendingCheck_;
            pendingCheck_.reset();
            Paused p(form_);
            checkCalibration(check, true);
        });
    }
    std::array<QString, 8> texts;
    for (int i = 0; i < 8; ++i) texts[std::size_t(i)] = languageText(msg::kMultiPointTitle + i, "");
    multiPoint_->setTexts(texts);
    if (form_.plot().rightButtonMode() == '1') {
        analysis::CalibrationGrid grid = multiPoint_->grid();
        analysis::fillGridFromMarkers(calibrationMarkers(form_.plot()),
                                      coefficientsOf(currentSlot()), grid);
        multiPoint_->setGrid(grid);
    }
    multiPoint_->selectFirstRow();
    multiPoint_->show();
    multiPoint_->raise();
    multiPoint_->activateWindow();
    redraw();
}

// ---- Energy table editor ----

void AnalysisCommands::energyTable() {
    Paused paused(form_);
    const int slot = currentSlot();
    const SlotCopy src = copyOf(slot);
    analysis::EnergyTableEditor editor = analysis::openEnergyTableEditor(src.record);

    const platform::MessageResult answer =
        show(analysis::newCreateQuestion(), platform::MessageButtons::YesNoCancel);
    if (answer != platform::MessageResult::Yes && answer != platform::MessageResult::No) return;
    if (answer == platform::MessageResult::No) {
        editor.dateText = analysis::slotDateText(src.record);
        if (const auto name = askFile("Read Energy Table File", analysis::kEngFilter)) {
            if (const auto error = analysis::loadEnergyTableFile(*name, src.record, editor)) {
                show(*error);
                return;
            }
        }
    }

    TUserEngForm dialog(this, form_.widget());
    dialog.setEditor(editor);
    energySavePath_.clear();
    if (form_.execDialog(dialog) != QDialog::Accepted || energySavePath_.empty()) return;
    if (const auto error = analysis::saveEnergyTableFile(energySavePath_, energyTable_)) {
        show(*error);
    } else if (slot == kModuleSlot) {
        analysis::copyCalibrationToSetup(form_.data().syncModuleSlot()->record, form_.data().setup);
    }
    redraw();
}

// ---- What the calibration dialogs and the energy table editor ask ----

int AnalysisCommands::cursorChannel() const {
    return form_.plot().cursorChannel();
}

bool AnalysisCommands::acceptGrid(TOKBottomDlg5& dialog) {
    Paused p(form_);
    const int slot = currentSlot();
    const analysis::MultiPointOutcome outcome =
        analysis::multiPointCalibration(dialog.grid(), coefficientsOf(slot));
    if (outcome.error) {
        show(*outcome.error);
        return false;
    }
    if (outcome.calibration.changed) {
        storeCoefficients(slot, outcome.calibration.coef);
        pendingCheck_ = outcome.calibration.check;
        redraw();
    }
    return true;
}

void AnalysisCommands::readGridText(TOKBottomDlg5& dialog) {
    const std::optional<QString> name = prompt_.openFile(
        QStringLiteral("Read Manual Energy Table from File"), QString(), qtFilter(kTextFilter));
    if (!name) return;
    analysis::CalibrationGrid grid = dialog.grid();
    analysis::loadGridFile(local8(*name), grid);
    dialog.setGrid(grid);
}

void AnalysisCommands::writeGridText(TOKBottomDlg5& dialog) {
    const std::optional<QString> name = prompt_.saveFile(
        QStringLiteral("Write Manual Energy Table to File"), QString(), qtFilter(kTextFilter));
    if (!name) return;
    const analysis::TextSave saved = analysis::saveGridFile(local8(*name), dialog.grid());
    if (!saved.ok) {
        prompt_.message(QStringLiteral("Can't save file !!\n%1").arg(fromLocal8(saved.path)),
                        QStringLiteral("Write Manual Energy Table to File"),
                        platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    }
}

void AnalysisCommands::newGrid(TOKBottomDlg5& dialog) {
    if (prompt_.message(form_.language().message(msg::kMultiPointClearQuestion),
                        form_.language().message(msg::kMultiPointClearTitle),
                        platform::MessageIcon::Information,
                        platform::MessageButtons::OkCancel) != platform::MessageResult::Ok)
        return;
    analysis::CalibrationGrid grid = dialog.grid();
    analysis::clearGrid(grid);
    dialog.setGrid(grid);
}

void AnalysisCommands::referEnergyTable(TUserEngForm& form) {
    const std::optional<QString> name = prompt_.saveFile(QStringLiteral("Write Energy Table File"),
                                                         QString(), qtFilter(analysis::kEngFilter));
    if (name) form.pathEdit()->setText(*name);
}

bool AnalysisCommands::acceptEnergyTable(TUserEngForm& form) {
    std::string path = analysis::energyTableSavePath(local8(form.pathEdit()->text()));
    if (analysis::asksForFile(path)) {
        const std::optional<QString> name = prompt_.saveFile(
            QStringLiteral("Write Energy Table File"), QString(), qtFilter(analysis::kEngFilter));
        if (!name) return false;
        path = analysis::energyTableSavePath(local8(*name));
    }
    std::error_code ec;
    if (std::filesystem::exists(path, ec) &&
        show(analysis::overwriteQuestion(), platform::MessageButtons::OkCancel) !=
            platform::MessageResult::Ok)
        return false;
    energySavePath_ = path;
    energyTable_ = analysis::readEnergyFields(form.editor());
    return true;
}

// ---- FWHM and peak channel ----

void AnalysisCommands::fwhm() {
    Paused paused(form_);
    const SlotCopy src = copyOf(currentSlot());
    show(analysis::fwhmNotice(src.record, *src.counts));
}

void AnalysisCommands::peakChannel() {
    Paused paused(form_);
    const SlotCopy src = copyOf(currentSlot());
    show(analysis::peakChannelNotice(src.record, *src.counts));
}

// ---- Arithmetic and smoothing ----

void AnalysisCommands::constantArithmetic() {
    Paused paused(form_);
    const SlotCopy memory = copyOf(kMemSlot);
    TAddMEMDlg dialog(form_.widget());
    dialog.setWindowTitle(languageText(msg::kConstantArithmeticTitle, "定数演算"));
    if (form_.execDialog(dialog) != QDialog::Accepted) return;
    const auto result = analysis::constantArithmetic(
        memory.record, *memory.counts, analysis::ArithOp(std::clamp(dialog.operatorIndex(), 0, 3)),
        analysis::arithmeticValue(local8(dialog.valueText())), calcCounts());
    if (!result) {
        beep();
        return;
    }
    storeCalcSlot(*result);
}

void AnalysisCommands::moduleArithmetic() {
    Paused paused(form_);
    const SlotCopy memory = copyOf(kMemSlot);
    const SlotCopy module = copyOf(kModuleSlot);
    TMemClcMcaDlg dialog(form_.widget());
    dialog.setWindowTitle(form_.language().message(msg::kModuleArithmeticTitle));
    if (form_.execDialog(dialog) != QDialog::Accepted) return;
    storeCalcSlot(analysis::multipleArithmetic(
        memory.record, *memory.counts, module.record, *module.counts,
        analysis::ArithOp(std::clamp(dialog.operatorIndex(), 0, 3)),
        analysis::arithmeticValue(local8(dialog.valueText())), calcCounts()));
}

void AnalysisCommands::fileArithmetic() {
    Paused paused(form_);
    const SlotCopy memory = copyOf(kMemSlot);
    const std::optional<QString> name =
        prompt_.openFile(form_.language().message(msg::kFileArithmeticOpenTitle), QString(),
                         qtFilter(kSpectrumFilter));
    if (!name) return;
    const std::string path = local8(*name);
    const analysis::ArithmeticFile file = analysis::readArithmeticFile(path);
    if (file.notice) show(*file.notice);
    if (!file.record) return;
    TMemClcMcaDlg dialog(form_.widget());
    dialog.setWindowTitle(form_.language().message(msg::kFileArithmeticTitle) +
                          fromLocal8(analysis::fileCaptionSuffix(path)));
    dialog.setFileOperand();
    if (form_.execDialog(dialog) != QDialog::Accepted) return;
    storeCalcSlot(analysis::multipleArithmetic(
        memory.record, *memory.counts, *file.record, file.counts,
        analysis::ArithOp(std::clamp(dialog.operatorIndex(), 0, 3)),
        analysis::arithmeticValue(local8(dialog.valueText())), calcCounts()));
}

void AnalysisCommands::smoothing(int points) {
    Paused paused(form_);
    const int slot = currentSlot();
    if (!analysis::smoothingAllowed(slot)) {
        beep();
        return;
    }
    const SlotCopy current = copyOf(slot);
    const auto result =
        analysis::smoothing(slot, current.record, *current.counts, points, calcCounts());
    if (result) storeCalcSlot(*result);
}

// The slot shown, the clipboard and the printer as the activity windows use them.
class AnalysisCommands::MainActivityPort : public ActivityPort {
public:
    explicit MainActivityPort(AnalysisCommands& commands) : c_(commands) {}
    SlotCopy slot() const override { return c_.copyOf(c_.currentSlot()); }
    void copyText(const QString& text) override { c_.clipboard_->setText(text); }
    bool canPrint() const override { return true; }
    void print(const QString& jobName, const QStringList& lines) override {
        c_.form_.printService().print(jobName, true,
                                      [&](QPagedPaintDevice& device, QPainter& painter) {
                                          print::TextPages pages(device, painter);
                                          for (const QString& line : lines) {
                                              if (pages.pageFull()) pages.newPage();
                                              pages.print(line);
                                          }
                                      });
    }

private:
    AnalysisCommands& c_;
};

ActivityContext AnalysisCommands::activityContext() {
    const TComData& d = form_.data();
    return ActivityContext{prompt_, *activityPort_, d.slotNames[std::size_t(currentSlot())],
                           QString::fromLocal8Bit(d.startupFolder)};
}

namespace {

// One window of each kind: a second command brings it to the front.
template <class Window>
void showOnce(QPointer<QWidget>& window, ActivityContext context, QWidget* parent) {
    if (!window) {
        auto* w = new Window(std::move(context), parent);
        w->setAttribute(Qt::WA_DeleteOnClose);
        window = w;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void AnalysisCommands::efficiencyCalibration() {
    showOnce<EfficiencyWindow>(efficiencyWindow_, activityContext(), form_.widget());
}

void AnalysisCommands::activityReport() {
    showOnce<ActivityWindow>(activityWindow_, activityContext(), form_.widget());
}

} // namespace spektola::ui
