// SPDX-License-Identifier: Apache-2.0
// A sound-card module's pulse settings written into its device file entry: the keys replaced
// where they are (their comments kept), added at the end of the entry where they are not, every
// other line and entry untouched; entries that are not there or not a sound card refused.
#include "acq/sound_card_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const acq::SoundCardSettings kSet{true, 2.5, 1.25, 0.2};

struct EntryCase {
    const char* name;
    const char* text;
    const char* serial;
    const char* expected; // nullptr: refused
};

const EntryCase kCases[] = {
    {"KeysReplacedInPlaceWithTheirComments",
     "# lab\n[module A1]\nbackend = audio\ndevice = hw:1,0\nThreshold = 0  # from the noise\n"
     "gain=1\npolarity = positive\nshape_tolerance = 0.15\n",
     "a1",
     "# lab\n[module A1]\nbackend = audio\ndevice = hw:1,0\nthreshold = 2.5  # from the noise\n"
     "gain = 1.25\npolarity = negative\nshape_tolerance = 0.2\n"},
    {"MissingKeysAddedAtTheEndOfTheEntryBeforeTheNext",
     "[module A1]\nbackend = audio\ndevice = hw:1,0\n\n[module *]\nsource = Cs-137\n", "A1",
     "[module A1]\nbackend = audio\ndevice = hw:1,0\npolarity = negative\nthreshold = 2.5\n"
     "gain = 1.25\nshape_tolerance = 0.2\n\n[module *]\nsource = Cs-137\n"},
    {"TheLastEntryWithoutAFinalNewline",
     "[module 1]\nrate = 2000\n[module 00A1]\nbackend = audio\ndevice = default", " 00a1 ",
     "[module 1]\nrate = 2000\n[module 00A1]\nbackend = audio\ndevice = default\n"
     "polarity = negative\nthreshold = 2.5\ngain = 1.25\nshape_tolerance = 0.2\n"},
    {"NoSuchEntry", "[module A2]\nbackend = audio\ndevice = default\n", "A1", nullptr},
    {"NotASoundCard", "[module A1]\nbackend = serial\ndevice = /dev/ttyACM0\n", "A1", nullptr},
    {"ASimulatedModule", "[module A1]\nrate = 2000\n", "A1", nullptr},
    {"TheWildcardEntryIsNotTheModule", "[module *]\nbackend = audio\ndevice = default\n", "A1",
     nullptr},
    {"NotASerial", "[module A1]\nbackend = audio\ndevice = default\n", "G1", nullptr},
    {"AFileWithAnErrorElsewhere",
     "[module A1]\nbackend = audio\ndevice = default\n[module B1]\nrate = fast\n", "A1", nullptr},
};

class SoundCardEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SoundCardEntry, WritesTheSettingsIntoTheEntryOrSaysWhy) {
    const EntryCase& c = GetParam();
    std::string error;
    const auto out = acq::withSoundCardSettings(c.text, c.serial, kSet, error);
    if (c.expected) {
        ASSERT_TRUE(out) << error;
        EXPECT_EQ(*out, c.expected);
        // Applying the same settings again changes nothing.
        const auto again = acq::withSoundCardSettings(*out, c.serial, kSet, error);
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(*again, *out);
    } else {
        EXPECT_FALSE(out) << *out;
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SoundCardEntry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Values outside the device file's ranges are not written (the file would not be read again).
TEST(SoundCardEntryValues, OutOfRangeSettingsAreRefused) {
    const char* text = "[module A1]\nbackend = audio\ndevice = default\n";
    std::string error;
    for (const acq::SoundCardSettings& s :
         {acq::SoundCardSettings{false, 60, 1, 0.15}, acq::SoundCardSettings{false, 1, 0, 0.15},
          acq::SoundCardSettings{false, 1, 1, 2}}) {
        error.clear();
        EXPECT_FALSE(acq::withSoundCardSettings(text, "A1", s, error));
        EXPECT_NE(error.find("would not be valid"), std::string::npos) << error;
    }
}

} // namespace
