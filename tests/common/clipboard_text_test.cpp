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
        {"Nubo:MCA Control=1,99999,-5", 1, 1, 32767, 0, 6, 1, 4096, 100, 6, 100, '0'},
        {"Nubo:MCA Control=3,1,2", 0, 1, 4096, 1000, 6, 1, 4096, 100, 6, 100, '0'},
        {"Nubo:MCA Status=1,1024", 0, 1, 4096, 1000, 6, 1, 4096, 100, 6, 100, '0'},
        {"", 0, 1, 4096, 1000, 6, 1, 4096, 100, 6, 100, '0'},
    };
    for (const auto& c : cases) {
        McaStatus r = defaultStatus();
        EXPECT_EQ(applyRemotePresetText(c.text, r), c.applied) << c.text;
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
