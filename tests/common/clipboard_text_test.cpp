// SPDX-License-Identifier: Apache-2.0
#include "common/clipboard_text.h"

#include <gtest/gtest.h>

using namespace mca;

TEST(ClipboardText, DataFileTextRoundTrip) {
    EXPECT_EQ(clipDataFileText("/home/op/cliptemp.dat"),
              "Nubo:CmuClip McaFile=/home/op/cliptemp.dat(MCA #01)");
    EXPECT_EQ(parseClipDataFileText(clipDataFileText("/home/op/cliptemp.dat")),
              "/home/op/cliptemp.dat");
    EXPECT_EQ(parseClipDataFileText("Nubo:CmuClip McaFile=/x.dat"), "/x.dat");
    EXPECT_FALSE(parseClipDataFileText("Nubo:CmuClip McaFile /x.dat").has_value());
    EXPECT_FALSE(parseClipDataFileText("nubo:cmuclip mcafile=/x.dat").has_value());
    EXPECT_FALSE(parseClipDataFileText("hello").has_value());
    EXPECT_TRUE(clipPathCanTravel("/home/op/cliptemp.dat"));
    EXPECT_FALSE(clipPathCanTravel("/home/op (2)/cliptemp.dat"));
    EXPECT_EQ(remoteStatusText(1), "Nubo:MCA STATUS=1");
}

TEST(ClipboardText, RemotePresetTexts) {
    struct Case {
        const char* text;
        int applied;
        int16_t mode, phaSize;
        uint32_t preset;
        int16_t phaUnit, stopMode, mcsSize;
        uint32_t sweeps;
        int16_t mcsUnit, dwell;
        char mcsMode;
    } cases[] = {
        // Defaults: PHA 4096, preset 1000, unit 6, live; MCS 4096, 100 sweeps, unit 6, dwell 100.
        {"Nubo:MCA Control=1,2048,600,4,0", 1, 1, 2048, 600, 4, 0, 4096, 100, 6, 100, '0'},
        {"Nubo:MCA Control=1,1024", 1, 1, 1024, 1000, 6, 1, 4096, 100, 6, 100, '0'},
        {"Nubo:MCA Control=1,1024,5,6,1,9,9,9", 1, 1, 1024, 5, 6, 1, 4096, 100, 6, 100, '0'},
        {"Nubo:MCA Control=2,256;50;3;10;1", 2, 2, 4096, 1000, 6, 1, 256, 50, 3, 10, '1'},
        {"Nubo:MCA Control=2,512,7,4,20,x", 2, 2, 4096, 1000, 6, 1, 512, 7, 4, 20, '0'},
        {"Nubo:MCA Control=1,abc,600", 1, 1, 4096, 1000, 6, 1, 4096, 100, 6, 100, '0'},
        {"Nubo:MCA Control=1,8192,2000000000,6,0", 1, 1, 8192, 2000000000, 6, 0, 4096, 100, 6, 100,
         '0'},
        {"Nubo:MCA Control=2,64,0,0,32767,1", 2, 2, 4096, 1000, 6, 1, 64, 0, 0, 32767, '1'},
        {"Nubo:MCA Control=3,1,2", 0, 1, 4096, 1000, 6, 1, 4096, 100, 6, 100, '0'},
        {"Nubo:MCA Status=1,1024", 0, 1, 4096, 1000, 6, 1, 4096, 100, 6, 100, '0'},
        {"", 0, 1, 4096, 1000, 6, 1, 4096, 100, 6, 100, '0'},
    };
    for (const auto& c : cases) {
        McaStatus r = defaultStatus();
        EXPECT_EQ(applyRemotePresetText(c.text, r), c.applied) << c.text;
        if (c.applied == 0) {
            EXPECT_EQ(encodeStatus(r), encodeStatus(defaultStatus())) << c.text;
        }
        EXPECT_EQ(r.mode, c.mode) << c.text;
        EXPECT_EQ(r.phaMemorySize, c.phaSize) << c.text;
        EXPECT_EQ(r.presetTime, c.preset) << c.text;
        EXPECT_EQ(r.phaTimeUnit, c.phaUnit) << c.text;
        EXPECT_EQ(r.phaStopMode, c.stopMode) << c.text;
        EXPECT_EQ(r.mcsMemorySize, c.mcsSize) << c.text;
        EXPECT_EQ(r.mcsPresetSweeps, c.sweeps) << c.text;
        EXPECT_EQ(r.mcsTimeUnit, c.mcsUnit) << c.text;
        EXPECT_EQ(r.mcsDwellTime, c.dwell) << c.text;
        EXPECT_EQ(r.mcsMode, c.mcsMode) << c.text;
    }
}

// A preset text holding one number the module would refuse changes nothing at all, as a wrong
// prefix does: neither the fields before that number nor the mode.
TEST(ClipboardText, PresetTextsWithAValueOutsideTheAllowedSetsChangeNothing) {
    const char* refused[] = {
        "Nubo:MCA Control=1,12345,600,6,1",     // memory size not a power of two
        "Nubo:MCA Control=1,32,600,6,1",        // below 64 channels
        "Nubo:MCA Control=1,16384,600,6,1",     // above 8192 channels
        "Nubo:MCA Control=1,66560,600,6,1",     // beyond 16 bits (66560 = 65536 + 1024)
        "Nubo:MCA Control=1,99999,-5",          // beyond 16 bits, negative preset
        "Nubo:MCA Control=1,2048,600,0,1",      // PHA time unit 0
        "Nubo:MCA Control=1,2048,600,99,1",     // PHA time unit 99
        "Nubo:MCA Control=1,2048,600,65542,1",  // PHA time unit 6 + 65536
        "Nubo:MCA Control=1,2048,600,6,2",      // stop mode 2
        "Nubo:MCA Control=1,2048,600,6,-1",     // stop mode -1
        "Nubo:MCA Control=1,2048,2000000001,6", // preset beyond the module's limit
        "Nubo:MCA Control=1,2048,4294967296",   // preset beyond 32 bits
        "Nubo:MCA Control=2,1000,10,4,5,1",     // MCS memory size
        "Nubo:MCA Control=2,1024,-1,4,5,1",     // negative sweeps
        "Nubo:MCA Control=2,1024,10,9,5,1",     // MCS time unit 9
        "Nubo:MCA Control=2,1024,10,-1,5,1",    // MCS time unit -1
        "Nubo:MCA Control=2,1024,10,4,0,1",     // dwell time 0
        "Nubo:MCA Control=2,1024,10,4,40000,1", // dwell time beyond 16 bits
    };
    for (const char* text : refused) {
        McaStatus r = defaultStatus();
        r.mode = kModeMcs; // a mode 1 text must not switch the mode either
        McaStatus before = r;
        if (text[17] == '2') r.mode = before.mode = kModePha;
        EXPECT_EQ(applyRemotePresetText(text, r), 0) << text;
        EXPECT_EQ(encodeStatus(r), encodeStatus(before)) << text;
    }
}
