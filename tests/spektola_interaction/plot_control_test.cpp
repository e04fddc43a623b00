// SPDX-License-Identifier: Apache-2.0
// The plot of the main window driven by keys, characters and the mouse, offscreen, with a
// scripted operator and simulated modules.
#include "remote/remote_commands.h"
#include "ui/commands/command_table.h"
#include "ui/display/paint_box.h"
#include "ui/display/plot_control.h"
#include "ui/main_form.h"
#include "ui/main_form_wiring.h"
#include "ui/main_layout.h"

#include "acquisition/acquisition_control.h"
#include "common/status_record.h"
#include "files/binary_file_commands.h"
#include "files/files_commands.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"
#include "ui/files/file_dialogs.h"
#include "ui/main_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace spektola;
using testutil::waitUntil;

namespace {

QApplication* app() {
    return testutil::widgetApp();
}

// What the plot tests drive: the plot and its window's controls, the data store, the display
// timer. The plot-only fixture builds them without the main window (no start-up, no Infseed);
// the window fixture runs the whole main window for what goes through its other parts.
class PlotTestBase : public ::testing::Test {
protected:
    PlotTestBase() { app(); } // before the fixtures' widgets
    virtual PlotControl& plot() = 0;
    virtual TComData& data() = 0;
    virtual QWidget& window() = 0;
    virtual AcquisitionControl& acquisition() = 0;

    // A known state: display timer stopped (tests refresh when they mean to), the list box
    // focused, a linear scale at step 17 ("50"), no automatic full scale.
    void prepare() {
        QApplication::setActiveWindow(&window());
        prompt_.beeps = 0;
        prompt_.messages.clear();
        acquisition().dispTimer.stop();
        list()->setFocus();
        if (!view().linear) plot().plotControlButton(1);
        data().setup.autoScale = 0;
        plot().renderer().setFullScaleStep(render::kFirstStep);
        plot().refreshPlot();
    }
    render::SlotView& view() { return plot().currentView(); }
    QListWidget* list() { return plot().listBox(); }
    QWidget* paintBox() { return window().findChild<QWidget*>(QStringLiteral("SPCPntBox")); }
    QAction* action(const char* name) {
        return window().findChild<QAction*>(QString::fromLatin1(name));
    }
    template <class T> T* widget(const char* name) {
        return window().findChild<T*>(QString::fromLatin1(name));
    }
    // One pixel per channel from `start`: pixel x shows channel start + x.
    void pixelWindow(int start) {
        view().start = start;
        view().width = paintBox()->width() - 3;
        plot().markLayoutDirty();
        plot().refreshPlot();
    }
    void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier,
               bool autoRepeat = false) {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), autoRepeat);
        QApplication::sendEvent(w, &e);
    }
    void release(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 bool autoRepeat = false) {
        QKeyEvent e(QEvent::KeyRelease, key, mods, QString(), autoRepeat);
        QApplication::sendEvent(w, &e);
    }
    void typeChar(QWidget* w, char c) { QTest::keyClick(w, c); }

    testutil::SimModules sim_;
    testutil::TempDir dir_;
    testutil::FakePrompt prompt_;
};

// The plot on the main window's controls and command table, with the data store and the
// display timer, set up as start-up leaves them.
class PlotControlTest : public PlotTestBase {
protected:
    void SetUp() override {
        app();
        ui::buildMainWindowLayout(window_);
        commands_.build(window_);
        data_->resetToDefaults();
        data_->copySetupToSlots();
        data_->status[kModuleSlot].selectedRoi = 1;
        data_->display.resetWindow(kModuleSlot, kChannels, data_->channelCount(kModuleSlot));
        control_ = std::make_unique<AcquisitionControl>(*data_, mca_, prompt_, language_);
        plot_ = std::make_unique<PlotControl>(window_, commands_, execDialog_, *data_, *control_,
                                              prompt_, language_);
        QObject::connect(control_.get(), &AcquisitionControl::redrawRequested, plot_.get(),
                         [this] { plot_->timerRefresh(); });
        QObject::connect(plot_.get(), &PlotControl::controlsChanged, plot_.get(),
                         [this] { applyPolicies(); });
        window_.resize(605, 419);
        window_.show();
        plot_->onStartupDone();
        applyPolicies();
        prepare();
    }
    void TearDown() override {
        plot_.reset();
        control_.reset();
    }
    // The enabled states the main window would set from the command table.
    void applyPolicies() {
        ui::WindowState state;
        state.startupFinished = true;
        state.plotReady = plot_->initialised();
        state.connected = control_->connected();
        state.moduleShown = data_->currentSlot == kModuleSlot;
        commands_.apply(state);
    }
    PlotControl& plot() override { return *plot_; }
    TComData& data() override { return *data_; }
    QWidget& window() override { return window_; }
    AcquisitionControl& acquisition() override { return *control_; }

    QMainWindow window_;
    ui::CommandTable commands_{ui::mainWindowRows()};
    widgets::DialogRunner execDialog_;
    std::unique_ptr<TComData> data_ = std::make_unique<TComData>();
    TMCA mca_{*data_};
    LanguageTexts language_ = fallbackLanguageTexts(LanguageTexts::Status::Missing);
    std::unique_ptr<AcquisitionControl> control_;
    std::unique_ptr<PlotControl> plot_;
};

// The plot in the whole main window, started as the program starts, for what reaches the
// window's other parts (the ROI table, the command families, the window's enabled states).
class PlotWindowTest : public PlotTestBase {
protected:
    void SetUp() override {
        app();
        saved_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
        form_ = std::make_unique<TMainForm>(QStringLiteral("1"), QStringList{}, prompt_);
        form_->programFolders = {QStringLiteral(SUITE_BINARY_DIR "/bin")};
        form_->show();
        ASSERT_TRUE(waitUntil([&] { return form_->startupFinished(); }, 10000));
        prepare();
    }
    void TearDown() override {
        form_.reset();
        QDir::setCurrent(saved_);
    }
    PlotControl& plot() override { return form_->plot(); }
    TComData& data() override { return form_->data(); }
    QWidget& window() override { return *form_; }
    AcquisitionControl& acquisition() override { return form_->acquisition(); }

