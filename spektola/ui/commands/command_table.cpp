#include "ui/commands/command_table.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace spektola::ui {

namespace {

using K = RowKind;

constexpr unsigned kStartStop = kConnected | kModuleShown | kNoJob;
// The module's setup dialogs wait until a connect attempt under way has ended.
constexpr unsigned kModuleSetup = kAfterStartup | kModuleShown | kNoJob | kNotConnecting;

// In menu order. Items of commands this program does not have keep their place and texts and
// stay disabled (kNever).
const CommandRow kRows[] = {
    // File
    {K::Menu, "FIleF1", nullptr, "ﾌｧｲﾙ(&f)"},
    {K::Submenu, "ReadSpectrum1", "FIleF1", "ﾌｧｲﾙを開く(&R)", kNoJob},
    {K::Item, "BinaryRead1", "ReadSpectrum1", "&Binary File Read...", kAfterStartup | kNoJob},
    {K::Item, "ASCIIRead1", "ReadSpectrum1", "&ASCII File Read...", kAfterStartup | kNoJob},
    {K::Submenu, "WriteViewSpectrum1", "FIleF1", "名前を付けて保存(&W)", kNoJob},
    {K::Item, "BinaryWrite1", "WriteViewSpectrum1", "&Binary File Write...",
     kAfterStartup | kNoJob},
    {K::Item, "ASCIIWrite1", "WriteViewSpectrum1", "&ASCII File Write...", kAfterStartup | kNoJob},
    {K::Item, "ImageWrite1", "FIleF1", "画像データの保存", kAfterStartup, kCheckable},
    // Exchange formats (SPE, N42, CHN, CNF, pocket XML, CSV) beside the program's own files.
    {K::Item, "Import1", "FIleF1", "&Import...", kAfterStartup | kNoJob},
    {K::Item, "Export1", "FIleF1", "&Export...", kAfterStartup | kNoJob},
    {K::Separator, nullptr, "FIleF1"},
    {K::Item, "DisplayMCA1", "FIleF1", "MCA表示(&A)", kPlotReady, kCheckable | kChecked},
    {K::Item, "DisplayMEM1", "FIleF1", "ﾒﾓﾘｰ表示(&M)", kPlotReady | kNoJob, kCheckable},
    {K::Item, "MCAtoMEM1", "FIleF1", "表示SPCをMEMへ(&t)", kPlotReady | kNoJob},
    {K::Separator, nullptr, "FIleF1"},
    {K::Submenu, "Printmen", "FIleF1", "印刷(&P)"},
    {K::Item, "Hard1", "Printmen", "ﾊｰﾄﾞｺﾋﾟｰ(&H)...", kPlotReady},
    {K::Item, "PlotData1", "Printmen", "ﾌﾟﾛｯﾄﾃﾞｰﾀ(&P)...", kProgram, 0, nullptr, nullptr,
     "Plotwerk"},
    {K::Item, "PlotData21", "Printmen", "ﾌﾟﾛｯﾄﾃﾞｰﾀ2(&t)...", kProgram, 0, nullptr, nullptr,
     "Plotwerk02"},
    {K::Item, "DataCounts1", "Printmen", "ﾃﾞｰﾀｶｳﾝﾄ(&D)...", kAfterStartup},
    {K::Item, "RoiInfo1", "Printmen", "ﾛｲ情報(&R)...", kAfterStartup},
    {K::Item, "MCASetup1", "Printmen", "MCA測定情報(&M)", kAfterStartup},
    // Hidden and without behaviour.
    {K::Submenu, "Printer1", "Printmen", "&Printer", kAlways, kHidden},
    {K::Submenu, "Printer1Roi", "Printer1", "Display &ROI data"},
    {K::Item, "Printer1AllRoi", "Printer1Roi", "&All ROI...", kNever},
    {K::Item, "Printer1CurRoi", "Printer1Roi", "&Current ROI...", kNever},
    {K::Submenu, "Clipboard1", "Printmen", "&Clip board", kAlways, kHidden},
    {K::Submenu, "Clipboard1Roi", "Clipboard1", "Display &ROI data"},
    {K::Item, "Clipboard1AllRoi", "Clipboard1Roi", "&All ROI...", kNever},
    {K::Item, "Clipboard1CurRoi", "Clipboard1Roi", "&Current ROI...", kNever},
    {K::Item, "PrinterSetup1", "FIleF1", "ﾌﾟﾘﾝﾀ設定(&S)...", kAfterStartup},
    {K::Separator, nullptr, "FIleF1"},
    {K::Item, "Exit1", "FIleF1", "終了(&x)..."},
    // Edit
    {K::Menu, "Edit1", nullptr, "編集(&b)"},
    {K::Item, "CopyBitmapData1", "Edit1", "ﾋﾞｯﾄﾏｯﾌﾟﾃﾞｰﾀのｺﾋﾟｰ(&B)", kPlotReady},
    {K::Item, "CopyTextData1", "Edit1", "ﾃｷｽﾄﾃﾞｰﾀのｺﾋﾟｰ(&T)...", kAfterStartup},
    {K::Item, "CopyDataFile1", "Edit1", "ﾃﾞｰﾀﾌｧｲﾙのｺﾋﾟｰ(&C)", kAfterStartup},
    {K::Item, "PasteDataFile1", "Edit1", "ﾃﾞｰﾀﾌｧｲﾙの貼り付け(&P)", kAfterStartup},
    // Setup
    {K::Menu, "ConfigC1", nullptr, "ｾｯﾄｱｯﾌﾟ(&p)"},
    {K::Item, "USBDevice1", "ConfigC1", "USBﾃﾞﾊﾞｲｽの設定(&U)...", kModuleSetup},
    {K::Item, "SetupMCA1", "ConfigC1", "MCA測定条件設定(&M)...", kModuleSetup},
    {K::Item, "SetupADC1", "ConfigC1", "ADCの設定(&A)...", kModuleSetup},
    {K::Separator, nullptr, "ConfigC1"},
    {K::Item, "MCAClearQuick1", "ConfigC1", "MCAﾃﾞｰﾀのﾁｪｯｸ消去(&Q)", kModuleShown | kNoJob,
     kCheckable},
    // Measure
    {K::Menu, "MeasureM1", nullptr, "実行(&n)"},
    {K::Item, "MCAStart1", "MeasureM1", "MCA測定開始(&S)", kStartStop},
    {K::Item, "MCAStopP1", "MeasureM1", "MCA測定停止(&P)", kStartStop},
    {K::Item, "MCAClear1", "MeasureM1", "MCAﾃﾞｰﾀ消去(&C)...", kAfterStartup | kNoJob},
    {K::Separator, nullptr, "MeasureM1"},
    {K::Item, "OnLine1", "MeasureM1", "接続(&O)", kModuleShown | kOffline | kAfterStartup | kNoJob},
    {K::Item, "OffLine1", "MeasureM1", "切断(&L)",
     kModuleShown | kConnected | kNotConnecting | kNoJob},
    {K::Separator, nullptr, "MeasureM1"},
    {K::Item, "Jobcon1", "MeasureM1", "ｼﾞｮﾌﾞｺﾝ(&J)...", kModuleSetup, 0, nullptr, nullptr, nullptr,
     "Jobcon Setup & control"},
    {K::Item, "CursJump1", "MeasureM1", "ｶｰｿﾙｼﾞｬﾝﾌﾟ(&u)... \"=\"", kPlotReady | kNoJob},
    // Beside the measurement commands: stop when the selected ROI's net area is known well enough.
    {K::Item, "StatisticalStop1", "MeasureM1", "統計停止(&T)...", kAfterStartup | kNoJob, 0,
     nullptr, nullptr, nullptr,
     "Stop the measurement when the net area of the selected ROI reaches a relative "
     "uncertainty"},
    // Calculation, with the pop-up twins of the right button's calculation mode
    {K::Menu, "CalcC1", nullptr, "計算(&k)"},
    {K::Popup, "CalcPopupMenu", nullptr},
    {K::Item, "PeakFind1", "CalcC1", "ﾋﾟｰｸｻｰﾁ(&P)...", kAfterStartup | kPlotReady},
    {K::Submenu, "EnergyCalib1", "CalcC1", "ｴﾈﾙｷﾞｰ校正(&E)", kAfterStartup | kPlotReady},
    {K::Item, "AutoCalib1", "EnergyCalib1", "自動ｴﾈﾙｷﾞｰ校正(&A)...", kAfterStartup | kPlotReady},
    {K::Submenu, "ManualCalib2", "EnergyCalib1", "手動ｴﾈﾙｷﾞｰ校正(&M)...",
     kAfterStartup | kPlotReady},
    {K::Item, "N2Point1", "ManualCalib2", "2 ﾎﾟｲﾝﾄ(&2)...", kAfterStartup | kPlotReady},
    {K::Item, "N320Point1", "ManualCalib2", "3-20 ﾎﾟｲﾝﾄ(&3)...", kAfterStartup | kPlotReady},
    {K::Item, "UserEngTable1", "EnergyCalib1", "ﾕｰｻﾞｰｴﾈﾙｷﾞｰﾃｰﾌﾞﾙ(&T)...",
     kAfterStartup | kPlotReady},
    {K::Separator, nullptr, "CalcC1"},
    {K::Submenu, "ANA1", "CalcC1", "ANA(&A)", kProgram, 0, nullptr, nullptr,
     "PELORA|TAVISK|MIRELN"},
    {K::Item, "ISOEdit1", "ANA1", "ISO編集(&I)...", kProgram, 0, nullptr, nullptr, "MIRELN"},
    {K::Item, "EFFEdit1", "ANA1", "EFF編集(&E)...", kProgram, 0, nullptr, nullptr, "TAVISK"},
    {K::Item, "ANAExec1", "ANA1", "ANA実行(&A)...", kProgram, 0, nullptr, nullptr, "PELORA"},
    {K::Submenu, "NaI1", "CalcC1", "NaI(&N)", kProgram, 0, nullptr, nullptr,
     "OSTRAV|BELKAN|QUINDO"},
    {K::Item, "NaIExec1", "NaI1", "NaI実行(&N)...", kProgram, 0, nullptr, nullptr, "BELKAN"},
    {K::Item, "STRPExec1", "NaI1", "STRP実行(&S)...", kProgram, 0, nullptr, nullptr, "QUINDO"},
    {K::Item, "GFncExec1", "NaI1", "GFnc実行(&G)...", kProgram, 0, nullptr, nullptr, "OSTRAV"},
    {K::Separator, nullptr, "CalcC1"},
    {K::Item, "FWHM1", "CalcC1", "ROI 半値幅表示[FWHM](&F)", kAfterStartup | kPlotReady, 0, "FWHM2",
     "CalcPopupMenu"},
    {K::Item, "PeakCh1", "CalcC1", "ﾋﾟｰｸﾁｬﾝﾈﾙ(&C)", kAfterStartup | kPlotReady, 0, "PeackCh1",
     "CalcPopupMenu"},
    {K::Separator, nullptr, "CalcC1"},
    {K::Submenu, "AdditionD1", "CalcC1", "データ間演算(&D)", kAfterStartup | kPlotReady, 0,
     "AdditionD2", "CalcPopupMenu"},
    {K::Item, "Constant1", "AdditionD1", "定数演算(&C)...", kAfterStartup | kPlotReady, 0,
     "Constant2", "AdditionD2"},
    {K::Item, "MCA1", "AdditionD1", "乗MCA演算(&M)...", kAfterStartup | kPlotReady, 0, "MCA3",
     "AdditionD2"},
    {K::Item, "ReadFile1", "AdditionD1", "乗ﾌｧｲﾙ演算(&R)...", kAfterStartup | kPlotReady, 0,
     "ReadFile3", "AdditionD2"},
    {K::Submenu, "Smoothing1", "CalcC1", "ﾃﾞｰﾀの平滑化(&S)", kAfterStartup | kPlotReady, 0,
     "Smoothing2", "CalcPopupMenu"},
    {K::Item, "N3Points1", "Smoothing1", "3 ﾎﾟｲﾝﾄ(&3)", kAfterStartup | kPlotReady, 0, "N3Points2",
     "Smoothing2"},
    {K::Item, "N5Points1", "Smoothing1", "5 ﾎﾟｲﾝﾄ(&5)", kAfterStartup | kPlotReady, 0, "N5Points2",
     "Smoothing2"},
    {K::Item, "N7Points1", "Smoothing1", "7 ﾎﾟｲﾝﾄ(&7)", kAfterStartup | kPlotReady, 0, "N7Points2",
     "Smoothing2"},
    {K::Item, "N9Points1", "Smoothing1", "9 ﾎﾟｲﾝﾄ(&9)", kAfterStartup | kPlotReady, 0, "N9Points2",
     "Smoothing2"},
    {K::Separator, nullptr, "CalcC1"},
    {K::Submenu, "Overlap1", "CalcC1", "SPCの重ね表示(&O)", kPlotReady, 0, "OverLap2",
     "CalcPopupMenu"},
    {K::Item, "MCA2", "Overlap1", "MCA(&A)", kPlotReady, kCheckable, "MCA4", "OverLap2"},
    {K::Item, "MEM1", "Overlap1", "ﾒﾓﾘｰ(&M)", kPlotReady, kCheckable, "MEM2", "OverLap2"},
    {K::Item, "ReadFile2", "Overlap1", "ﾌｧｲﾙ読込(&R)...", kPlotReady, kCheckable, "ReadFile4",
     "OverLap2"},
    // Beside the calculation commands: activities in becquerel from an efficiency calibration.
    {K::Separator, nullptr, "CalcC1"},
    {K::Item, "EfficiencyCalib1", "CalcC1", "効率校正(&Y)...", kAfterStartup | kPlotReady, 0,
     nullptr, nullptr, nullptr,
     "Efficiency calibration from the spectrum of a certified source, saved as an efficiency "
     "file"},
    {K::Item, "Activity1", "CalcC1", "放射能 [Bq](&B)...", kAfterStartup | kPlotReady, 0, nullptr,
     nullptr, nullptr,
     "Activities with uncertainties, decision thresholds and detection limits of the spectrum"},
    {K::Item, "PeakFit1", "CalcC1", "Peak fi&t...", kAfterStartup | kPlotReady, 0, nullptr, nullptr,
     nullptr, "Fitted peaks of the spectrum with their uncertainties, and the nuclides they show"},
    {K::Item, "SetStdDefMagClick", "CalcC1", "", kNever, kHidden},
    {K::Item, "Executionofstandarddeflection1", "CalcC1", "", kNever, kHidden},
    {K::Item, "ExecStdDefSaveFile", "CalcC1", "", kNever, kHidden},
    {K::Item, "ExecStdDefBoardDat", "CalcC1", "", kNever, kHidden},
    {K::Item, "DispMagSpc", "CalcC1", "", kNever, kHidden},
    // ROI
    {K::Menu, "ROI1", nullptr, "ROI(&q)"},
    {K::Item, "ROIONOFF1", "ROI1", "ROI　表示/非表示(&O)", kAfterStartup, kCheckable | kChecked},
    {K::Item, "ROIAttr1", "ROI1", "ROI 色設定(&A)...", kAfterStartup},
    {K::Item, "ROIClear1", "ROI1", "ROI 消去(&C)...", kAfterStartup},
    {K::Separator, nullptr, "ROI1"},
    {K::Item, "ROIRead1", "ROI1", "ROI 設定ﾌｧｲﾙ読込(&R)...", kAfterStartup},
    {K::Item, "ROIWrite1", "ROI1", "ROI 設定ﾌｧｲﾙ保存(&W)...", kAfterStartup},
    // Others
    {K::Menu, "Misc1", nullptr, "その他(&v)"},
    {K::Item, "ColorSet1", "Misc1", "表示色設定(&S)...", kPlotReady},
    {K::Item, "FrameONOFF1", "Misc1", "ﾌﾚｰﾑ表示/非表示(&F)", kPlotReady, kCheckable | kChecked},
    {K::Item, "VerticalScrollOnOff1", "Misc1", "Vertical Scroll ON/OFF(&L)", kPlotReady,
     kCheckable},
    {K::Submenu, "RightButtonFunc1", "Misc1", "ﾏｳｽ右ﾎﾞﾀﾝ機能設定(&R)", kPlotReady},
    {K::Item, "ROISet1", "RightButtonFunc1", "ﾛｲ設定(&R)", kPlotReady, kCheckable | kChecked},
    {K::Submenu, "Marker1", "RightButtonFunc1", "ﾏｰｶｰ(&M)", kPlotReady},
    {K::Item, "SetMarker1", "Marker1", "ﾏｰｶｰ設定(&S)", kPlotReady, kCheckable},
    {K::Item, "ClearMarker1", "Marker1", "ﾏｰｶｰ消去(&C)", kPlotReady},
    {K::Item, "Spccursmove1", "RightButtonFunc1", "Spcｶｰｿﾙ移動(&S)", kPlotReady, kCheckable},
    {K::Item, "CalcMenu", "RightButtonFunc1", "Calcﾒﾆｭｰ表示(&C)", kPlotReady, kCheckable},
    {K::Separator, nullptr, "Misc1"},
    {K::Item, "RefInterval1", "Misc1", "表示間隔設定(&I)...", kAfterStartup | kNotConnecting},
    {K::Item, "ChangeStatus1", "Misc1", "ｽﾃｰﾀｽ変更(&C)...", kAfterStartup},
    {K::Item, "RefBeepONOFF1", "Misc1", "ﾋﾞｰﾌﾟ音 鳴/非鳴(&B)", kAfterStartup, kCheckable},
    {K::Item, "Unit1", "Misc1", "表示単位設定(&U)...", kAfterStartup},
    // Help
    {K::Menu, "HelpH1", nullptr, "ﾍﾙﾌﾟ(&h)"},
    {K::Submenu, "Help1", "HelpH1", "ﾍﾙﾌﾟ(&H)"},
    {K::Item, "HelpCall", "Help1", "ﾍﾙﾌﾟ(&H)...", kAfterStartup},
    {K::Item, "Sethelppath1", "Help1", "ﾍﾙﾌﾟﾊﾟｽ設定(&P)...", kAfterStartup},
    {K::Item, "N6", "HelpH1", "ﾌﾟﾛｸﾞﾗﾑ情報(&A)...", kAfterStartup},
    {K::Item, "CurrentSPCInf", "HelpH1", "&Current SPC information...", kNever, kHidden},
    // The energy label's pop-up menu.
    {K::Popup, "CalibPopup", nullptr},
    {K::Submenu, "ManualCalib1", "CalibPopup", "手動ｴﾈﾙｷﾞｰ校正(&M)", kAfterStartup | kPlotReady},
    {K::Item, "TwoPoint", "ManualCalib1", "2 ﾎﾟｲﾝﾄ(&2)...", kAfterStartup | kPlotReady},
    {K::Item, "ManyPoint", "ManualCalib1", "3-20 ﾎﾟｲﾝﾄ(&3)...", kAfterStartup | kPlotReady},
    {K::Item, "AutoCalibA1", "CalibPopup", "自動ｴﾈﾙｷﾞｰ校正(&A)...", kAfterStartup | kPlotReady},
    // Controls of the window: measurement buttons, plot control, spectrum selection, ROI group.
    {K::Control, "Button15", nullptr, "", kStartStop},
    {K::Control, "Button16", nullptr, "", kStartStop},
    {K::Control, "Button17", nullptr, "", kAfterStartup | kNoJob},
    {K::Control, "Button1", nullptr, "", kPlotReady},
    {K::Control, "Button2", nullptr, "", kPlotReady},
    {K::Control, "Button3", nullptr, "", kPlotReady},
    {K::Control, "Button4", nullptr, "", kPlotReady},
    {K::Control, "Button18", nullptr, "", kPlotReady},
    {K::Control, "Button19", nullptr, "", kPlotReady},
    {K::Control, "RadioButton1", nullptr, "", kPlotReady},
    {K::Control, "RadioButton2", nullptr, "", kPlotReady},
    {K::Control, "RadioButton6", nullptr, "", kPlotReady},
    {K::Control, "RadioButton7", nullptr, "", kPlotReady},
    {K::Control, "ComboBox1", nullptr, "", kAfterStartup},
    {K::Control, "AutoRoiCheck", nullptr, "", kAfterStartup},
    {K::Control, "DispLchEdit", nullptr, "", kAfterStartup},
    {K::Control, "DispRchEdit", nullptr, "", kAfterStartup},
    {K::Control, "Button5", nullptr, "", kAfterStartup},
    {K::Control, "Button6", nullptr, "", kAfterStartup},
};

} // namespace

