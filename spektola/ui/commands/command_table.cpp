// SPDX-License-Identifier: Apache-2.0
#include "ui/commands/command_table.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace spektola::ui {

namespace {

using K = RowKind;
using Id = CommandId;

// A command button in the panel `panel`: caption, enable policy, place and tag, flags, and the
// hint shown in the status bar and as its tool tip.
constexpr CommandRow button(CommandId id, const char* panel, const char* caption, unsigned policy,
                            ButtonPlace place, unsigned flags = 0, const char* hint = nullptr) {
    CommandRow row{K::Button, id, panel, caption, policy, flags};
    row.statusTip = hint;
    row.place = place;
    return row;
}

constexpr unsigned kStartStop = kConnected | kModuleShown | kNoJob;
// The module's setup dialogs wait until a connect attempt under way has ended.
constexpr unsigned kModuleSetup = kAfterStartup | kModuleShown | kNoJob | kNotConnecting;

// In menu order. Items of commands this program does not have keep their place and texts and
// stay disabled (kNever).
constexpr CommandRow kRows[] = {
    // File
    {K::Menu, Id::FIleF1, nullptr, "ﾌｧｲﾙ(&f)"},
    {K::Submenu, Id::ReadSpectrum1, "FIleF1", "ﾌｧｲﾙを開く(&R)", kNoJob},
    {K::Item, Id::BinaryRead1, "ReadSpectrum1", "&Binary File Read...", kAfterStartup | kNoJob},
    {K::Item, Id::ASCIIRead1, "ReadSpectrum1", "&ASCII File Read...", kAfterStartup | kNoJob},
    {K::Submenu, Id::WriteViewSpectrum1, "FIleF1", "名前を付けて保存(&W)", kNoJob},
    {K::Item, Id::BinaryWrite1, "WriteViewSpectrum1", "&Binary File Write...",
     kAfterStartup | kNoJob},
    {K::Item, Id::ASCIIWrite1, "WriteViewSpectrum1", "&ASCII File Write...",
     kAfterStartup | kNoJob},
    {K::Item, Id::ImageWrite1, "FIleF1", "画像データの保存", kAfterStartup, kCheckable},
    // Exchange formats (SPE, N42, CHN, CNF, pocket XML, CSV) beside the program's own files.
    {K::Item, Id::Import1, "FIleF1", "&Import...", kAfterStartup | kNoJob},
    {K::Item, Id::Export1, "FIleF1", "&Export...", kAfterStartup | kNoJob},
    {K::Separator, kNoCommand, "FIleF1"},
    {K::Item, Id::DisplayMCA1, "FIleF1", "MCA表示(&A)", kPlotReady, kCheckable | kChecked},
    {K::Item, Id::DisplayMEM1, "FIleF1", "ﾒﾓﾘｰ表示(&M)", kPlotReady | kNoJob, kCheckable},
    {K::Item, Id::MCAtoMEM1, "FIleF1", "表示SPCをMEMへ(&t)", kPlotReady | kNoJob},
    {K::Separator, kNoCommand, "FIleF1"},
    {K::Submenu, Id::Printmen, "FIleF1", "印刷(&P)"},
    {K::Item, Id::Hard1, "Printmen", "ﾊｰﾄﾞｺﾋﾟｰ(&H)...", kPlotReady},
    {K::Item, Id::PlotData1, "Printmen", "ﾌﾟﾛｯﾄﾃﾞｰﾀ(&P)...", kProgram, 0, nullptr, nullptr,
     "Plotwerk"},
    {K::Item, Id::PlotData21, "Printmen", "ﾌﾟﾛｯﾄﾃﾞｰﾀ2(&t)...", kProgram, 0, nullptr, nullptr,
     "Plotwerk02"},
    {K::Item, Id::DataCounts1, "Printmen", "ﾃﾞｰﾀｶｳﾝﾄ(&D)...", kAfterStartup},
    {K::Item, Id::RoiInfo1, "Printmen", "ﾛｲ情報(&R)...", kAfterStartup},
    {K::Item, Id::MCASetup1, "Printmen", "MCA測定情報(&M)", kAfterStartup},
    // Hidden and without behaviour.
    {K::Submenu, Id::Printer1, "Printmen", "&Printer", kAlways, kHidden},
    {K::Submenu, Id::Printer1Roi, "Printer1", "Display &ROI data"},
    {K::Item, Id::Printer1AllRoi, "Printer1Roi", "&All ROI...", kNever},
    {K::Item, Id::Printer1CurRoi, "Printer1Roi", "&Current ROI...", kNever},
    {K::Submenu, Id::Clipboard1, "Printmen", "&Clip board", kAlways, kHidden},
    {K::Submenu, Id::Clipboard1Roi, "Clipboard1", "Display &ROI data"},
    {K::Item, Id::Clipboard1AllRoi, "Clipboard1Roi", "&All ROI...", kNever},
    {K::Item, Id::Clipboard1CurRoi, "Clipboard1Roi", "&Current ROI...", kNever},
    {K::Item, Id::PrinterSetup1, "FIleF1", "ﾌﾟﾘﾝﾀ設定(&S)...", kAfterStartup},
    {K::Separator, kNoCommand, "FIleF1"},
    {K::Item, Id::Exit1, "FIleF1", "終了(&x)..."},
    // Edit
    {K::Menu, Id::Edit1, nullptr, "編集(&b)"},
    {K::Item, Id::CopyBitmapData1, "Edit1", "ﾋﾞｯﾄﾏｯﾌﾟﾃﾞｰﾀのｺﾋﾟｰ(&B)", kPlotReady},
    {K::Item, Id::CopyTextData1, "Edit1", "ﾃｷｽﾄﾃﾞｰﾀのｺﾋﾟｰ(&T)...", kAfterStartup},
    {K::Item, Id::CopyDataFile1, "Edit1", "ﾃﾞｰﾀﾌｧｲﾙのｺﾋﾟｰ(&C)", kAfterStartup},
    {K::Item, Id::PasteDataFile1, "Edit1", "ﾃﾞｰﾀﾌｧｲﾙの貼り付け(&P)", kAfterStartup},
    // Setup
    {K::Menu, Id::ConfigC1, nullptr, "ｾｯﾄｱｯﾌﾟ(&p)"},
    {K::Item, Id::USBDevice1, "ConfigC1", "USBﾃﾞﾊﾞｲｽの設定(&U)...", kModuleSetup},
    {K::Item, Id::SetupMCA1, "ConfigC1", "MCA測定条件設定(&M)...", kModuleSetup},
    {K::Item, Id::SetupADC1, "ConfigC1", "ADCの設定(&A)...", kModuleSetup},
    {K::Separator, kNoCommand, "ConfigC1"},
    {K::Item, Id::MCAClearQuick1, "ConfigC1", "MCAﾃﾞｰﾀのﾁｪｯｸ消去(&Q)", kModuleShown | kNoJob,
     kCheckable},
    // Measure
    {K::Menu, Id::MeasureM1, nullptr, "実行(&n)"},
    {K::Item, Id::MCAStart1, "MeasureM1", "MCA測定開始(&S)", kStartStop},
    {K::Item, Id::MCAStopP1, "MeasureM1", "MCA測定停止(&P)", kStartStop},
    {K::Item, Id::MCAClear1, "MeasureM1", "MCAﾃﾞｰﾀ消去(&C)...", kAfterStartup | kNoJob},
    {K::Separator, kNoCommand, "MeasureM1"},
    {K::Item, Id::OnLine1, "MeasureM1", "接続(&O)",
     kModuleShown | kOffline | kAfterStartup | kNoJob},
    {K::Item, Id::OffLine1, "MeasureM1", "切断(&L)",
     kModuleShown | kConnected | kNotConnecting | kNoJob},
    {K::Separator, kNoCommand, "MeasureM1"},
    {K::Item, Id::Jobcon1, "MeasureM1", "ｼﾞｮﾌﾞｺﾝ(&J)...", kModuleSetup, 0, nullptr, nullptr,
     nullptr, "Jobcon Setup & control"},
    {K::Item, Id::CursJump1, "MeasureM1", "ｶｰｿﾙｼﾞｬﾝﾌﾟ(&u)... \"=\"", kPlotReady | kNoJob},
    // Beside the measurement commands: stop when the selected ROI's net area is known well enough.
    {K::Item, Id::StatisticalStop1, "MeasureM1", "統計停止(&T)...", kAfterStartup | kNoJob, 0,
     nullptr, nullptr, nullptr,
     "Stop the measurement when the net area of the selected ROI reaches a relative "
     "uncertainty"},
    // Calculation, with the pop-up twins of the right button's calculation mode
    {K::Menu, Id::CalcC1, nullptr, "計算(&k)"},
    {K::Popup, Id::CalcPopupMenu, nullptr},
    {K::Item, Id::PeakFind1, "CalcC1", "ﾋﾟｰｸｻｰﾁ(&P)...", kAfterStartup | kPlotReady},
    {K::Submenu, Id::EnergyCalib1, "CalcC1", "ｴﾈﾙｷﾞｰ校正(&E)", kAfterStartup | kPlotReady},
    {K::Item, Id::AutoCalib1, "EnergyCalib1", "自動ｴﾈﾙｷﾞｰ校正(&A)...", kAfterStartup | kPlotReady},
    {K::Submenu, Id::ManualCalib2, "EnergyCalib1", "手動ｴﾈﾙｷﾞｰ校正(&M)...",
     kAfterStartup | kPlotReady},
    {K::Item, Id::N2Point1, "ManualCalib2", "2 ﾎﾟｲﾝﾄ(&2)...", kAfterStartup | kPlotReady},
    {K::Item, Id::N320Point1, "ManualCalib2", "3-20 ﾎﾟｲﾝﾄ(&3)...", kAfterStartup | kPlotReady},
    {K::Item, Id::UserEngTable1, "EnergyCalib1", "ﾕｰｻﾞｰｴﾈﾙｷﾞｰﾃｰﾌﾞﾙ(&T)...",
     kAfterStartup | kPlotReady},
    {K::Separator, kNoCommand, "CalcC1"},
    {K::Submenu, Id::ANA1, "CalcC1", "ANA(&A)", kProgram, 0, nullptr, nullptr,
     "PELORA|TAVISK|MIRELN"},
    {K::Item, Id::ISOEdit1, "ANA1", "ISO編集(&I)...", kProgram, 0, nullptr, nullptr, "MIRELN"},
    {K::Item, Id::EFFEdit1, "ANA1", "EFF編集(&E)...", kProgram, 0, nullptr, nullptr, "TAVISK"},
    {K::Item, Id::ANAExec1, "ANA1", "ANA実行(&A)...", kProgram, 0, nullptr, nullptr, "PELORA"},
    {K::Submenu, Id::NaI1, "CalcC1", "NaI(&N)", kProgram, 0, nullptr, nullptr,
     "OSTRAV|BELKAN|QUINDO"},
    {K::Item, Id::NaIExec1, "NaI1", "NaI実行(&N)...", kProgram, 0, nullptr, nullptr, "BELKAN"},
    {K::Item, Id::STRPExec1, "NaI1", "STRP実行(&S)...", kProgram, 0, nullptr, nullptr, "QUINDO"},
    {K::Item, Id::GFncExec1, "NaI1", "GFnc実行(&G)...", kProgram, 0, nullptr, nullptr, "OSTRAV"},
    {K::Separator, kNoCommand, "CalcC1"},
    {K::Item, Id::FWHM1, "CalcC1", "ROI 半値幅表示[FWHM](&F)", kAfterStartup | kPlotReady, 0,
     "FWHM2", "CalcPopupMenu"},
    {K::Item, Id::PeakCh1, "CalcC1", "ﾋﾟｰｸﾁｬﾝﾈﾙ(&C)", kAfterStartup | kPlotReady, 0, "PeackCh1",
     "CalcPopupMenu"},
    {K::Separator, kNoCommand, "CalcC1"},
    {K::Submenu, Id::AdditionD1, "CalcC1", "データ間演算(&D)", kAfterStartup | kPlotReady, 0,
     "AdditionD2", "CalcPopupMenu"},
    {K::Item, Id::Constant1, "AdditionD1", "定数演算(&C)...", kAfterStartup | kPlotReady, 0,
     "Constant2", "AdditionD2"},
    {K::Item, Id::MCA1, "AdditionD1", "乗MCA演算(&M)...", kAfterStartup | kPlotReady, 0, "MCA3",
     "AdditionD2"},
    {K::Item, Id::ReadFile1, "AdditionD1", "乗ﾌｧｲﾙ演算(&R)...", kAfterStartup | kPlotReady, 0,
     "ReadFile3", "AdditionD2"},
    {K::Submenu, Id::Smoothing1, "CalcC1", "ﾃﾞｰﾀの平滑化(&S)", kAfterStartup | kPlotReady, 0,
     "Smoothing2", "CalcPopupMenu"},
    {K::Item, Id::N3Points1, "Smoothing1", "3 ﾎﾟｲﾝﾄ(&3)", kAfterStartup | kPlotReady, 0,
     "N3Points2", "Smoothing2"},
    {K::Item, Id::N5Points1, "Smoothing1", "5 ﾎﾟｲﾝﾄ(&5)", kAfterStartup | kPlotReady, 0,
     "N5Points2", "Smoothing2"},
    {K::Item, Id::N7Points1, "Smoothing1", "7 ﾎﾟｲﾝﾄ(&7)", kAfterStartup | kPlotReady, 0,
     "N7Points2", "Smoothing2"},
    {K::Item, Id::N9Points1, "Smoothing1", "9 ﾎﾟｲﾝﾄ(&9)", kAfterStartup | kPlotReady, 0,
     "N9Points2", "Smoothing2"},
    {K::Separator, kNoCommand, "CalcC1"},
    {K::Submenu, Id::Overlap1, "CalcC1", "SPCの重ね表示(&O)", kPlotReady, 0, "OverLap2",
     "CalcPopupMenu"},
    {K::Item, Id::MCA2, "Overlap1", "MCA(&A)", kPlotReady, kCheckable, "MCA4", "OverLap2"},
    {K::Item, Id::MEM1, "Overlap1", "ﾒﾓﾘｰ(&M)", kPlotReady, kCheckable, "MEM2", "OverLap2"},
    {K::Item, Id::ReadFile2, "Overlap1", "ﾌｧｲﾙ読込(&R)...", kPlotReady, kCheckable, "ReadFile4",
     "OverLap2"},
    // Beside the calculation commands: activities in becquerel from an efficiency calibration.
    {K::Separator, kNoCommand, "CalcC1"},
    {K::Item, Id::EfficiencyCalib1, "CalcC1", "効率校正(&Y)...", kAfterStartup | kPlotReady, 0,
     nullptr, nullptr, nullptr,
     "Efficiency calibration from the spectrum of a certified source, saved as an efficiency "
     "file"},
    {K::Item, Id::Activity1, "CalcC1", "放射能 [Bq](&B)...", kAfterStartup | kPlotReady, 0, nullptr,
     nullptr, nullptr,
     "Activities with uncertainties, decision thresholds and detection limits of the spectrum"},
    {K::Item, Id::PeakFit1, "CalcC1", "Peak fi&t...", kAfterStartup | kPlotReady, 0, nullptr,
     nullptr, nullptr,
     "Fitted peaks of the spectrum with their uncertainties, and the nuclides they show"},
    {K::Item, Id::SetStdDefMagClick, "CalcC1", "", kNever, kHidden},
    {K::Item, Id::Executionofstandarddeflection1, "CalcC1", "", kNever, kHidden},
    {K::Item, Id::ExecStdDefSaveFile, "CalcC1", "", kNever, kHidden},
    {K::Item, Id::ExecStdDefBoardDat, "CalcC1", "", kNever, kHidden},
    {K::Item, Id::DispMagSpc, "CalcC1", "", kNever, kHidden},
    // ROI
    {K::Menu, Id::ROI1, nullptr, "ROI(&q)"},
    {K::Item, Id::ROIONOFF1, "ROI1", "ROI　表示/非表示(&O)", kAfterStartup, kCheckable | kChecked},
    {K::Item, Id::ROIAttr1, "ROI1", "ROI 色設定(&A)...", kAfterStartup},
    {K::Item, Id::ROIClear1, "ROI1", "ROI 消去(&C)...", kAfterStartup},
    {K::Separator, kNoCommand, "ROI1"},
    {K::Item, Id::ROIRead1, "ROI1", "ROI 設定ﾌｧｲﾙ読込(&R)...", kAfterStartup},
    {K::Item, Id::ROIWrite1, "ROI1", "ROI 設定ﾌｧｲﾙ保存(&W)...", kAfterStartup},
    // Others
    {K::Menu, Id::Misc1, nullptr, "その他(&v)"},
    {K::Item, Id::ColorSet1, "Misc1", "表示色設定(&S)...", kPlotReady},
    {K::Item, Id::FrameONOFF1, "Misc1", "ﾌﾚｰﾑ表示/非表示(&F)", kPlotReady, kCheckable | kChecked},
    {K::Item, Id::VerticalScrollOnOff1, "Misc1", "Vertical Scroll ON/OFF(&L)", kPlotReady,
     kCheckable},
    {K::Submenu, Id::RightButtonFunc1, "Misc1", "ﾏｳｽ右ﾎﾞﾀﾝ機能設定(&R)", kPlotReady},
    {K::Item, Id::ROISet1, "RightButtonFunc1", "ﾛｲ設定(&R)", kPlotReady, kCheckable | kChecked},
    {K::Submenu, Id::Marker1, "RightButtonFunc1", "ﾏｰｶｰ(&M)", kPlotReady},
    {K::Item, Id::SetMarker1, "Marker1", "ﾏｰｶｰ設定(&S)", kPlotReady, kCheckable},
    {K::Item, Id::ClearMarker1, "Marker1", "ﾏｰｶｰ消去(&C)", kPlotReady},
    {K::Item, Id::Spccursmove1, "RightButtonFunc1", "Spcｶｰｿﾙ移動(&S)", kPlotReady, kCheckable},
    {K::Item, Id::CalcMenu, "RightButtonFunc1", "Calcﾒﾆｭｰ表示(&C)", kPlotReady, kCheckable},
    {K::Separator, kNoCommand, "Misc1"},
    {K::Item, Id::RefInterval1, "Misc1", "表示間隔設定(&I)...", kAfterStartup | kNotConnecting},
    {K::Item, Id::ChangeStatus1, "Misc1", "ｽﾃｰﾀｽ変更(&C)...", kAfterStartup},
    {K::Item, Id::RefBeepONOFF1, "Misc1", "ﾋﾞｰﾌﾟ音 鳴/非鳴(&B)", kAfterStartup, kCheckable},
    {K::Item, Id::Unit1, "Misc1", "表示単位設定(&U)...", kAfterStartup},
    // Help
    {K::Menu, Id::HelpH1, nullptr, "ﾍﾙﾌﾟ(&h)"},
    {K::Submenu, Id::Help1, "HelpH1", "ﾍﾙﾌﾟ(&H)"},
    {K::Item, Id::HelpCall, "Help1", "ﾍﾙﾌﾟ(&H)...", kAfterStartup},
    {K::Item, Id::Sethelppath1, "Help1", "ﾍﾙﾌﾟﾊﾟｽ設定(&P)...", kAfterStartup},
    {K::Item, Id::N6, "HelpH1", "ﾌﾟﾛｸﾞﾗﾑ情報(&A)...", kAfterStartup},
    {K::Item, Id::CurrentSPCInf, "HelpH1", "&Current SPC information...", kNever, kHidden},
    // The energy label's pop-up menu.
    {K::Popup, Id::CalibPopup, nullptr},
    {K::Submenu, Id::ManualCalib1, "CalibPopup", "手動ｴﾈﾙｷﾞｰ校正(&M)", kAfterStartup | kPlotReady},
    {K::Item, Id::TwoPoint, "ManualCalib1", "2 ﾎﾟｲﾝﾄ(&2)...", kAfterStartup | kPlotReady},
    {K::Item, Id::ManyPoint, "ManualCalib1", "3-20 ﾎﾟｲﾝﾄ(&3)...", kAfterStartup | kPlotReady},
    {K::Item, Id::AutoCalibA1, "CalibPopup", "自動ｴﾈﾙｷﾞｰ校正(&A)...", kAfterStartup | kPlotReady},
    // The command buttons of the right panel: measurement, plot control, ROI group.
    button(Id::Button15, "GroupBox2", "測定開始", kStartStop, {0, 2, 102, 20, 3}, kNoFocus),
    button(Id::Button16, "GroupBox2", "測定中止", kStartStop, {0, 22, 102, 20, 1}, kNoFocus),
    button(Id::Button17, "GroupBox2", "ﾃﾞｰﾀ消去", kAfterStartup | kNoJob, {0, 42, 102, 20, 2},
           kNoFocus),
    button(Id::Button1, "GroupBox5", "線/点 (L&)", kPlotReady, {0, 2, 51, 24, 0}, kNoFocus,
           "線・点表示切替"),
    button(Id::Button2, "GroupBox5", "ﾛｸﾞ/ﾘﾆｱ (&g)", kPlotReady, {51, 2, 51, 24, 1}, kNoFocus,
           "表示切替  [F-8]"),
    button(Id::Button3, "GroupBox5", "△上(&u)", kPlotReady, {0, 27, 51, 24, 2}, kNoFocus,
           "Y軸ｽｹｰﾙ倍率拡大"),
    button(Id::Button4, "GroupBox5", "▽下(&d)", kPlotReady, {51, 27, 51, 24, 3}, kNoFocus,
           "Y軸ｽｹｰﾙ倍率減少"),
    button(Id::Button18, "GroupBox5", "<拡大&e>", kPlotReady, {0, 52, 51, 24, 4}, kNoFocus,
           "X軸ｽｹｰﾙ拡大  [F-6]"),
    button(Id::Button19, "GroupBox5", ">縮小&c<", kPlotReady, {51, 52, 51, 24, 5}, kNoFocus,
           "X軸ｽｹｰﾙ減少 [F-7]"),
    button(Id::Button5, "GroupBox6", "設定(&S)", kAfterStartup, {6, 118, 49, 20}),
    button(Id::Button6, "GroupBox6", "消去(&r)", kAfterStartup, {58, 118, 49, 20}),
    // Controls of the layout: spectrum selection, ROI group.
    {K::Control, Id::RadioButton1, nullptr, "", kPlotReady},
    {K::Control, Id::RadioButton2, nullptr, "", kPlotReady},
    {K::Control, Id::RadioButton6, nullptr, "", kPlotReady},
    {K::Control, Id::RadioButton7, nullptr, "", kPlotReady},
    {K::Control, Id::ComboBox1, nullptr, "", kAfterStartup},
    {K::Control, Id::AutoRoiCheck, nullptr, "", kAfterStartup},
    {K::Control, Id::DispLchEdit, nullptr, "", kAfterStartup},
    {K::Control, Id::DispRchEdit, nullptr, "", kAfterStartup},
};

static_assert(checkRows(kRows).what == nullptr,
              "every row but a separator has a command id of its own and every id its row");

} // namespace