    std::unique_ptr<TMainForm> form_;
    QString saved_;
};

// A slot's window changed in the display model by a part of the program without a window (a
// remote command, a dropped file) reaches the plot through the model's signal: the shown slot is
// drawn again at once, held to what the slot holds; a slot not shown is not drawn.
TEST_F(PlotControlTest, WindowChangedInTheDisplayModelIsDrawnAtOnce) {
    data().module.write([&](mca::McaStatus&, acq::Counts& counts) {
        for (int ch = 0; ch < 4096; ++ch) counts[std::size_t(ch)] = ch / 8;
    });
    plot().refreshPlot();
    ASSERT_EQ(view().width, 4096);
    const QImage before = plot().image();
    auto* box = static_cast<TPaintBox*>(paintBox());

    const int n = data().channelCount(kModuleSlot);
    data().display.resetWindow(kModuleSlot, 256, n);
    EXPECT_EQ(widget<QLabel>("EndChnLbl")->text(), QStringLiteral("255"));
    EXPECT_EQ(widget<QLabel>("ChnLbl")->text(), QStringLiteral("128"));
    EXPECT_NE(plot().image(), before);
    EXPECT_EQ(box->image, plot().image());

    // Wider than the slot: the slot's 4096 channels.
    data().display.resetWindow(kModuleSlot, 8192, n);
    EXPECT_EQ(view().width, 4096);
    EXPECT_EQ(widget<QLabel>("EndChnLbl")->text(), QStringLiteral("4095"));
    EXPECT_EQ(plot().image(), before);

    // Another slot's window: the shown plot stays as it is.
    data().display.resetWindow(kWorkSlot, 64, data().channelCount(kWorkSlot));
    EXPECT_EQ(view().width, 4096);
    EXPECT_EQ(plot().image(), before);
}

TEST_F(PlotControlTest, TickShowsTheRendererFrameInThePaintBox) {
    ASSERT_TRUE(plot().initialised());
    auto& counts = data().spectra[kModuleSlot];
    data().module.write([&](mca::McaStatus&, acq::Counts&) {
        for (int ch = 0; ch < 4096; ++ch) counts[std::size_t(ch)] = 20;
    });
    ASSERT_TRUE(acquisition().tick());
    auto* box = qobject_cast<TPaintBox*>(paintBox());
    ASSERT_EQ(box->image.size(), box->size());
    EXPECT_EQ(box->image, plot().image());
    // Count 20 of 50 on the linear scale: y = H - 20 H / 50 - 1, the dot one row lower.
    const int h = box->height();
    const int y = h - 20 * h / 50 - 1 + 1;
    const QRgb lime = 0xff00ff00u;
    EXPECT_EQ(box->image.pixel(100, y), lime);
    EXPECT_EQ(widget<QLabel>("StrtChnLbl")->text(), QStringLiteral("0"));
    EXPECT_EQ(widget<QLabel>("EndChnLbl")->text(), QStringLiteral("4095"));
    EXPECT_EQ(widget<QLabel>("ChnLbl")->text(), QStringLiteral("2048"));
    EXPECT_EQ(widget<QLabel>("CntLbl")->text(), QStringLiteral("20 Cnt"));
}

// A display tick shows the times of one poll and draws the counts of the same poll. A poll that
// lands after the tick, before a refresh of the plot, waits for the next tick: the times and the
// plot never come from two different polls.
TEST_F(PlotControlTest, OneTickDrawsOneSnapshotWhenAPollLandsBeforeTheRefresh) {
    ASSERT_TRUE(plot().initialised());
    data().status[kModuleSlot].phaStopMode = 0; // the tick shows the real time
    // What the polling thread does in one poll: counts and times, then the snapshot published.
    const auto poll = [&](int32_t count, uint32_t seconds) {
        data().module.poll([&](mca::McaStatus& r, acq::Counts& c) {
            std::fill_n(c.begin(), 4096, count);
            r.liveTime = seconds;
            r.realTime = seconds;
            return true;
        });
    };
    struct Case {
        int32_t count;
        uint32_t seconds;
    };
    const Case polls[] = {{20, 100}, {30, 200}, {40, 300}};
    poll(polls[0].count, polls[0].seconds);
    for (std::size_t i = 0; i + 1 < std::size(polls); ++i) {
        SCOPED_TRACE(i);
        const Case& shown = polls[i];
        ASSERT_TRUE(acquisition().tick());
        EXPECT_EQ(acquisition().lastTick().elapsed, shown.seconds);
        const QString counts = QString::number(shown.count) + QStringLiteral(" Cnt");
        EXPECT_EQ(widget<QLabel>("CntLbl")->text(), counts);
        // The next poll lands between the tick and a refresh of the plot.
        poll(polls[i + 1].count, polls[i + 1].seconds);
        plot().refreshPlot();
        EXPECT_EQ(widget<QLabel>("CntLbl")->text(), counts);
        EXPECT_EQ(plot().renderer().source().record->realTime, shown.seconds);
        EXPECT_EQ(plot().renderer().source().counts[3000], shown.count);
    }
    // The next tick takes the last poll: times and plot together.
    ASSERT_TRUE(acquisition().tick());
    EXPECT_EQ(acquisition().lastTick().elapsed, polls[2].seconds);
    EXPECT_EQ(widget<QLabel>("CntLbl")->text(), QStringLiteral("40 Cnt"));
}

TEST_F(PlotControlTest, DraggingMovesTheCursorButNotPastTheRightEnd) {
    QWidget* box = paintBox();
    const int w = box->width();
    pixelWindow(1400);
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(plot().dragging());
    QTest::mouseMove(box, QPoint(100, 50));
    EXPECT_EQ(view().cursor, 1500);
    EXPECT_EQ(widget<QLabel>("ChnLbl")->text(), QStringLiteral("1500"));
    // Beyond the right end (x >= W - 2) the cursor stays.
    QTest::mouseMove(box, QPoint(w - 2, 50));
    EXPECT_EQ(view().cursor, 1500);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(w - 1, 50));
    EXPECT_EQ(view().cursor, 1500);
    EXPECT_FALSE(plot().dragging());
    EXPECT_EQ(data().display.view(kModuleSlot).cursor, 1500);
}

