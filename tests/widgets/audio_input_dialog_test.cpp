// SPDX-License-Identifier: Apache-2.0
// "Sound-card input" on a sound-card module captured through ALSA's file plugin (no sound card:
// the plugin reads the samples from a raw file the test writes), and the setup dialog's button
// that leads to it, offered only for such a module.
#include "widgets/audio_input_dialog.h"

#include "support/qt_app.h"
#include "support/wave_input.h"
#include "tessmux/tessmux.h"
#include "tessmux/tessmux_audio.h"
#include "ui/setup/setup_dialogs.h"
#include "wavegen.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;

// `seconds` of 16-bit samples: a baseline with noise and, after half a second, pulses (fast
// rise, 20-sample decay) of the given heights in turn, 300..700 samples apart.
void write_wave(const std::string& path, std::vector<double> heights, double seconds) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 3.0);
    std::uniform_int_distribution<int> gap(300, 700);
    std::vector<double> x(size_t(seconds * kRate));
    for (auto& v : x) v = 800 + noise(rng);
    size_t i = 0;
    for (size_t t = kRate / 2; t + 300 < x.size(); t += size_t(gap(rng))) {
        const double h = heights[i++ % heights.size()] * 32768;
        for (size_t k = 0; k < 300; ++k) {
            const double s = double(k) + 0.5;
            x[t + k] += h * (1 - std::exp(-s / 1.5)) * std::exp(-s / 20.0) / 0.762;
        }
    }
    std::ofstream f(path, std::ios::binary);
    for (double v : x) {
        const int16_t s = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
        f.write(reinterpret_cast<const char*>(&s), 2); // little-endian machine
    }
}

class SoundCardDialog : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::widgetApp();
        char tmpl[] = "/tmp/tessmux-dialog-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TESSMUX_STATE_DIR", (dir_ + "/state").c_str(), 1);
        setenv("TESSMUXD", TESSMUXD, 1);
        unsetenv("TESSMUX_TIME_SCALE");
        std::ofstream(dir_ + "/asound.conf")
            << "pcm.tessmux_test {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n"
            << " infile \"" << dir_ << "/wave.raw\"\n format \"raw\"\n}\n";
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + dir_ + "/asound.conf").c_str(),
               1);
        std::ofstream(dir_ + "/tessmux.conf")
            << "[module A1]\nbackend = audio\ndevice = tessmux_test\nthreshold = 1.5\n"
            << "[module 5A1]\nbackend = sim\ntime_scale = 0\n";
        setenv("TESSMUX_CONFIG", (dir_ + "/tessmux.conf").c_str(), 1);
        write_wave(dir_ + "/wave.raw", {0.2, 0.5}, 30);
    }
    void TearDown() override {
        for (int16_t h : opened_) Mca_Close_Dll(h);
        std::filesystem::remove_all(dir_);
        unsetenv("ALSA_CONFIG_PATH");
    }
    int16_t open(const char* serial) {
        const int16_t h = Mca_Open_Dll(serial);
        if (h >= 0) opened_.push_back(h);
        return h;
    }
    // Lets the dialog refresh itself until `done` or the time is up.
    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string dir_;
    std::vector<int16_t> opened_;
};

