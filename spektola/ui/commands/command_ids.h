// SPDX-License-Identifier: Apache-2.0
// The ids of the main window's commands: one per row of the command table (menus, submenus,
// pop-up menus, items, command buttons and the layout's controls that run commands), in the
// table's order. Each id is spelt as the object name its menu, item or control carries, so the
// language file, the tests and the peers keep finding the objects by the names they know, while
// the window's parts bind their handlers by id: a misspelt id does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace spektola::ui {

// clang-format off
#define SPEKTOLA_COMMAND_IDS(X) \
    X(FIleF1) X(ReadSpectrum1) X(BinaryRead1) X(ASCIIRead1) X(WriteViewSpectrum1) \
    X(BinaryWrite1) X(ASCIIWrite1) X(ImageWrite1) X(Import1) X(Export1) X(DisplayMCA1) \
    X(DisplayMEM1) X(MCAtoMEM1) X(Printmen) X(Hard1) X(PlotData1) X(PlotData21) X(DataCounts1) \
    X(RoiInfo1) X(MCASetup1) X(Printer1) X(Printer1Roi) X(Printer1AllRoi) X(Printer1CurRoi) \
    X(Clipboard1) X(Clipboard1Roi) X(Clipboard1AllRoi) X(Clipboard1CurRoi) X(PrinterSetup1) \
    X(Exit1) X(Edit1) X(CopyBitmapData1) X(CopyTextData1) X(CopyDataFile1) X(PasteDataFile1) \
    X(ConfigC1) X(USBDevice1) X(SetupMCA1) X(SetupADC1) X(MCAClearQuick1) X(MeasureM1) \
    X(MCAStart1) X(MCAStopP1) X(MCAClear1) X(OnLine1) X(OffLine1) X(Jobcon1) X(CursJump1) \
    X(StatisticalStop1) X(CalcC1) X(CalcPopupMenu) X(PeakFind1) X(EnergyCalib1) X(AutoCalib1) \
    X(ManualCalib2) X(N2Point1) X(N320Point1) X(UserEngTable1) X(ANA1) X(ISOEdit1) X(EFFEdit1) \
    X(ANAExec1) X(NaI1) X(NaIExec1) X(STRPExec1) X(GFncExec1) X(FWHM1) X(PeakCh1) X(AdditionD1) \
    X(Constant1) X(MCA1) X(ReadFile1) X(Smoothing1) X(N3Points1) X(N5Points1) X(N7Points1) \
    X(N9Points1) X(Overlap1) X(MCA2) X(MEM1) X(ReadFile2) X(EfficiencyCalib1) X(Activity1) X(PeakFit1) \
    X(SetStdDefMagClick) X(Executionofstandarddeflection1) X(ExecStdDefSaveFile) \
    X(ExecStdDefBoardDat) X(DispMagSpc) X(ROI1) X(ROIONOFF1) X(ROIAttr1) X(ROIClear1) \
    X(ROIRead1) X(ROIWrite1) X(Misc1) X(ColorSet1) X(FrameONOFF1) X(VerticalScrollOnOff1) \
    X(RightButtonFunc1) X(ROISet1) X(Marker1) X(SetMarker1) X(ClearMarker1) X(Spccursmove1) \
    X(CalcMenu) X(RefInterval1) X(ChangeStatus1) X(RefBeepONOFF1) X(Unit1) X(HelpH1) X(Help1) \
    X(HelpCall) X(Sethelppath1) X(N6) X(CurrentSPCInf) X(CalibPopup) X(ManualCalib1) X(TwoPoint) \
    X(ManyPoint) X(AutoCalibA1) X(Button15) X(Button16) X(Button17) X(Button1) X(Button2) \
    X(Button3) X(Button4) X(Button18) X(Button19) X(Button5) X(Button6) X(RadioButton1) \
    X(RadioButton2) X(RadioButton6) X(RadioButton7) X(ComboBox1) X(AutoRoiCheck) X(DispLchEdit) \
    X(DispRchEdit)
// clang-format on

enum class CommandId : std::uint16_t {
#define SPEKTOLA_COMMAND_ID_ENUMERATOR(name) name,
    SPEKTOLA_COMMAND_IDS(SPEKTOLA_COMMAND_ID_ENUMERATOR)
#undef SPEKTOLA_COMMAND_ID_ENUMERATOR
};

inline constexpr std::size_t kCommandIdCount = 0
#define SPEKTOLA_COMMAND_ID_COUNT(name) +1
    SPEKTOLA_COMMAND_IDS(SPEKTOLA_COMMAND_ID_COUNT)
#undef SPEKTOLA_COMMAND_ID_COUNT
    ;

// What a row without a command (a separator line) carries: no enumerator, no object, no handler.
inline constexpr CommandId kNoCommand = static_cast<CommandId>(0xFFFF);

constexpr std::size_t commandIndex(CommandId id) {
    return static_cast<std::size_t>(id);
}

constexpr bool isCommand(CommandId id) {
    return commandIndex(id) < kCommandIdCount;
}

// The object name of the command's menu, item or control; nullptr for kNoCommand.
constexpr const char* commandName(CommandId id) {
    constexpr const char* names[] = {
#define SPEKTOLA_COMMAND_ID_NAME(name) #name,
        SPEKTOLA_COMMAND_IDS(SPEKTOLA_COMMAND_ID_NAME)
#undef SPEKTOLA_COMMAND_ID_NAME
    };
    return isCommand(id) ? names[commandIndex(id)] : nullptr;
}

// The command whose object carries `name` (commandName's inverse, case-sensitive as object names
// are); kNoCommand for any other text.
constexpr CommandId commandId(std::string_view name) {
    for (std::size_t i = 0; i < kCommandIdCount; ++i) {
        const auto id = static_cast<CommandId>(i);
        if (name == commandName(id)) return id;
    }
    return kNoCommand;
}

} // namespace spektola::ui