TEST_F(PlotControlTest, CharactersStepTheCursorAndStopAtTheLastChannel) {
    view().cursor = 4094;
    typeChar(list(), '.');
    EXPECT_EQ(view().cursor, 4095);
    typeChar(list(), '.');
    EXPECT_EQ(view().cursor, 4095);
    typeChar(list(), '<');
    EXPECT_EQ(view().cursor, 4087);
    typeChar(list(), ',');
    EXPECT_EQ(view().cursor, 4086);
    typeChar(list(), '>');
    EXPECT_EQ(view().cursor, 4094);
    const int16_t autoScale = data().setup.autoScale;
    typeChar(list(), 'o');
    EXPECT_NE(data().setup.autoScale, autoScale);
    // Clicks on the channel labels step the cursor too.
    QTest::mouseClick(widget<QLabel>("StrtChnLbl"), Qt::LeftButton);
    EXPECT_EQ(view().cursor, 4093);
    QTest::mouseClick(widget<QLabel>("EndChnLbl"), Qt::LeftButton);
    EXPECT_EQ(view().cursor, 4094);
}

TEST_F(PlotControlTest, FifteenthMarkerBeepsAndDeleteClearsThemAfterAsking) {
    action("SetMarker1")->trigger();
    EXPECT_EQ(data().setup.rightButton, '1');
    EXPECT_TRUE(action("SetMarker1")->isChecked());
    EXPECT_FALSE(action("ROISet1")->isChecked());
    QWidget* box = paintBox();
    for (int i = 0; i < 14; ++i) {
        view().cursor = 100 * (i + 1);
        QTest::mouseClick(box, Qt::RightButton, {}, QPoint(50, 50));
    }
    EXPECT_EQ(prompt_.beeps, 0);
    EXPECT_EQ(plot().markers().count, 14);
    view().cursor = 1600;
    QTest::mouseClick(box, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(prompt_.beeps, 1);
    view().cursor = 1700;
    release(list(), Qt::Key_Insert); // Insert adds a marker at the cursor too
    EXPECT_EQ(prompt_.beeps, 2);
    EXPECT_EQ(plot().markers().table[14].channel, 1700);
    // The markers are drawn in the overlap colour (aqua) at their channel.
    plot().refreshPlot();
    const int x = int((100 - view().start) * plot().renderer().xScale()) + 3;
    bool aqua = false;
    for (int y = 0; y < plot().image().height(); ++y)
        aqua = aqua || plot().image().pixel(x, y) == 0xff00ffffu;
    EXPECT_TRUE(aqua);

    prompt_.answers = {platform::MessageResult::Cancel};
    release(list(), Qt::Key_Delete);
    EXPECT_EQ(plot().markers().count, 14);
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].text, QStringLiteral("全てのマークを消去しますか？"));
    EXPECT_EQ(prompt_.messages[0].caption, QStringLiteral("マークの消去"));
    release(list(), Qt::Key_Delete);
    EXPECT_EQ(plot().markers().count, 0);
    EXPECT_FALSE(plot().markers().table[0].on);
}

TEST_F(PlotControlTest, CursorJumpTakesEnergiesAndChannels) {
    auto& r = data().status[kModuleSlot];
    r.energyA = 0.0f;
    r.energyB = 0.5f;
    r.energyC = 0.0f;
    // The range dialog as a one-field box: the operator types, the timer is off meanwhile.
    QString typed;
    int dialogs = 0;
    int refused = 0;
    plot().execDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<ui::TOKRightDlg1&>(d);
        ++dialogs;
        dialog.beep = [&] { ++refused; };
        EXPECT_EQ(dialog.size(), QSize(195, 116));
        EXPECT_FALSE(dialog.upperEdit->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.okButton->pos(), QPoint(12, 56));
        EXPECT_EQ(dialog.cancelButton->pos(), QPoint(100, 56));
        EXPECT_FALSE(acquisition().dispTimer.isActive());
        QTest::keyClicks(dialog.lowerEdit, typed);
        return int(QDialog::Accepted);
    };
    acquisition().dispTimer.start();
    typed = QStringLiteral("661.6");
    release(list(), Qt::Key_Equal, Qt::ShiftModifier); // Shift and "-" on a Japanese keyboard
    EXPECT_EQ(view().cursor, 1323);
    typed = QStringLiteral("661");
    action("CursJump1")->trigger();
    EXPECT_EQ(view().cursor, 661);
    EXPECT_EQ(dialogs, 2);
    // An energy the calibration cannot reach leaves the cursor alone.
    r.energyB = 0.0f;
    typed = QStringLiteral("5.5");
    action("CursJump1")->trigger();
    EXPECT_EQ(view().cursor, 661);
    EXPECT_TRUE(acquisition().dispTimer.isActive());
    EXPECT_EQ(refused, 0);
    // Letters and a second "." are refused with a beep; at most ten characters are taken.
    r.energyB = 0.5f;
    typed = QStringLiteral("1x0.0.0000000009");
    action("CursJump1")->trigger();
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(view().cursor, 20); // "10.0000000": 10 keV
}

