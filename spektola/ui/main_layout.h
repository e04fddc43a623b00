// SPDX-License-Identifier: Apache-2.0
// The main window's controls as laid out for one module: the top panel (spectrum selection and
// measurement information), the left margin, the plot with its channel strip, the right panel
// (the panels of the measurement and plot control buttons, ROI group, ADC group) and the status
// bar. Control names are the object names that the command table, the plot and the file commands
// bind to. Menus and command buttons come from the command table; the window's own behaviour
// from TMainForm.
#pragma once

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace spektola {

class TPaintBox;

namespace ui {

// The controls the window keeps at hand.
struct MainWindowControls {
    QLabel* modeLabel = nullptr;
    QLabel* memoryLabel = nullptr;
    QLabel* startTimeLabel = nullptr;
    QLineEdit* commentEdit = nullptr;
    QRadioButton* workSlotButton = nullptr; // RadioButton1, "&WK"
    QFrame* presetPanel = nullptr;
    QFrame* presetBar = nullptr;
    QLabel* presetLabel = nullptr;
    QFrame* deadPanel = nullptr;
    QFrame* deadBar = nullptr;
    QLabel* deadLabel = nullptr;
    TPaintBox* paintBox = nullptr;
    QWidget* verticalScrollPanel = nullptr;
    QScrollBar* verticalScroll = nullptr;
    QComboBox* roiList = nullptr;
};

// Builds the controls into `window` (central widget and status bar).
MainWindowControls buildMainWindowLayout(QMainWindow& window);

} // namespace ui
} // namespace spektola
