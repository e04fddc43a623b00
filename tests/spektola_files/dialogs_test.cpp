// SPDX-License-Identifier: Apache-2.0
// The dialogs of the file and ROI commands: built-in texts, language texts, limits, layout.
#include "ui/files/file_dialogs.h"
#include "ui/files/qt_file_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/qt_app.h"

using namespace spektola::ui;

namespace {

class WidgetApp : public testing::Environment {
public:
    void SetUp() override { testutil::widgetApp(); }
};
[[maybe_unused]] testing::Environment* const env = testing::AddGlobalTestEnvironment(new WidgetApp);

// Runs `act` on the modal dialog once it is shown.
template <typename Dialog, typename Act> void whenShown(Act act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*static_cast<Dialog*>(dialog));
    });
}

TEST(FileDialogs, CommentDialogTextsLimitAndEnter) {
    TSetCmntDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "ﾌｧｲﾙｺﾒﾝﾄの設定");
    EXPECT_EQ(dialog.label->text(), "ﾌｧｲﾙｺﾒﾝﾄ (最大 63 半角文字.)");
    EXPECT_EQ(dialog.okButton->text(), "OK");
    EXPECT_EQ(dialog.cancelButton->text(), "ｷｬﾝｾﾙ");
    dialog.setTexts("Comment", "Comment (63 bytes)");
    EXPECT_EQ(dialog.windowTitle(), "Comment");
    EXPECT_EQ(dialog.label->text(), "Comment (63 bytes)");

    dialog.setComment(QString(40, QChar(0x3042))); // 80 bytes in code page 932: cut to 31
    EXPECT_EQ(dialog.comment(), QString(31, QChar(0x3042)));
    dialog.edit->setText(QString(63, 'x'));
    dialog.edit->setText(QString(63, 'x') + QChar(0x3042)); // 65 bytes: refused
    EXPECT_EQ(dialog.comment(), QString(63, 'x'));

    dialog.show();
    dialog.edit->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.edit, &enter);
    EXPECT_TRUE(dialog.isVisible()); // Enter moves on, it does not close the dialog
    EXPECT_EQ(dialog.result(), 0);
}

TEST(FileDialogs, OutputParameterDialog) {
    TfrmOutPDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "OutPut Parameter");
    EXPECT_EQ(dialog.outputGroup->title(), "Output Parameter");
    EXPECT_EQ(dialog.compressGroup->title(), "Compress Rate");
    EXPECT_EQ(dialog.xAxis->count(), 64);
    EXPECT_EQ(dialog.yAxis->itemText(63), "64");
    const auto all = dialog.options();
    EXPECT_TRUE(all.header && all.oneRow && all.channelNumbers);
    dialog.hideCompressRate();
    EXPECT_TRUE(dialog.compressGroup->isHidden());
    EXPECT_EQ(dialog.width(), 144);
    EXPECT_EQ(dialog.okButton->geometry().x(), 4);
    EXPECT_EQ(dialog.cancelButton->geometry().x(), 70);
    EXPECT_EQ(dialog.okButton->width(), 61);
    EXPECT_EQ(dialog.okButton->text(), "Ok");
    dialog.oneRow->setChecked(false);
    const auto some = dialog.options();
    EXPECT_TRUE(some.header && !some.oneRow && some.channelNumbers);
}

TEST(FileDialogs, RangeDialogFiltersAndValues) {
    TOKRightDlg1 dialog;
    EXPECT_EQ(dialog.windowTitle(), "ﾃｷｽﾄﾃﾞｰﾀのｺﾋﾟｰ");
    EXPECT_EQ(dialog.lowerLabel->text(), "開始ﾁｬﾝﾈﾙ");
    EXPECT_EQ(dialog.upperLabel->text(), "終了ﾁｬﾝﾈﾙ");
    dialog.useTextCopyLayout();
    EXPECT_EQ(dialog.lowerEdit->geometry().x(), 92);
    EXPECT_EQ(dialog.upperEdit->width(), 65);
    EXPECT_EQ(dialog.lowerEdit->maxLength(), 4);
    EXPECT_EQ(dialog.okButton->x(), 12);
    EXPECT_EQ(dialog.cancelButton->x(), 100);

    dialog.lowerEdit->setText("15");
    dialog.lowerEdit->setText("15a");
    EXPECT_EQ(dialog.lowerEdit->text(), "15");
    dialog.lowerEdit->setText("1.5");
    EXPECT_EQ(dialog.lowerEdit->text(), "15");
    dialog.upperEdit->setText("27");
    EXPECT_EQ(dialog.values(), std::make_pair(15, 27));
    dialog.upperEdit->setText("");
    EXPECT_EQ(dialog.values(), std::make_pair(15, 0));

    dialog.setNumberMode(true);
    dialog.setMaxLength(10);
    dialog.lowerEdit->setText("1.5");
    EXPECT_EQ(dialog.lowerEdit->text(), "1.5");
    dialog.lowerEdit->setText("1.5.");
    EXPECT_EQ(dialog.lowerEdit->text(), "1.5");
    EXPECT_EQ(dialog.values().first, 1);
}