TEST_F(PlotControlTest, SpaceTypesIntoTheCommentAndTogglesTheNaturalChannelWindowElsewhere) {
    auto* comment = widget<QLineEdit>("edtCmnt");
    comment->setFocus();
    comment->clear();
    QTest::keyClicks(comment, "Cs");
    QTest::keyClick(comment, Qt::Key_Space);
    QTest::keyClicks(comment, "137");
    EXPECT_EQ(comment->text(), QStringLiteral("Cs 137"));
    EXPECT_FALSE(plot().naturalChannelWindow() && plot().naturalChannelWindow()->isVisible());
    EXPECT_STREQ(data().setup.comment, "Cs 137");
    EXPECT_STREQ(data().status[kModuleSlot].comment, "Cs 137");
    EXPECT_EQ(comment->toolTip(), QStringLiteral("Cs 137"));

    list()->setFocus();
    view().cursor = 2;
    QTest::keyClick(list(), Qt::Key_Space);
    TFrmNaturalCh* natural = plot().naturalChannelWindow();
    ASSERT_TRUE(natural && natural->isVisible());
    EXPECT_EQ(natural->channelText(1), QStringLiteral("0"));
    EXPECT_EQ(natural->channelText(11), QStringLiteral("10"));
    // A mouse release in the plot updates it.
    pixelWindow(4096 - (paintBox()->width() - 3));
    QTest::mouseClick(paintBox(), Qt::LeftButton, {}, QPoint(paintBox()->width() - 6, 40));
    ASSERT_EQ(view().cursor, 4093);
    EXPECT_EQ(natural->channelText(1), QStringLiteral("4085"));
    EXPECT_EQ(natural->channelText(11), QStringLiteral("4095"));
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_FALSE(natural->isVisible());
}

TEST_F(PlotControlTest, HeldArrowKeyRedrawsPerKeyAndRestoresTheRefreshInterval) {
    data().setup.redrawInterval = 500;
    auto& timer = acquisition().dispTimer;
    timer.setInterval(800);
    timer.start();
    view().cursor = 100;
    press(list(), Qt::Key_Right);
    EXPECT_TRUE(plot().keyRepeat());
    EXPECT_FALSE(timer.isActive());
    for (int i = 0; i < 5; ++i) {
        // X11's auto-repeat: release and press pairs marked as repeats.
        release(list(), Qt::Key_Right, Qt::NoModifier, true);
        press(list(), Qt::Key_Right, Qt::NoModifier, true);
        EXPECT_EQ(plot().image(), qobject_cast<TPaintBox*>(paintBox())->image);
    }
    EXPECT_EQ(view().cursor, 106);
    EXPECT_FALSE(timer.isActive());
    release(list(), Qt::Key_Right);
    EXPECT_FALSE(plot().keyRepeat());
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 500);
    // Left stops at channel 0.
    view().cursor = 0;
    press(list(), Qt::Key_Left);
    release(list(), Qt::Key_Left);
    EXPECT_EQ(view().cursor, 0);
}

TEST_F(PlotControlTest, ScaleAndZoomKeysAndButtons) {
    const int width = view().width;
    view().cursor = 3000;
    release(list(), Qt::Key_F6);
    EXPECT_EQ(view().width, width / 2);
    EXPECT_EQ(view().start, 3000 - width / 4);
    widget<QPushButton>("Button19")->click();
    EXPECT_EQ(view().width, width);
    const int step = plot().renderer().fullScaleStep();
    release(list(), Qt::Key_PageDown);
    EXPECT_EQ(plot().renderer().fullScaleStep(), step + 1);
    EXPECT_EQ(view().fullScale, render::fullScaleCount(step + 1));
    press(list(), Qt::Key_Up);
    EXPECT_EQ(plot().renderer().fullScaleStep(), step);
    EXPECT_EQ(view().fullScale, render::fullScaleCount(step));
    EXPECT_EQ(data().setup.autoScale, 0);
    release(list(), Qt::Key_F8);
    EXPECT_EQ(view().linear, 0);
    EXPECT_EQ(plot().renderer().labels().scale, QStringLiteral("VFS : LOG"));
    widget<QPushButton>("Button2")->click();
    EXPECT_EQ(view().linear, 1);
    const int16_t roi = data().status[kModuleSlot].roiDisplay;
    press(list(), Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_NE(data().status[kModuleSlot].roiDisplay, roi);
    EXPECT_EQ(data().setup.roiDisplay, roi);
}

TEST_F(PlotControlTest, VerticalScrollingTogglesThePanelAndMovesTheOffset) {
    ASSERT_NE(data().setup.verticalScrollBar, '1');
    auto* panel = widget<QWidget>("pnlVScroll");
    const int plotWidth = paintBox()->width();
    action("VerticalScrollOnOff1")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(data().setup.verticalScrollBar, '1');
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(action("VerticalScrollOnOff1")->isChecked());
    // The right panel: 137 pixels with the scroll bar, 117 without; the plot gives the 20.
    EXPECT_EQ(widget<QWidget>("Panel6")->width(), 137);
    EXPECT_EQ(paintBox()->width(), plotWidth - 20);
    EXPECT_EQ(plot().image().size(), paintBox()->size());
    // Fit on 1000 counts gives 2000 (step 22); s = 400, M = 5.
    data().module.write([&](mca::McaStatus&, acq::Counts&) {
        data().spectra[kModuleSlot].fill(0);
        data().spectra[kModuleSlot][1500] = 1000;
    });
    plot().refreshPlot();
    plot().renderer().fitFullScale();
    plot().refreshPlot();
    auto* bar = widget<QScrollBar>("scrbarYScrol");
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), 5);
    EXPECT_EQ(bar->value(), 5);
    bar->setValue(3);
    EXPECT_EQ(view().verticalOffset, 800);
    EXPECT_EQ(data().status[kModuleSlot].autoScale, 0);
    EXPECT_EQ(plot().renderer().labels().scale, QStringLiteral("VFS: 2K (800-2.8K)"));
    action("VerticalScrollOnOff1")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(view().verticalOffset, 0);
    EXPECT_TRUE(waitUntil([&] { return paintBox()->width() == plotWidth; }, 2000));
    EXPECT_EQ(widget<QWidget>("Panel6")->width(), 117);
    EXPECT_EQ(plot().image().size(), paintBox()->size());
}

