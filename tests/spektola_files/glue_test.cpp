// SPDX-License-Identifier: Apache-2.0
// The window side of the file commands over controls found by object name.
#include "files_fakes.h"
#include "spektola/fake_prompt.h"
#include "ui/commands/command_table.h"
#include "ui/files/files_glue.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace spektola;

namespace {

struct Form {
    QMainWindow window;
    ui::CommandTable commands{ui::mainWindowRows()};
    QAction* roiOnOff = nullptr;
    QAction* imageWrite = nullptr;
    QComboBox* list = new QComboBox(&window);
    QCheckBox* autoRoi = new QCheckBox(&window);
    QLineEdit* lower = new QLineEdit(&window);
    QLineEdit* upper = new QLineEdit(&window);
    QLabel* net = new QLabel(&window);
    QLabel* gross = new QLabel(&window);
    QWidget* roiPanel = new QWidget(&window); // the table builds the ROI group's buttons in it
    QPushButton* set = nullptr;
    QRadioButton* wk = new QRadioButton(&window);
    QRadioButton* one = new QRadioButton(&window);
    int wkClicks = 0;

    Form() {
        roiPanel->setObjectName("GroupBox6");
        commands.build(window);
        set = qobject_cast<QPushButton*>(commands.control(ui::CommandId::Button5));
        roiOnOff = commands.action(ui::CommandId::ROIONOFF1);
        imageWrite = commands.action(ui::CommandId::ImageWrite1);
        list->setObjectName("ComboBox1");
        for (int i = 1; i <= 99; ++i) list->addItem(QString::number(i));
        autoRoi->setObjectName("AutoRoiCheck");
        autoRoi->setChecked(true);
        lower->setObjectName("DispLchEdit");
        upper->setObjectName("DispRchEdit");
        net->setObjectName("NETLbl");
        gross->setObjectName("GRSLbl");
        wk->setObjectName("RadioButton1");
        one->setObjectName("RadioButton2");
        one->setChecked(true);
        QObject::connect(wk, &QRadioButton::clicked, [this] { ++wkClicks; });
        window.statusBar()->setObjectName("StatusBar1");
    }
};

TEST(FilesGlue, MenuItemsAndControlsReachTheCommands) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "glue";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    Form form;
    TComData data;
    data.resetToDefaults();
    data.copySetupToSlots();
    data.currentSlot = 1;
    testutil::FakePrompt prompt;
    const LanguageTexts language = testutil::numberedMessages();
    int pauses = 0;
    struct Window : ui::WidgetFilesWindow {
        using WidgetFilesWindow::WidgetFilesWindow;
        int* pauses;
        void pauseDisplay() override { ++*pauses; }
        void resumeDisplay() override {}
        void deadTimeChanged() override {}
    } window(&form.window, form.commands);
    window.pauses = &pauses;
    testutil::FakePlot plot;
    testutil::FakeDialogs dialogs;
    testutil::FakeClipboard clipboard;
    files::FilesCommands c(data, prompt, language, window, plot, dialogs, clipboard);
    int beeps = 0;
    ui::connectFilesCommands(&form.window, form.commands, c, [&] { ++beeps; });

    data.status[1].roiDisplay = 1;
    form.roiOnOff->trigger();
    EXPECT_EQ(data.status[1].roiDisplay, 0);
    EXPECT_FALSE(form.roiOnOff->isChecked());
    form.imageWrite->trigger();
    EXPECT_EQ(data.setup.imageSideFile, '1');
    EXPECT_TRUE(form.imageWrite->isChecked());

    // Set at the cursor twice: ROI 1 from 100 to 140, the list shows 1, labels and boxes follow.
    plot.cursor = 100;
    form.set->click();
    plot.cursor = 140;
    form.set->click();
    EXPECT_EQ(data.status[1].roiLower[1], 100);
    EXPECT_EQ(data.status[1].roiUpper[1], 140);
    EXPECT_EQ(form.list->currentIndex(), 0);
    EXPECT_EQ(form.lower->text(), "100");
    EXPECT_EQ(form.upper->text(), "140");
    EXPECT_EQ(form.lower->palette().color(QPalette::Base), QColor(0, 0, 255));
    EXPECT_EQ(form.lower->palette().color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_FALSE(form.gross->text().isEmpty());

    form.autoRoi->setChecked(false);
    EXPECT_EQ(c.roi.roiToSet(), 1);
    emit form.list->activated(4);
    EXPECT_EQ(data.status[1].selectedRoi, 5);

    // Enter in an edit box with a channel: the cursor moves and the ROI end is set.
    form.lower->setText("12a"); // typing is limited to at most 4 digits
    EXPECT_FALSE(form.lower->hasAcceptableInput());
    form.lower->setText("12345");
    EXPECT_FALSE(form.lower->hasAcceptableInput());
    form.lower->setText("300");
    emit form.lower->returnPressed();
    EXPECT_EQ(plot.cursor, 300);
    EXPECT_EQ(data.status[1].roiLower[5], 300);

    // Typed characters other than digits are refused with a beep.
    form.lower->clear();
    for (const QChar ch : QStringLiteral("1a2.3")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(form.lower, &press);
    }
    EXPECT_EQ(form.lower->text(), "123");
    EXPECT_EQ(beeps, 2);

    window.selectSlotButton(kWorkSlot);
    EXPECT_TRUE(form.wk->isChecked());
    EXPECT_EQ(form.wkClicks, 1);
    window.setStatusText("Read:x");
    EXPECT_EQ(form.window.statusBar()->currentMessage(), "Read:x");
}

} // namespace