// The dialog shows the pulses of the running module (drawn in the scope), its settings in the
// edits and the counters; Apply sends the edited settings to the module.
TEST_F(SoundCardDialog, ShowsThePulsesOfARunningModuleAndAppliesItsSettings) {
    const int16_t h = open("A1");
    ASSERT_GE(h, 0);
    widgets::AudioInputDialog dialog([h] { return h; }, QStringLiteral("A1"));
    dialog.resize(900, 420);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.scope()->hasPulses(); }));
    EXPECT_DOUBLE_EQ(dialog.thresholdBox()->value(), 1.5);
    EXPECT_DOUBLE_EQ(dialog.gainBox()->value(), 1.0);
    EXPECT_EQ(dialog.polarityBox()->currentIndex(), 0);
    EXPECT_EQ(dialog.findChild<QLabel*>("DeviceLabel")->text(), QStringLiteral("tessmux_test"));
    EXPECT_TRUE(dialog.findChild<QLabel*>("CountersLabel")->text().contains("Pulses accepted"));
    EXPECT_FALSE(dialog.findChild<QLabel*>("MessageLabel")->text().contains("seen as one"));
    EXPECT_TRUE(dialog.findChild<QPushButton*>("ApplyBtn")->isEnabled());

    // The pulses are drawn: pixels of the accepted pulses' colour in the scope.
    const QImage image = dialog.scope()->grab().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > c.red() + 60 && c.blue() > c.green() + 30) ++blue;
        }
    EXPECT_GT(blue, 100);

    dialog.gainBox()->setValue(2.0);
    dialog.thresholdBox()->setValue(3.0);
    dialog.polarityBox()->setCurrentIndex(1);
    ASSERT_TRUE(dialog.apply());
    TessmuxAudioView v{};
    ASSERT_EQ(Tessmux_Audio_View(h, &v), 0);
    EXPECT_DOUBLE_EQ(v.gain, 2.0);
    EXPECT_DOUBLE_EQ(v.threshold, 3.0);
    EXPECT_EQ(v.negative, 1);
    // Kept in the module's device file entry, so the module opened again runs with them.
    std::ifstream f(dir_ + "/tessmux.conf");
    const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("threshold = 3\npolarity = negative\ngain = 2\nshape_tolerance = 0.15\n"
                        "[module 5A1]"),
              std::string::npos)
        << file;
    EXPECT_EQ(dialog.findChild<QLabel*>("MessageLabel")->text(), QString());
}

// Pulses at random, at 48 kHz and 5000 counts/s: the dialog says how many of the accepted pulses
// are two pulses seen as one, and warns, as a tenth of them are. (The regular pulses above give
// no warning.)
TEST_F(SoundCardDialog, WarnsWhenManyPulsesAreSeenAsOne) {
    testutil::writeRaw(dir_ + "/wave.raw",
                       tessmux::wavegen::generate(testutil::cs137Wave(5000, 8, kRate, 2)).samples,
                       16);
    const int16_t h = open("A1");
    ASSERT_GE(h, 0);
    widgets::AudioInputDialog dialog([h] { return h; }, QStringLiteral("A1"));
    dialog.show();
    auto* message = dialog.findChild<QLabel*>("MessageLabel");
    ASSERT_TRUE(waitFor([&] { return message->text().contains("seen as one"); }))
        << message->text().toStdString();
    EXPECT_TRUE(dialog.findChild<QLabel*>("CountersLabel")->text().contains("Seen as one: "));
}

// A module that is not a sound card: the setup dialog offers no sound-card input, and the dialog
// (opened anyway) says so and applies nothing. A sound card's setup dialog offers it.
TEST_F(SoundCardDialog, OnlyASoundCardModuleIsOfferedTheDialog) {
    const int16_t sim = open("5A1");
    ASSERT_GE(sim, 0);
    spektola::TComData data;
    data.resetToDefaults();
    data.copySetupToSlots();
    const auto language = spektola::fallbackLanguageTexts(spektola::LanguageTexts::Status::Loaded);
    {
        spektola::setup::TOKRightDlg2 setup(data, 1, language);
        setup.offerSoundCardInput([sim] { return sim; });
        EXPECT_FALSE(setup.soundCardButton->isVisibleTo(&setup));
        setup.offerSoundCardInput([] { return int16_t(-1); }); // closed
        EXPECT_FALSE(setup.soundCardButton->isVisibleTo(&setup));
    }
    widgets::AudioInputDialog dialog([sim] { return sim; }, QStringLiteral("5A1"));
    EXPECT_FALSE(dialog.refresh());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("ApplyBtn")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel*>("MessageLabel")->text(),
              QStringLiteral("This module is not a sound card."));
    EXPECT_FALSE(dialog.apply());

    const int16_t h = open("A1");
    ASSERT_GE(h, 0);
    spektola::setup::TOKRightDlg2 setup(data, 1, language);
    setup.offerSoundCardInput([h] { return h; });
    EXPECT_TRUE(setup.soundCardButton->isVisibleTo(&setup));
}

} // namespace