TEST_F(PlotWindowTest, SelectionKeepsOrResetsTheSlotWindowAndEnablesControls) {
    // WK with 4096 channels zoomed to 256, then the MCA slot: it keeps its own window.
    view().cursor = 1000;
    data().slotNames[kWorkSlot] = QStringLiteral("/data/cs137.dat");
    data().slotNames[kOverlapSlot] = QStringLiteral(" , Cs 137");
    widget<QRadioButton>("RadioButton1")->click();
    EXPECT_EQ(data().currentSlot, kWorkSlot);
    EXPECT_EQ(paintBox()->toolTip(), QStringLiteral("|/data/cs137.dat , Cs 137"));
    EXPECT_TRUE(action("DisplayMEM1")->isChecked());
    EXPECT_FALSE(action("DisplayMCA1")->isChecked());
    EXPECT_FALSE(widget<QPushButton>("Button15")->isEnabled());
    EXPECT_FALSE(action("OnLine1")->isEnabled());
    // A command run on the shown slot keeps the memory state's menus.
    prompt_.answers.push_back(platform::MessageResult::Cancel);
    action("MCAClear1")->trigger();
    EXPECT_FALSE(action("OnLine1")->isEnabled());
    EXPECT_FALSE(action("OffLine1")->isEnabled());
    for (int i = 0; i < 4; ++i) release(list(), Qt::Key_F6);
    EXPECT_EQ(view().width, 256);
    plot().view(kModuleSlot).start = 100;
    plot().view(kModuleSlot).width = 1024;
    action("DisplayMCA1")->trigger();
    EXPECT_EQ(data().currentSlot, kModuleSlot);
    EXPECT_TRUE(widget<QRadioButton>("RadioButton2")->isChecked());
    EXPECT_EQ(view().start, 100);
    EXPECT_EQ(view().width, 1024);
    EXPECT_TRUE(action("OnLine1")->isEnabled());
    EXPECT_EQ(data().display.view(kModuleSlot).width, 1024);
    // From a 4096-channel window to a 1024-channel slot: the slot shows all 1024 channels.
    plot().view(kModuleSlot).start = 0;
    plot().view(kModuleSlot).width = 4096;
    data().status[kCalcSlot].phaMemorySize = 1024;
    plot().view(kCalcSlot).start = 300;
    plot().view(kCalcSlot).width = 128;
    widget<QRadioButton>("RadioButton6")->click();
    EXPECT_EQ(view().start, 0);
    EXPECT_EQ(view().width, 1024);
    EXPECT_EQ(view().cursor, 512);
    EXPECT_EQ(data().status[kCalcSlot].mcaNumber, kCalcSlot);
    EXPECT_EQ(widget<QLabel>("EndChnLbl")->text(), QStringLiteral("1023"));
}

TEST_F(PlotWindowTest, CopyToMemThenMemoryOverlapDrawsTheSameSpectrumInTheOverlapColour) {
    data().module.write([&](mca::McaStatus&, acq::Counts&) {
        for (int ch = 0; ch < 4096; ++ch) data().spectra[kModuleSlot][std::size_t(ch)] = 25;
    });
    action("MCAtoMEM1")->trigger();
    EXPECT_EQ(data().currentSlot, kMemSlot);
    EXPECT_TRUE(widget<QRadioButton>("RadioButton7")->isChecked());
    EXPECT_EQ(data().spectra[kMemSlot][10], 25);
    EXPECT_EQ(view().width, 4096);
    EXPECT_EQ(view().cursor, 2048);
    EXPECT_EQ(data().slotNames[kMemSlot], data().slotNames[kModuleSlot]);

    action("MEM2")->trigger(); // the pop-up twin
    EXPECT_TRUE(plot().overlapShown());
    EXPECT_TRUE(action("MEM1")->isChecked());
    EXPECT_TRUE(action("MEM2")->isChecked());
    EXPECT_EQ(data().spectra[kOverlapSlot][10], 25);
    // Drawn on top with the current scale: one trace in the overlap colour (MEM overlap role).
    const int h = plot().image().height();
    const int y = h - 25 * h / view().fullScale - 1 + 1;
    EXPECT_EQ(plot().image().pixel(100, y), 0xff00ffffu);
    action("MCA2")->trigger();
    EXPECT_FALSE(action("MEM1")->isChecked());
    EXPECT_TRUE(action("MCA2")->isChecked() && action("MCA4")->isChecked());
    action("MCA4")->trigger();
    EXPECT_FALSE(plot().overlapShown());
    EXPECT_FALSE(action("MCA2")->isChecked());
    // A file that cannot be opened changes nothing.
    prompt_.fileAnswers = {QStringLiteral("/nonexistent/x.dat")};
    action("ReadFile2")->trigger();
    EXPECT_FALSE(plot().overlapShown());
    EXPECT_FALSE(action("ReadFile4")->isChecked());
    EXPECT_EQ(prompt_.messages.size(), 1u);
}