std::span<const CommandRow> mainWindowRows() {
    return kRows;
}

CommandTable::CommandTable(std::span<const CommandRow> rows, QObject* parent)
    : QObject(parent), rows_(rows) {
    for (const CommandRow& r : rows_)
        if (r.kind != RowKind::Separator && isCommand(r.id) && !rowOf_[commandIndex(r.id)])
            rowOf_[commandIndex(r.id)] = &r;
}

QMenu* CommandTable::menuNamed(const char* name) const {
    if (!name) return nullptr;
    auto it = menus_.find(QString::fromLatin1(name));
    return it == menus_.end() ? nullptr : it->second;
}

void CommandTable::build(QMainWindow& window) {
    window_ = &window;
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto addSubmenu = [this](QMenu* parent, const char* name, const QString& caption) {
        QMenu* sub = parent->addMenu(caption);
        sub->setObjectName(QString::fromLatin1(name));
        sub->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
        menus_[sub->objectName()] = sub;
        return sub;
    };
    auto addItem = [](QMenu* parent, const char* name, const CommandRow& row) {
        QAction* a = parent->addAction(QString::fromUtf8(row.caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(row.flags & kCheckable);
        a->setChecked(row.flags & kChecked);
        if (row.statusTip) a->setStatusTip(QString::fromUtf8(row.statusTip));
        if (row.flags & kHidden) a->setVisible(false);
        return a;
    };
    for (const CommandRow& row : rows_) {
        const QString caption = QString::fromUtf8(row.caption);
        const std::size_t k = commandIndex(row.id);
        switch (row.kind) {
        case RowKind::Menu: {
            QMenu* m = bar->addMenu(caption);
            m->setObjectName(QString::fromLatin1(row.name()));
            m->menuAction()->setObjectName(m->objectName() + QStringLiteral("Item"));
            menus_[m->objectName()] = m;
            objects_[k] = m;
            break;
        }
        case RowKind::Popup: {
            auto* m = new QMenu(&window);
            m->setObjectName(QString::fromLatin1(row.name()));
            menus_[m->objectName()] = m;
            objects_[k] = m;
            break;
        }
        case RowKind::Submenu: {
            QMenu* parent = menuNamed(row.parent);
            if (!parent) break;
            QMenu* sub = addSubmenu(parent, row.name(), caption);
            objects_[k] = sub;
            if (row.flags & kHidden) sub->menuAction()->setVisible(false);
            if (QMenu* twinParent = row.twin ? menuNamed(row.twinParent) : nullptr)
                twins_[k] = addSubmenu(twinParent, row.twin, caption);
            break;
        }
        case RowKind::Item: {
            QMenu* parent = menuNamed(row.parent);
            if (!parent) break;
            objects_[k] = addItem(parent, row.name(), row);
            if (QMenu* twinParent = row.twin ? menuNamed(row.twinParent) : nullptr)
                twins_[k] = addItem(twinParent, row.twin, row);
            break;
        }
        case RowKind::Separator:
            if (QMenu* parent = menuNamed(row.parent)) parent->addSeparator();
            break;
        case RowKind::Control: // the layout's, found when asked for
            break;
        case RowKind::Button: {
            auto* panel = window.findChild<QWidget*>(QString::fromLatin1(row.parent));
            if (!panel) break;
            auto* b = new QPushButton(QString::fromUtf8(row.caption), panel);
            b->setObjectName(QString::fromLatin1(row.name()));
            b->setGeometry(row.place.x, row.place.y, row.place.width, row.place.height);
            if (row.place.tag >= 0) b->setProperty("Tag", row.place.tag);
            if (row.statusTip) {
                b->setStatusTip(QString::fromUtf8(row.statusTip));
                b->setToolTip(b->statusTip());
            }
            if (row.flags & kNoFocus) b->setFocusPolicy(Qt::NoFocus);
            objects_[k] = b;
            break;
        }
        }
    }
}

const CommandRow* CommandTable::row(CommandId id) const {
    return isCommand(id) ? rowOf_[commandIndex(id)] : nullptr;
}

QAction* CommandTable::action(CommandId id) const {
    return isCommand(id) ? qobject_cast<QAction*>(objects_[commandIndex(id)]) : nullptr;
}

QMenu* CommandTable::menu(CommandId id) const {
    return isCommand(id) ? qobject_cast<QMenu*>(objects_[commandIndex(id)]) : nullptr;
}

QWidget* CommandTable::control(CommandId id) const {
    const CommandRow* r = row(id);
    if (!r) return nullptr;
    // A layout control is the window's: it carries the row's name.
    if (r->kind == RowKind::Control)
        return window_ ? window_->findChild<QWidget*>(QString::fromLatin1(r->name())) : nullptr;
    return r->kind == RowKind::Button ? qobject_cast<QWidget*>(objects_[commandIndex(id)])
                                      : nullptr;
}

QAction* CommandTable::twinAction(CommandId id) const {
    return isCommand(id) ? qobject_cast<QAction*>(twins_[commandIndex(id)]) : nullptr;
}

QMenu* CommandTable::twinMenu(CommandId id) const {
    return isCommand(id) ? qobject_cast<QMenu*>(twins_[commandIndex(id)]) : nullptr;
}

bool CommandTable::bind(CommandId id, std::function<void()> handler) {
    const CommandRow* r = row(id);
    if (!r) return false;
    if (r->kind == RowKind::Item) {
        QAction* own = action(id);
        if (!own) return false;
        for (QAction* a : {own, twinAction(id)})
            if (a) connect(a, &QAction::triggered, this, [handler] { handler(); });
    } else if (r->kind == RowKind::Control || r->kind == RowKind::Button) {
        auto* b = qobject_cast<QAbstractButton*>(control(id));
        if (!b) return false;
        connect(b, &QAbstractButton::clicked, this, [handler] { handler(); });
    } else {
        return false;
    }
    handled_[commandIndex(id)] = true;
    return true;
}

bool CommandTable::enabledBy(const CommandRow& row, const WindowState& s) const {
    const unsigned p = row.policy;
    if (p & kNever) return false;
    if ((p & kAfterStartup) && !s.startupFinished) return false;
    if ((p & kPlotReady) && !s.plotReady) return false;
    if ((p & kConnected) && !s.connected) return false;
    if ((p & kOffline) && (s.connected || s.connecting)) return false;
    if ((p & kNotConnecting) && s.connecting) return false;
    if ((p & kModuleShown) && !s.moduleShown) return false;
    if ((p & kNoJob) && s.jobRunning) return false;
    if (p & kProgram) {
        const QStringList names = QString::fromLatin1(row.programs).split(QLatin1Char('|'));
        bool any = false;
        for (const QString& n : names) any = any || s.programs.count(n) > 0;
        if (!any) return false;
    }
    return true;
}

void CommandTable::apply(const WindowState& state) {
    for (const CommandRow& row : rows_) {
        if (row.kind == RowKind::Separator || row.kind == RowKind::Menu ||
            row.kind == RowKind::Popup)
            continue;
        const bool on = enabledBy(row, state);
        if (row.kind == RowKind::Item) {
            for (QAction* a : {action(row.id), twinAction(row.id)})
                if (a) a->setEnabled(on);
        } else if (row.kind == RowKind::Submenu) {
            for (QMenu* m : {menu(row.id), twinMenu(row.id)})
                if (m) m->menuAction()->setEnabled(on);
        } else if (QWidget* w = control(row.id)) {
            w->setEnabled(on);
        }
    }
}

} // namespace spektola::ui
