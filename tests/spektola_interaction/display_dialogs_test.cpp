// SPDX-License-Identifier: Apache-2.0
// The colour settings dialog, the natural channel window and the directory chooser on their own.
#include "ui/display/display_dialogs.h"

#include "spektola/fake_prompt.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace spektola;

namespace {

TEST(ColourDialog, SamplesDefaultsAndPaletteIndices) {
    testutil::widgetApp();
    TChngVColDlg dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("表示色設定"));
    ColourBytes bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    bytes[2] = 200; // outside the palette: the frame's default colour (red)
    dialog.setColours(bytes);
    EXPECT_EQ(dialog.sample(0), 0xff0000ffu);
    EXPECT_EQ(dialog.sample(2), 0xffff0000u);
    dialog.selectRole(3);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Swatch14")), Qt::LeftButton);
    EXPECT_EQ(dialog.colourBytes()[3], 16); // gray is stored as the last equal entry
    dialog.setDefaults();
    const ColourBytes defaults = {3, 7, 1, 1, 4, 3, 7, 1, 1, 4, 3};
    EXPECT_EQ(dialog.colourBytes(), defaults);
    // The standard deviation row is not shown.
    EXPECT_FALSE(dialog.findChild<QWidget*>(QStringLiteral("Sample10"))->isVisibleTo(&dialog));
}

TEST(NaturalChannelWindow, ElevenRowsAroundTheCursor) {
    testutil::widgetApp();
    TFrmNaturalCh window;
    std::vector<int32_t> counts(1024);
    for (int i = 0; i < 1024; ++i) counts[std::size_t(i)] = i * 10;
    window.updateView(counts, 2, 0, 1024);
    EXPECT_EQ(window.channelText(1), QStringLiteral("0"));
    EXPECT_EQ(window.channelText(11), QStringLiteral("10"));
    EXPECT_EQ(window.countText(11), QStringLiteral("       100"));
    window.updateView(counts, 1020, 0, 1024);
    EXPECT_EQ(window.channelText(1), QStringLiteral("1013"));
    EXPECT_EQ(window.channelText(11), QStringLiteral("1023"));
    EXPECT_EQ(window.grid()->item(0, 1)->text(), QStringLiteral("     data"));
    EXPECT_EQ(window.grid()->columnWidth(0), 32);
    EXPECT_EQ(window.width(), window.grid()->width() + 9);
}

TEST(DirectoryChooser, FolderFileAndDriveSpace) {
    testutil::widgetApp();
    testutil::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    QDir(root).mkdir(QStringLiteral("sub"));
    QFile(root + QStringLiteral("/a.dat")).open(QIODevice::WriteOnly);
    QFile(root + QStringLiteral("/b.txt")).open(QIODevice::WriteOnly);
    testutil::FakePrompt prompt;
    TOKBottomDlg3 dialog(prompt);
    dialog.setFilter(QStringLiteral("Spectra (*.dat)|*.dat|All file (*.*)|*.*"));
    dialog.setDirectory(root);
    EXPECT_EQ(dialog.directory(), QDir(root).canonicalPath());
    auto* files = dialog.findChild<QListWidget*>(QStringLiteral("FileListBox1"));
    ASSERT_EQ(files->count(), 1);
    EXPECT_EQ(files->item(0)->text(), QStringLiteral("a.dat"));
    auto* dirs = dialog.findChild<QListWidget*>(QStringLiteral("DirectoryListBox1"));
    EXPECT_FALSE(dirs->findItems(QStringLiteral("sub"), Qt::MatchExactly).isEmpty());
    dialog.clickFile(QStringLiteral("a.dat"));
    EXPECT_EQ(dialog.fileName(), QStringLiteral("a.dat"));
    EXPECT_FALSE(dialog.capacityText().isEmpty());
    EXPECT_TRUE(dialog.capacityText().contains(QLatin1Char(',')) ||
                dialog.capacityText().size() <= 3);
    // A drive whose information cannot be read is reported.
    dialog.chooseDrive(QStringLiteral("/nonexistent-drive"));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text,
              QStringLiteral("Information on the drive cannot be acquired."));
    EXPECT_EQ(groupedNumber(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(groupedNumber(999), QStringLiteral("999"));
}

} // namespace
