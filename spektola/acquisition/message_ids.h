// Entries of the language file's message list (counting from 0) that the program shows, by what
// they say. The texts themselves are in the language files (and the fallback list).
#pragma once

namespace spektola::msg {

enum : int {
    kCommentTitle = 0, // spectrum file comment dialog
    kCommentLabel = 1,
    kRangeStart = 5, // channel range dialog
    kRangeEnd = 6,
    kInputError = 10,
    kExitCaption = 11,
    kExitQuestion = 12,
    kClipboardCaption = 13, // the clipboard holds something: overwrite?
    kClipboardQuestion = 14,
    kRangeTitle = 15,
    kUsbDeviceTitle = 16,
    kUsbSerialLabel = 17,
    kMcaSetupTitle = 20, // MCA setup dialog, its groups and fields 20..37
    kMcaNumberLabel = 21,
    kSerialLabel = 22,
    kModeGroup = 23,
    kStopModeGroup = 24,
    kStopByRealTime = 25,
    kStopByLiveTime = 26,
    kMcsGroup = 27,
    kMcsSingle = 28,
    kMcsRepeat = 29,
    kMemorySizeLabel = 30,
    kTimeUnitLabel = 31,
    kPresetTimeLabel = 32,
    kLldLabel = 33,
    kUldLabel = 34,
    kZeroLabel = 35,
    kDwellTimeLabel = 36,
    kPresetSweepsLabel = 37,
    kDeviceError = 38,
    kClearCaption = 39,
    kClearQuestion = 40,
    kPresetZero = 41,
    kCursorJumpCaption = 57,
    kCursorJumpLabel = 58,
    kTwoPointTitle = 59, // two-point calibration dialog 59..62
    kTwoPointLowLabel = 60,
    kTwoPointHighLabel = 61,
    kTwoPointChannelLabel = 62,
    kMultiPointTitle = 63, // multi-point calibration dialog 63..72: caption, column headers,
    kMultiPointEnergyHeader = 64, // its file menu and items, check box, clear question
    kMultiPointChannelHeader = 65,
    kMultiPointMenu = 66,
    kMultiPointOpenItem = 67,
    kMultiPointSaveItem = 68,
    kMultiPointNewItem = 69,
    kMultiPointPrintBox = 70,
    kMultiPointClearQuestion = 71,
    kMultiPointClearTitle = 72,
    kNoRoiSelected = 73,
    kConstantArithmeticTitle = 74,
    kModuleArithmeticTitle = 75,
    kFileArithmeticTitle = 76,
    kFileArithmeticOpenTitle = 77,
    kFileOpenFailed = 78,
    kRoiColourTitle = 83,
    kRoiColourLabel = 84,
    kRoiClearTitle = 85,
    kRoiClearAll = 86,
    kRoiClearOne = 87,
    kCannotRead = 88,  // setup or ROI file cannot be opened for reading
    kCannotWrite = 89, // setup or ROI file cannot be opened for writing
    kOverwriteQuestion = 90,
    kOverwriteCaption = 91,
    kIntervalsTitle = 101,
    kReadIntervalLabel = 102,
    kDisplayIntervalLabel = 103,
    kUnitTitle = 104,
    kUnitLabel = 105,
    kChangeStatusTitle = 106, // change-status dialog and its fields 106..120
    kStatusMcaNumber = 107,
    kStatusMode = 108,
    kStatusMemorySize = 109,
    kStatusTimeUnit = 110,
    kStatusPhaPresetMode = 111,
    kStatusPhaPreset = 112,
    kStatusLiveTime = 113,
    kStatusRealTime = 114,
    kStatusDwellTime = 115,
    kStatusStartDate = 116,
    kStatusUnit = 117,
    kStatusComment = 118,
    kStatusMcsPresetMode = 119,
    kStatusMcsPreset = 120,
    kHelpOpenCaption = 121,
    kHelpOpenQuestion = 122,
    kHelpNotFound = 123,
    kHelpPathTitle = 124, // the help path dialog's texts 124..127
    kHelpPathLabel = 125,
    kHelpPathBrowse = 126,
    kHelpPathBrowseTitle = 127,
    kAboutCaption = 132,
    kAboutVersion = 133,
};

} // namespace spektola::msg