std::span<const CommandRow> mainWindowRows() {
    return kRows;
}

CommandTable::CommandTable(std::span<const CommandRow> rows, QObject* parent)
    : QObject(parent), rows_(rows) {}

void CommandTable::build(QMainWindow& window) {
    window_ = &window;
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto parentMenu = [this](const char* name) -> QMenu* {
        auto it = menus_.find(QString::fromLatin1(name));
        return it == menus_.end() ? nullptr : it->second;
    };
    auto addSubmenu = [this](QMenu* parent, const char* name, const QString& caption) {
        QMenu* sub = parent->addMenu(caption);
        sub->setObjectName(QString::fromLatin1(name));
        sub->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
        menus_[sub->objectName()] = sub;
        return sub;
    };
    auto addItem = [this](QMenu* parent, const char* name, const CommandRow& row) {
        QAction* a = parent->addAction(QString::fromUtf8(row.caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(row.flags & kCheckable);
        a->setChecked(row.flags & kChecked);
        if (row.statusTip) a->setStatusTip(QString::fromUtf8(row.statusTip));
        if (row.flags & kHidden) a->setVisible(false);
        actions_[a->objectName()] = a;
        return a;
    };
    for (const CommandRow& row : rows_) {
        const QString caption = QString::fromUtf8(row.caption);
        switch (row.kind) {
        case RowKind::Menu: {
            QMenu* m = bar->addMenu(caption);
            m->setObjectName(QString::fromLatin1(row.name));
            m->menuAction()->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("Item"));
            menus_[m->objectName()] = m;
            break;
        }
        case RowKind::Popup: {
            auto* m = new QMenu(&window);
            m->setObjectName(QString::fromLatin1(row.name));
            menus_[m->objectName()] = m;
            break;
        }
        case RowKind::Submenu: {
            QMenu* parent = parentMenu(row.parent);
            if (!parent) break;
            QMenu* sub = addSubmenu(parent, row.name, caption);
            if (row.flags & kHidden) sub->menuAction()->setVisible(false);
            if (row.twin) {
                if (QMenu* twinParent = parentMenu(row.twinParent))
                    addSubmenu(twinParent, row.twin, caption);
            }
            break;
        }
        case RowKind::Item: {
            QMenu* parent = parentMenu(row.parent);
            if (!parent) break;
            addItem(parent, row.name, row);
            if (row.twin) {
                if (QMenu* twinParent = parentMenu(row.twinParent))
                    addItem(twinParent, row.twin, row);
            }
            break;
        }
        case RowKind::Separator:
            if (QMenu* parent = parentMenu(row.parent)) parent->addSeparator();
            break;
        case RowKind::Control:
            break;
        }
    }
}

QAction* CommandTable::action(const QString& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* CommandTable::menu(const QString& name) const {
    auto it = menus_.find(name);
    return it == menus_.end() ? nullptr : it->second;
}

QWidget* CommandTable::control(const QString& name) const {
    return window_ ? window_->findChild<QWidget*>(name) : nullptr;
}

bool CommandTable::bind(const char* name, std::function<void()> handler) {
    const QString key = QString::fromLatin1(name);
    for (const CommandRow& row : rows_) {
        if (!row.name || key != QString::fromLatin1(row.name)) continue;
        if (row.kind == RowKind::Item) {
            for (const char* n : {row.name, row.twin}) {
                if (QAction* a = n ? action(QString::fromLatin1(n)) : nullptr)
                    connect(a, &QAction::triggered, this, [handler] { handler(); });
            }
        } else if (row.kind == RowKind::Control) {
            auto* b = qobject_cast<QAbstractButton*>(control(key));
            if (!b) return false;
            connect(b, &QAbstractButton::clicked, this, [handler] { handler(); });
        } else {
            return false;
        }
        handled_.insert(key);
        return true;
    }
    return false;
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
        const QString name = QString::fromLatin1(row.name);
        if (row.kind == RowKind::Item) {
            for (const char* n : {row.name, row.twin})
                if (QAction* a = n ? action(QString::fromLatin1(n)) : nullptr) a->setEnabled(on);
        } else if (row.kind == RowKind::Submenu) {
            for (const char* n : {row.name, row.twin})
                if (QMenu* m = n ? menu(QString::fromLatin1(n)) : nullptr)
                    m->menuAction()->setEnabled(on);
        } else if (QWidget* w = control(name)) {
            w->setEnabled(on);
        }
    }
}

} // namespace spektola::ui