TEST_F(PlotControlTest, ColourDialogStoresGrayAsIndexSixteen) {
    plot().execDialog = [](QDialog& dialog) {
        auto& colours = static_cast<TChngVColDlg&>(dialog);
        colours.selectRole(1); // MCA background
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Swatch14")),
                          Qt::LeftButton);
        colours.selectRole(5);   // MEM spectrum
        colours.chooseSwatch(9); // maroon
        return int(QDialog::Accepted);
    };
    action("ColorSet1")->trigger();
    EXPECT_EQ(data().setup.colours[1], 16);
    EXPECT_EQ(data().status[kModuleSlot].colours[1], 16);
    EXPECT_EQ(data().setup.colours[5], 9);
    for (int slot : {kWorkSlot, kCalcSlot, kMemSlot})
        EXPECT_EQ(data().status[std::size_t(slot)].colours[5], 9) << slot;
    EXPECT_EQ(plot().image().pixel(plot().image().width() / 2, 3), 0xff808080u);
    // The window takes the background colour; the panels of its controls keep theirs.
    EXPECT_EQ(window().palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    for (const char* name : {"Panel2", "Panel6", "GroupBox4", "Label6"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(widget<QWidget>(name)->palette().color(QPalette::Window),
                  QApplication::palette().color(QPalette::Window));
    }
    // Cancel changes nothing.
    plot().execDialog = [](QDialog& dialog) {
        static_cast<TChngVColDlg&>(dialog).setDefaults();
        return int(QDialog::Rejected);
    };
    action("ColorSet1")->trigger();
    EXPECT_EQ(data().setup.colours[1], 16);
}

// --- the file, ROI and clipboard commands in the window --------------------------------------

TEST_F(PlotWindowTest, InsertAndRightButtonSetRoiEndsAndTheNetAndGrossLabelsFollow) {
    data().module.write([&](mca::McaStatus&, acq::Counts&) {
        data().spectra[kModuleSlot].fill(0);
        data().spectra[kModuleSlot][105] = 100;
    });
    ASSERT_EQ(data().setup.rightButton, '0');
    ASSERT_TRUE(widget<QWidget>("DispLchEdit")->isEnabled());
    plot().moveCursor(100);
    release(list(), Qt::Key_Insert); // first end: the ROI start waits for its other end
    EXPECT_EQ(data().status[kModuleSlot].roiLower[1], 100);
    EXPECT_TRUE(form_->files().roi.startPending());
    plot().moveCursor(110);
    QTest::mouseClick(paintBox(), Qt::RightButton, {}, QPoint(60, 60));
    const mca::McaStatus& r = data().status[kModuleSlot];
    EXPECT_EQ(r.roiLower[1], 100);
    EXPECT_EQ(r.roiUpper[1], 110);
    EXPECT_EQ(data().setup.roiUpper[1], 110);
    EXPECT_FALSE(form_->files().roi.startPending());
    EXPECT_EQ(form_->files().roi.roiToSet(), 2);
    EXPECT_EQ(widget<QLineEdit>("DispLchEdit")->text(), QStringLiteral("100"));
    EXPECT_EQ(widget<QLineEdit>("DispRchEdit")->text(), QStringLiteral("110"));
    EXPECT_EQ(widget<QLabel>("NETLbl")->text(), QStringLiteral("100"));
    EXPECT_EQ(widget<QLabel>("GRSLbl")->text(), QStringLiteral("100"));
    // Every refresh recounts the selected ROI.
    data().module.write(
        [&](mca::McaStatus&, acq::Counts&) { data().spectra[kModuleSlot][106] = 50; });
    plot().refreshPlot();
    EXPECT_EQ(widget<QLabel>("GRSLbl")->text(), QStringLiteral("150"));

    // A cursor move into another ROI selects it.
    data().status[kModuleSlot].roiLower[5] = 300;
    data().status[kModuleSlot].roiUpper[5] = 320;
    typeChar(list(), '>'); // 118: still ROI 1
    plot().moveCursor(310);
    EXPECT_EQ(data().status[kModuleSlot].selectedRoi, 5);
    EXPECT_EQ(widget<QComboBox>("ComboBox1")->currentText(), QStringLiteral("5"));
    EXPECT_EQ(widget<QLineEdit>("DispLchEdit")->text(), QStringLiteral("300"));

    // Delete in ROI mode: the clear dialog; Cancel keeps them, "all" clears them.
    int dialogs = 0;
    bool all = false;
    form_->execDialog = [&](QDialog& dialog) {
        ++dialogs;
        auto* clear = dynamic_cast<ui::TClearRoiDlg*>(&dialog);
        if (!clear || !all) return int(QDialog::Rejected);
        clear->allButton->setChecked(true);
        return int(QDialog::Accepted);
    };
    release(list(), Qt::Key_Delete);
    EXPECT_EQ(data().status[kModuleSlot].roiUpper[1], 110);
    all = true;
    release(list(), Qt::Key_Delete);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(data().status[kModuleSlot].roiUpper[1], 0);
    EXPECT_EQ(data().status[kModuleSlot].roiUpper[5], 0);
    EXPECT_EQ(widget<QLabel>("NETLbl")->text(), QStringLiteral("0"));
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(PlotWindowTest, MenuItemsOfEachCommandFamilyReachTheirCommands) {
    const QString folder = QString::fromStdString(dir_.path().string());
    data().module.write([&](mca::McaStatus&, acq::Counts&) {
        for (int ch = 0; ch < 4096; ++ch) data().spectra[kModuleSlot][std::size_t(ch)] = ch % 7;
    });
    QStringList shown;
    form_->execDialog = [&](QDialog& dialog) {
        if (dynamic_cast<ui::TSetCmntDlg*>(&dialog)) shown << QStringLiteral("comment");
        if (dynamic_cast<ui::TfrmOutPDlg*>(&dialog)) shown << QStringLiteral("output");
        if (dynamic_cast<TOKBottomDlg6*>(&dialog)) shown << QStringLiteral("unit");
        if (auto* unit = dynamic_cast<TOKBottomDlg6*>(&dialog)) unit->edit()->setText("MeV");
        return int(QDialog::Accepted);
    };

    // Binary write with the comment dialog, then the image side-file switch.
    prompt_.fileAnswers = {folder + "/spec"};
    action("BinaryWrite1")->trigger();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("comment"));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("spec.dat")));
    const bool sideFile = action("ImageWrite1")->isChecked();
    action("ImageWrite1")->trigger();
    EXPECT_EQ(action("ImageWrite1")->isChecked(), !sideFile);

    // Binary read into WK: the WK button is checked and the plot shows slot 0.
    prompt_.fileAnswers = {folder + "/spec.dat"};
    action("BinaryRead1")->trigger();
    EXPECT_EQ(data().currentSlot, kWorkSlot);
    EXPECT_TRUE(widget<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(data().spectra[kWorkSlot][13], 13 % 7);

    // ASCII write with its output parameters.
    prompt_.fileAnswers = {folder + "/spec.txt"};
    action("ASCIIWrite1")->trigger();
    EXPECT_EQ(shown.last(), QStringLiteral("output"));
    ASSERT_TRUE(std::filesystem::exists(dir_.file("spec.asc")));
    EXPECT_GT(std::filesystem::file_size(dir_.file("spec.asc")), 4096u);

    // ROI file and ROI display.
    prompt_.fileAnswers = {folder + "/set"};
    action("ROIWrite1")->trigger();
    ASSERT_TRUE(std::filesystem::exists(dir_.file("set.roi")));
    EXPECT_EQ(std::filesystem::file_size(dir_.file("set.roi")), 600u);
    const int16_t roiDisplay = data().status[kWorkSlot].roiDisplay;
    action("ROIONOFF1")->trigger();
    EXPECT_NE(data().status[kWorkSlot].roiDisplay, roiDisplay);

    // Copy the data file through the clipboard and paste it into MEM.
    action("CopyDataFile1")->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Nubo:CmuClip McaFile="));
    data().spectra[kMemSlot].fill(0);
    action("PasteDataFile1")->trigger();
    EXPECT_EQ(data().spectra[kMemSlot][13], 13 % 7);

    // The overlap file source reads through the same spectrum file command.
    prompt_.fileAnswers = {folder + "/spec.dat"};
    action("ReadFile2")->trigger();
    EXPECT_TRUE(plot().overlapShown());
    EXPECT_TRUE(action("ReadFile4")->isChecked());
    EXPECT_EQ(data().spectra[kOverlapSlot][13], 13 % 7);

    // The unit dialog from the menu and from a right click on the unit label.
    action("Unit1")->trigger();
    EXPECT_EQ(shown.last(), QStringLiteral("unit"));
    EXPECT_EQ(mca::fieldText(data().setup.unit), "MeV");
    EXPECT_EQ(mca::fieldText(data().status[std::size_t(data().currentSlot)].unit), "MeV");
    EXPECT_EQ(widget<QLabel>("KEV")->text(), QStringLiteral("MeV"));
    mca::setFieldText(data().setup.unit, "keV");
    const std::size_t before = std::size_t(shown.size());
    QTest::mouseClick(widget<QLabel>("KEV"), Qt::RightButton);
    EXPECT_EQ(std::size_t(shown.size()), before + 1);
    EXPECT_EQ(mca::fieldText(data().setup.unit), "MeV");
    EXPECT_TRUE(prompt_.messages.empty());
}