TEST(FileDialogs, ClearAndColourDialogsThroughTheQtSide) {
    QWidget parent;
    widgets::DialogRunner runner;
    QtFileDialogs dialogs(&parent, runner);

    whenShown<TClearRoiDlg>([](TClearRoiDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Clear");
        EXPECT_EQ(d.allButton->text(), "All");
        EXPECT_TRUE(d.currentButton->isChecked());
        d.allButton->setChecked(true);
        d.okButton->click();
    });
    EXPECT_EQ(dialogs.clearRois("Clear", "All", "Current"), spektola::files::RoiClearChoice::All);
    whenShown<TClearRoiDlg>([](TClearRoiDlg& d) { d.okButton->click(); });
    EXPECT_EQ(dialogs.clearRois("Clear", "All", "Current"),
              spektola::files::RoiClearChoice::Current);
    whenShown<TClearRoiDlg>([](TClearRoiDlg& d) { d.cancelButton->click(); });
    EXPECT_EQ(dialogs.clearRois("Clear", "All", "Current"), std::nullopt);

    whenShown<TChngRoiColDlg>([](TChngRoiColDlg& d) {
        EXPECT_EQ(d.label->text(), "Colour :");
        EXPECT_EQ(d.roiLabel->text(), "ROI # 3");
        EXPECT_EQ(d.sample(), qRgb(0, 0, 255));
        d.swatches[2]->click();
        d.okButton->click();
    });
    EXPECT_EQ(dialogs.roiColour("ROI colour", "Colour :", 3, qRgb(0, 0, 255)), qRgb(255, 0, 255));

    whenShown<TSetCmntDlg>([](TSetCmntDlg& d) {
        EXPECT_EQ(d.windowTitle(), "M0");
        d.edit->setText("edited");
        d.okButton->click();
    });
    EXPECT_EQ(dialogs.editComment("M0", "M1", "old"), "edited");

    whenShown<TfrmOutPDlg>([](TfrmOutPDlg& d) {
        EXPECT_EQ(d.width(), 144);
        d.header->setChecked(false);
        d.okButton->click();
    });
    const auto options = dialogs.outputParameters();
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->header);

    whenShown<TOKRightDlg1>([](TOKRightDlg1& d) {
        EXPECT_EQ(d.windowTitle(), "M15");
        d.lowerEdit->setText("15");
        d.upperEdit->setText("27");
        d.okButton->click();
    });
    EXPECT_EQ(dialogs.channelRange("M15", "M5", "M6"), std::make_pair(15, 27));
}

TEST(FileDialogs, BuiltInTextsOfTheRoiDialogs) {
    TClearRoiDlg clear;
    EXPECT_EQ(clear.windowTitle(), "ﾛｲ消去");
    EXPECT_EQ(clear.allButton->text(), "全ロイ(&A)");
    EXPECT_EQ(clear.currentButton->text(), "現在のロイ(&C)");
    TChngRoiColDlg colour;
    EXPECT_EQ(colour.windowTitle(), "ﾛｲ色設定");
    EXPECT_EQ(colour.label->text(), "設定色 :");
    for (int i = 0; i < 8; ++i) {
        colour.chooseSwatch(i);
        EXPECT_EQ(colour.sample(), TChngRoiColDlg::swatchColours()[i]);
    }
}

} // namespace