// Shift and the "-" key open the cursor jump by the physical key, whatever character the layout
// gives; a key without a scan code (synthesised) is matched by its characters.
TEST_F(PlotControlTest, CursorJumpKeyIsThePhysicalMinusKey) {
    int dialogs = 0;
    plot().execDialog = [&](QDialog&) {
        ++dialogs;
        return int(QDialog::Rejected);
    };
    const struct {
        const char* name;
        Qt::Key key;
        quint32 scanCode;
        bool jumps;
    } cases[] = {
        {"Japanese layout", Qt::Key_Equal, 20, true},
        {"US layout", Qt::Key_Underscore, 20, true},
        {"German Shift+0", Qt::Key_Equal, 19, false},
        {"German Shift+sharp s", Qt::Key_Question, 20, true},
        {"synthesised", Qt::Key_Equal, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = 0;
        QKeyEvent e(QEvent::KeyRelease, c.key, Qt::ShiftModifier, c.scanCode, 0, 0);
        QApplication::sendEvent(list(), &e);
        EXPECT_EQ(dialogs, c.jumps ? 1 : 0);
    }
}

// The comment box takes what the record holds: 63 bytes of code page 932.
TEST_F(PlotControlTest, CommentBoxStopsAtSixtyThreeBytes) {
    auto* comment = widget<QLineEdit>("edtCmnt");
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {QString(70, u'a'), QString(63, u'a')},
        {QString(40, QChar(0x8F03)), QString(31, QChar(0x8F03))},
        {QString(61, u'a') + QString(2, QChar(0x8F03)), QString(61, u'a') + QChar(0x8F03)},
    };
    for (const auto& c : cases) {
        comment->clear();
        comment->setFocus();
        for (const QChar ch : c.typed) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(comment, &press);
        }
        EXPECT_EQ(comment->text(), c.kept);
    }
}

// A spectrum file's window is reset to its PHA memory size, also for MCS data: the cursor stays
// inside the slot that is drawn.
TEST_F(PlotControlTest, WindowResetToThePhaSizeOfMcsDataKeepsTheCursorInTheSlot) {
    const struct {
        int mode, pha, mcs, width, cursor;
    } cases[] = {{mca::kModeMcs, 4096, 256, 256, 128},
                 {mca::kModeMcs, 1024, 64, 64, 32},
                 {mca::kModePha, 2048, 256, 2048, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mcs);
        mca::McaStatus& r = data().status[kWorkSlot];
        r.mode = int16_t(c.mode);
        r.phaMemorySize = int16_t(c.pha);
        r.mcsMemorySize = int16_t(c.mcs);
        data().currentSlot = kWorkSlot;
        plot().resetView(kWorkSlot, c.pha); // as a binary read does
        plot().refreshPlot();
        EXPECT_EQ(view().width, c.width);
        EXPECT_EQ(view().cursor, c.cursor);
    }
}

// The small list box inside the PT panel takes the focus without hiding the preset indicator.
TEST_F(PlotControlTest, PresetIndicatorStaysOnTopOfTheListBoxAndTheRoiListHasItsHint) {
    auto* info = widget<QWidget>("GroupBox4");
    auto* panel = widget<QWidget>("Panel3");
    ASSERT_TRUE(info && panel);
    for (const QPoint p : {list()->geometry().center(), list()->geometry().topLeft(),
                           list()->geometry().bottomRight()}) {
        QWidget* top = info->childAt(p);
        ASSERT_TRUE(top);
        EXPECT_TRUE(top == panel || panel->isAncestorOf(top)) << top->objectName().toStdString();
    }
    EXPECT_TRUE(list()->hasFocus());
    // The ROI number list has its built-in hint.
    EXPECT_EQ(widget<QComboBox>("ComboBox1")->toolTip(), QStringLiteral("ﾛｲ番号選択"));
    EXPECT_EQ(widget<QComboBox>("ComboBox1")->statusTip(), QStringLiteral("ﾛｲ番号選択"));
}

// The window thread's changes to the module slot's display flags survive a refresh that could
// not take a new copy of the module slot (a poll held the lock).
TEST_F(PlotControlTest, DisplayFlagsChangedWhileAPollHoldsTheLockAreKept) {
    using Field = int16_t mca::McaStatus::*;
    const std::pair<const char*, Field> flags[] = {{"roiDisplay", &mca::McaStatus::roiDisplay},
                                                   {"frameDisplay", &mca::McaStatus::frameDisplay},
                                                   {"autoScale", &mca::McaStatus::autoScale}};
    for (const auto& [name, field] : flags) {
        SCOPED_TRACE(name);
        mca::McaStatus& r = data().status[kModuleSlot];
        r.*field = 1;
        plot().refreshPlot();
        std::promise<void> locked, release;
        std::thread poll([&] {
            data().module.poll([&](mca::McaStatus&, acq::Counts&) {
                locked.set_value();
                release.get_future().wait();
                return false;
            });
        });
        locked.get_future().wait();
        r.*field = 0; // as the ROI, frame and scale commands change them
        plot().refreshPlot();
        release.set_value();
        poll.join();
        EXPECT_EQ(r.*field, 0);
        plot().refreshPlot();
        EXPECT_EQ(r.*field, 0);
    }
}

// Automatic full scale raises the step once per refresh; the next refresh draws with it.
TEST_F(PlotControlTest, AutomaticFullScaleRaisesOneStepPerRefresh) {
    data().module.write([&](mca::McaStatus&, acq::Counts&) {
        data().spectra[kModuleSlot].fill(0);
        data().spectra[kModuleSlot][100] = 100000; // step 27 (100k) is needed
    });
    data().setup.autoScale = 1;
    const int first = plot().renderer().fullScaleStep();
    for (int n = 1; n <= 3; ++n) {
        plot().refreshPlot();
        EXPECT_EQ(plot().renderer().fullScaleStep(), first + n);
        EXPECT_EQ(view().fullScale, render::fullScaleCount(first + n));
    }
}

// Remote command 5's image side file is the module slot's plot drawn from the record and counts
// the command hands over, whichever slot is shown: drawn from the display model without the
// plot, it looks as the shown plot of the module slot does.
TEST_F(PlotWindowTest, RemoteImageSideFileIsTheModulePlotOfTheHandedOverData) {
    auto readFile = [](const std::string& path) {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    std::vector<int32_t> counts(4096, 0);
    counts[1000] = 40;
    data().module.write([&](mca::McaStatus&, acq::Counts&) {
        std::copy(counts.begin(), counts.end(), data().spectra[kModuleSlot].begin());
    });
    plot().refreshPlot();
    const mca::McaStatus record = data().status[kModuleSlot];
    const std::string shown = dir_.file("shown.bmp");
    ASSERT_TRUE(files::writeImageSideFile(plot().image(), QString::fromStdString(shown)));
    const QByteArray moduleImage = readFile(shown);
    ASSERT_FALSE(moduleImage.isEmpty());

    // WK shows another spectrum: the file is still the module slot's plot.
    data().spectra[kWorkSlot].fill(7);
    widget<QRadioButton>("RadioButton1")->click();
    ASSERT_EQ(data().currentSlot, kWorkSlot);
    const std::string remote = dir_.file("mca01.bmp");
    ASSERT_TRUE(remote::writeModuleImage(data(), remote, {record, counts}));
    EXPECT_EQ(readFile(remote), moduleImage);

    // Counts handed over that differ from the slot's: the file shows them.
    counts[2000] = 45;
    ASSERT_TRUE(remote::writeModuleImage(data(), remote, {record, counts}));
    EXPECT_NE(readFile(remote), moduleImage);
    EXPECT_EQ(data().currentSlot, kWorkSlot); // the shown plot stays
}

// A dropped spectrum is selected as a click on WK selects it: check marks, enabled states and
// the plot hint follow.
TEST_F(PlotWindowTest, DropSelectsTheWorkSlotAsAClickDoes) {
    mca::McaStatus r = data().setup;
    r.phaMemorySize = 1024;
    mca::setFieldText(r.comment, "dropped");
    const auto head = mca::encodeStatus(r);
    QByteArray bytes(reinterpret_cast<const char*>(head.data()), qsizetype(head.size()));
    bytes.append(QByteArray(4 * 1024, '\1'));
    const QString path = QString::fromStdString(dir_.file("drop.dat"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    ASSERT_EQ(data().currentSlot, kModuleSlot);
    ASSERT_TRUE(action("OnLine1")->isEnabled());
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window(), &drop);
    delete mime;
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_EQ(data().currentSlot, kWorkSlot);
    EXPECT_TRUE(widget<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(widget<QLineEdit>("edtCmnt")->text(), QStringLiteral("dropped"));
    EXPECT_TRUE(action("DisplayMEM1")->isChecked());
    EXPECT_FALSE(action("DisplayMCA1")->isChecked());
    for (const char* name : {"OnLine1", "USBDevice1", "SetupMCA1", "SetupADC1", "MCAClearQuick1"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(action(name)->isEnabled());
    }
    EXPECT_FALSE(widget<QPushButton>("Button15")->isEnabled());
    EXPECT_TRUE(paintBox()->toolTip().contains(QStringLiteral("drop.dat")));
}

TEST(UnitDialog, TakesExactlyThreeLetters) {
    app();
    TOKBottomDlg6 dialog(QString(), QString(), QStringLiteral("keV"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("表示工学単位設定"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"));
    const std::pair<const char*, bool> cases[] = {
        {"MeV", true}, {"keV", true}, {"Me", false}, {"M1V", false}, {"", false}};
    for (const auto& [text, accepted] : cases) {
        dialog.edit()->clear();
        QTest::keyClicks(dialog.edit(), QString::fromLatin1(text));
        EXPECT_EQ(ok->isEnabled(), accepted) << text;
        EXPECT_EQ(dialog.edit()->hasAcceptableInput(), accepted) << text;
    }
}

} // namespace
