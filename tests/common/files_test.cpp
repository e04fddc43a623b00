// SPDX-License-Identifier: Apache-2.0
// Setup, spectrum, ROI and data files on disk.
#include "common/byte_order.h"
#include "common/data_file.h"
#include "common/paths.h"
#include "common/roi_file.h"
#include "common/setup_file.h"
#include "common/spectrum_file.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <numeric>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mca;
using testutil::readAll;
using testutil::TempDir;
using testutil::writeAll;

namespace {

std::vector<int32_t> ramp(int n, int32_t start = 1) {
    std::vector<int32_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

std::vector<uint8_t> spectrumBytes(const McaStatus& r, const std::vector<int32_t>& counts) {
    const StatusBytes h = encodeStatus(r);
    std::vector<uint8_t> out(h.begin(), h.end());
    for (int32_t c : counts) {
        uint8_t b[4];
        storeLE(b, c);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

struct Slot {
    McaStatus record = defaultStatus();
    std::array<int32_t, kMaxChannels> counts{};
};

} // namespace

TEST(Paths, JoinAndNameRules) {
    EXPECT_EQ(joinPath("/data/mca", "a.dat"), "/data/mca/a.dat");
    EXPECT_EQ(joinPath("/", "a.dat"), "/a.dat");
    EXPECT_EQ(joinPath("", "a.dat"), "a.dat");
    EXPECT_EQ(setupFilePath("/data/mca", "Spektola", 12), "/data/mca/Spektola12.INF");
    EXPECT_EQ(setupFilePath("/", "Spektola", 1), "/Spektola01.INF");
    struct Case {
        const char *in, *withDat, *cut;
    } cases[] = {
        {"/data/run1", "/data/run1.dat", "/data/run1"},
        {"/data/run1.spc", "/data/run1.spc", "/data/run1"},
        {"/data.d/run1", "/data.d/run1.dat", "/data.d/run1"}, // dots in folders do not count
        {"run.1.x", "run.1.x", "run"}};
    for (const auto& c : cases) {
        EXPECT_EQ(withDefaultExtension(c.in, ".dat"), c.withDat);
        EXPECT_EQ(cutAtFirstDot(c.in), c.cut);
    }
}

TEST(DataFile, ModesCreateNeverTruncateAndFailClearly) {
    TempDir dir;
    const std::string p = dir.file("f.bin");
    EXPECT_FALSE(DataFile::open(p, 'R').valid());
    EXPECT_FALSE(DataFile::open(p, 'w').valid()); // W needs an existing file
    EXPECT_FALSE(DataFile::open(p, 'X').valid());
    {
        DataFile f = DataFile::open(p, 'c');
        ASSERT_TRUE(f.valid());
        const uint8_t bytes[] = {1, 2, 3, 4};
        EXPECT_TRUE(f.write(bytes));
    }
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0600, 0600u); // read and write for the owner
    {
        DataFile f = DataFile::openForWriting(p, false); // exists: W, in place
        const uint8_t one[] = {9};
        EXPECT_TRUE(f.write(one));
    }
    {
        DataFile f = DataFile::open(p, 'A');
        const uint8_t five[] = {5};
        EXPECT_TRUE(f.write(five));
    }
    EXPECT_EQ(readAll(p), (std::vector<uint8_t>{9, 2, 3, 4, 5}));
    EXPECT_FALSE(DataFile::open(dir.path().string(), 'R').valid()); // a folder is no data file
}

TEST(SetupFile, SaveWritesExactly1024BytesInPlaceWithTheModuleNumber) {
    TempDir dir;
    const std::string p = setupFilePath(dir.path().string(), "Spektola", 12);
    writeAll(p, std::vector<uint8_t>(1500, 0xEE)); // a longer file keeps its tail
    McaStatus r = defaultStatus("/opt/mca");
    ASSERT_EQ(saveSetupFile(p, r, 12), 0);
    EXPECT_EQ(r.mcaNumber, 12);
    const auto bytes = readAll(p);
    ASSERT_EQ(bytes.size(), 1500u);
    EXPECT_EQ(loadLE<int16_t>(&bytes[50]), 12);
    EXPECT_EQ(bytes[1024], 0xEE);

    McaStatus back{};
    ASSERT_EQ(loadSetupFile(p, back), SetupLoadResult::Loaded);
    EXPECT_EQ(encodeStatus(back), encodeStatus(r));
    EXPECT_EQ(saveSetupFile(dir.path().string(), r, 1), -2); // a folder cannot be written
}

TEST(SetupFile, ShortFileFillsItsFieldsAndMissingOrUnreadableLeaveTheRecord) {
    TempDir dir;
    const std::string p = dir.file("Spektola01.INF");
    McaStatus r = defaultStatus();
    McaStatus fromFile = defaultStatus();
    fromFile.phaMemorySize = 1024;
    fromFile.roiLower[5] = 42;
    fromFile.lld = 123; // beyond 600 bytes: not in the short file
    const StatusBytes full = encodeStatus(fromFile);
    EXPECT_EQ(loadSetupFile(p, r), SetupLoadResult::Missing);
    writeAll(p, std::vector<uint8_t>(full.begin(), full.begin() + 600));
    ASSERT_EQ(loadSetupFile(p, r), SetupLoadResult::Loaded);
    EXPECT_EQ(r.phaMemorySize, 1024);
    EXPECT_EQ(r.roiLower[5], 42);
    EXPECT_EQ(r.lld, 300);
    const McaStatus before = r;
    EXPECT_EQ(loadSetupFile(dir.path().string(), r), SetupLoadResult::OpenFailed);
    EXPECT_EQ(encodeStatus(r), encodeStatus(before));
}

TEST(SpectrumFile, WriteAppendsDatSetsScaleAndKeepsALongerFilesTail) {
    TempDir dir;
    Slot s;
    s.record.phaMemorySize = 4096;
    const auto counts4096 = ramp(4096);
    std::copy(counts4096.begin(), counts4096.end(), s.counts.begin());
    SpectrumWrite w = writeSpectrumFile(dir.file("run1"), s.record, s.counts, 99);
    ASSERT_EQ(w.result, kSpectrumWritten);
    EXPECT_EQ(w.path, dir.file("run1.dat"));
    EXPECT_EQ(readAll(w.path).size(), 1024u + 4 * 4096);

    // 1024 channels over the 4096-channel file: the old tail stays, a read gets 1024 channels.
    s.record.phaMemorySize = 1024;
    s.counts.fill(7);
    w = writeSpectrumFile(dir.file("run1.dat"), s.record, s.counts, 5);
    ASSERT_EQ(w.result, kSpectrumWritten);
    EXPECT_EQ(s.record.savedVerticalScale, 5);
    const auto bytes = readAll(w.path);
    ASSERT_EQ(bytes.size(), 1024u + 4 * 4096);
    EXPECT_EQ(loadLE<int16_t>(&bytes[730]), 5);
    EXPECT_EQ(loadLE<int32_t>(&bytes[1024 + 4 * 1024]), 1025); // old channel 1024

    Slot r;
    r.counts.fill(-1);
    const SpectrumRead rd = readSpectrumFile(w.path, r.record, r.counts);
    ASSERT_EQ(rd.result, kSpectrumRead);
    EXPECT_EQ(rd.channels, 1024);
    EXPECT_EQ(r.counts[1023], 7);
    EXPECT_EQ(r.counts[1024], 0); // cleared before the read

    EXPECT_EQ(writeSpectrumFile(dir.file("sub.d/x.spc"), s.record, s.counts, 99).result,
              kSpectrumWriteOpenFailed);
    s.record.phaMemorySize = 100;
    EXPECT_EQ(writeSpectrumFile(dir.file("bad"), s.record, s.counts, 99).result,
              kSpectrumWriteUnusableSize);
    EXPECT_FALSE(fileExists(dir.file("bad.dat")));
}

TEST(SpectrumFile, ChannelCountComesFromTheModesSizeField) {
    TempDir dir;
    struct Case {
        int16_t mode, pha, mcs;
        int expected; // channels read, or -1
    } cases[] = {{1, 8192, 16, 8192}, {1, 16, 8192, 16}, {2, 4096, 256, 256}, {3, 4096, 64, 64},
                 {1, 100, 4096, -1},  {2, 4096, 0, -1},  {1, 16384, 0, -1}};
    for (const auto& c : cases) {
        McaStatus h = defaultStatus();
        h.mode = c.mode;
        h.phaMemorySize = c.pha;
        h.mcsMemorySize = c.mcs;
        const std::string p = dir.file("c.dat");
        writeAll(p, spectrumBytes(h, ramp(8192, 100)));
        Slot s;
        s.counts.fill(-5);
        const McaStatus before = s.record;
        const SpectrumRead rd = readSpectrumFile(p, s.record, s.counts);
        if (c.expected < 0) {
            EXPECT_EQ(rd.result, kSpectrumUnusableSize);
            EXPECT_EQ(s.counts[0], -5); // counts and record untouched
            EXPECT_EQ(encodeStatus(s.record), encodeStatus(before));
            continue;
        }
        ASSERT_EQ(rd.result, kSpectrumRead) << c.mode << " " << c.pha << " " << c.mcs;
        EXPECT_EQ(rd.channels, c.expected);
        EXPECT_EQ(s.counts[c.expected - 1], 100 + c.expected - 1);
        if (c.expected < kMaxChannels) {
            EXPECT_EQ(s.counts[c.expected], 0);
        }
        EXPECT_EQ(s.record.phaMemorySize, c.pha); // the display width comes from offset 54
    }
}

TEST(SpectrumFile, OlderHeaderIsResetAndStillLoads) {
    TempDir dir;
    McaStatus h = defaultStatus();
    h.phaMemorySize = 64;
    setFieldText(h.comment, "old run");
    h.lld = 1;
    h.colours[0] = 15;
    StatusBytes hb = encodeStatus(h);
    hb[864] = 0; // older layout marker
    std::vector<uint8_t> file(hb.begin(), hb.end());
    auto counts = spectrumBytes(h, ramp(64, 10));
    file.insert(file.end(), counts.begin() + 1024, counts.end());
    writeAll(dir.file("old.dat"), file);

    Slot s;
    const SpectrumRead rd = readSpectrumFile(dir.file("old.dat"), s.record, s.counts);
    ASSERT_EQ(rd.result, kSpectrumRead);
    EXPECT_TRUE(rd.olderLayout);
    EXPECT_EQ(s.record.mcsMode, '0');
    EXPECT_EQ(s.record.lld, 300);
    EXPECT_EQ(s.record.colours[0], 3);
    EXPECT_EQ(fieldText(s.record.comment), "old run");
    EXPECT_EQ(s.counts[63], 73);
}

TEST(SpectrumFile, TruncatedFileAndOpenFailure) {
    TempDir dir;
    McaStatus h = defaultStatus();
    h.phaMemorySize = 1024;
    auto bytes = spectrumBytes(h, ramp(1024, 1));
    bytes.resize(1024 + 4 * 10 + 2); // ten whole channels and half of one
    writeAll(dir.file("t.dat"), bytes);
    Slot s;
    s.counts.fill(9);
    ASSERT_EQ(readSpectrumFile(dir.file("t.dat"), s.record, s.counts).result, kSpectrumRead);
    EXPECT_EQ(s.counts[9], 10);
    EXPECT_EQ(s.counts[10], 11); // low bytes present, high bytes of the cleared channel
    EXPECT_EQ(s.counts[11], 0);
    EXPECT_EQ(readSpectrumFile(dir.file("none.dat"), s.record, s.counts).result,
              kSpectrumOpenFailed);

    // A header shorter than 1024 bytes leaves the record's later fields as they were.
    writeAll(dir.file("h.dat"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    SpectrumFileReader reader;
    ASSERT_TRUE(reader.open(dir.file("h.dat")));
    McaStatus r = defaultStatus();
    r.lld = 5;
    EXPECT_EQ(reader.readHeader(r), 100u);
    EXPECT_EQ(r.lld, 5);
}

TEST(RoiFile, SixHundredBytesOfThreeArraysAndShortFiles) {
    TempDir dir;
    McaStatus r = defaultStatus();
    r.roiLower[1] = 100;
    r.roiUpper[1] = 120;
    r.roiLower[99] = -3;
    r.roiColour[99] = 16;
    ASSERT_EQ(writeRoiFile(dir.file("a.roi"), r), RoiFileResult::Ok);
    const auto bytes = readAll(dir.file("a.roi"));
    ASSERT_EQ(bytes.size(), 600u);
    EXPECT_EQ(loadLE<int16_t>(&bytes[2]), 100);
    EXPECT_EQ(loadLE<int16_t>(&bytes[198]), -3);
    EXPECT_EQ(loadLE<int16_t>(&bytes[200 + 2]), 120);
    EXPECT_EQ(loadLE<int16_t>(&bytes[400 + 2 * 7]), 6); // default colour of ROI 7
    EXPECT_EQ(loadLE<int16_t>(&bytes[598]), 16);

    McaStatus back = defaultStatus();
    back.lld = 17;
    ASSERT_EQ(readRoiFile(dir.file("a.roi"), back), RoiFileResult::Ok);
    EXPECT_EQ(encodeStatus(back), [&] {
        McaStatus e = r;
        e.lld = 17;
        return encodeStatus(e);
    }());

    // 10 bytes: entries 0..4 of the lower array only.
    writeAll(dir.file("s.roi"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));
    McaStatus part = defaultStatus();
    part.roiLower[5] = 55;
    part.roiUpper[1] = 66;
    ASSERT_EQ(readRoiFile(dir.file("s.roi"), part), RoiFileResult::Ok);
    EXPECT_EQ(part.roiLower[1], 100);
    EXPECT_EQ(part.roiLower[5], 55);
    EXPECT_EQ(part.roiUpper[1], 66);
    EXPECT_EQ(readRoiFile(dir.file("none.roi"), part), RoiFileResult::OpenFailed);

    // 11 bytes: the last one is the low byte of lower[5]; its high byte stays.
    writeAll(dir.file("odd.roi"), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34});
    McaStatus odd = defaultStatus();
    odd.roiLower[5] = 0x1201;
    odd.roiLower[6] = 9;
    ASSERT_EQ(readRoiFile(dir.file("odd.roi"), odd), RoiFileResult::Ok);
    EXPECT_EQ(odd.roiLower[4], 0);
    EXPECT_EQ(odd.roiLower[5], 0x1234);
    EXPECT_EQ(odd.roiLower[6], 9);
}

TEST(SpectrumFile, OtherReadersRules) {
    TempDir dir;
    McaStatus h = defaultStatus();
    h.mode = kModeMcs;
    h.phaMemorySize = 64;
    h.mcsMemorySize = 32;
    StatusBytes hb = encodeStatus(h);
    hb[864] = 'x'; // not checked by these readers
    std::vector<uint8_t> file(hb.begin(), hb.end());
    const auto body = spectrumBytes(h, ramp(64, 1));
    file.insert(file.end(), body.begin() + 1024, body.end());
    writeAll(dir.file("r.dat"), file);

    // Job READ / paste: PHA size whatever the mode, at least 64, counts read over the old ones.
    const SpectrumReadRules jobRead{SizeField::Pha, 64, false, false, 0};
    Slot s;
    s.counts.fill(-2);
    SpectrumRead rd = readSpectrumFile(dir.file("r.dat"), s.record, s.counts, jobRead);
    ASSERT_EQ(rd.result, kSpectrumRead);
    EXPECT_FALSE(rd.olderLayout);
    EXPECT_EQ(s.record.mcsMode, 'x');
    EXPECT_EQ(rd.channels, 64);
    EXPECT_EQ(s.counts[63], 64);
    EXPECT_EQ(s.counts[64], -2);

    // The controller's READ takes the MCS size in mode 2: 32 is below its smallest size.
    const SpectrumReadRules controllerRead{SizeField::McsWhenMode2, 64, false, false, 0};
    EXPECT_EQ(readSpectrumFile(dir.file("r.dat"), s.record, s.counts, controllerRead).result,
              kSpectrumUnusableSize);

    // A reader that needs the whole header refuses a short one.
    writeAll(dir.file("short.dat"), std::vector<uint8_t>(file.begin(), file.begin() + 1000));
    const SpectrumReadRules whole{SizeField::Pha, 64, false, false, kStatusRecordBytes};
    EXPECT_EQ(readSpectrumFile(dir.file("short.dat"), s.record, s.counts, whole).result,
              kSpectrumShortHeader);
    EXPECT_EQ(s.counts[64], -2);
}

namespace {

using testutil::FileSizeLimit;

// Runs `read` on another thread; a FIFO that nobody writes would keep a plain open waiting, so
// after a while the test opens it for writing itself (which lets such a reader go on) and fails.
template <class F> auto withoutWaitingOn(const std::string& fifo, F read) {
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        ADD_FAILURE() << "the open waits on the FIFO " << fifo;
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
    }
    return result.get();
}

} // namespace

// Paths from outside (setup file, pasted or dropped spectrum path) may name a FIFO: every open
// returns at once and refuses it, as it refuses a folder.
TEST(DataFile, AFifoIsRefusedAtOnceByEveryReader) {
    TempDir dir;
    const std::string fifo = dir.file("Spektola01.INF");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.dat");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, folder}) {
        for (char mode : {'R', 'W', 'C'}) {
            const int error = withoutWaitingOn(path, [&] {
                DataFile f = DataFile::open(path, mode);
                return f.valid() ? 0 : f.error();
            });
            EXPECT_NE(error, 0) << path << " mode " << mode;
        }
        McaStatus record = defaultStatus("/x");
        const StatusBytes before = encodeStatus(record);
        EXPECT_EQ(withoutWaitingOn(path, [&] { return loadSetupFile(path, record); }),
                  SetupLoadResult::OpenFailed)
            << path;
        EXPECT_EQ(withoutWaitingOn(path, [&] { return saveSetupFile(path, record, 1); }), -2)
            << path;
        auto counts = std::make_unique<std::array<int32_t, kMaxChannels>>();
        record = defaultStatus("/x");
        EXPECT_EQ(
            withoutWaitingOn(path, [&] { return readSpectrumFile(path, record, *counts).result; }),
            kSpectrumOpenFailed)
            << path;
        EXPECT_EQ(encodeStatus(record), before) << path;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // left as it was
}

// A save that fails part-way (full disk) never leaves a file shorter than before: a file it
// created is removed again, an existing one is written in place over its own bytes only.
TEST(SetupFile, AFailedSaveNeverLeavesAShorterFile) {
    struct Case {
        const char* what;
        std::size_t existing; // bytes of the file before the save; 0: no file
        rlim_t limit;         // bytes that can be written
    } cases[] = {
        {"no file, nothing can be written", 0, 0},
        {"no file, half can be written", 0, 512},
        {"a 1024-byte file, half can be written", 1024, 512},
        {"a 600-byte file, 800 bytes can be written", 600, 800},
        {"a 2000-byte file, nothing can be written", 2000, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("Spektola05.INF");
        const std::vector<uint8_t> old(c.existing, 0xA5);
        if (c.existing) writeAll(path, old);
        McaStatus record = defaultStatus("/x");
        int result = 0;
        {
            FileSizeLimit full(c.limit);
            result = saveSetupFile(path, record, 5);
        }
        EXPECT_EQ(result, -2) << c.what;
        if (c.existing == 0) {
            EXPECT_FALSE(fileExists(path)) << c.what << ": a torn new file stays";
            continue;
        }
        const std::vector<uint8_t> now = readAll(path);
        EXPECT_GE(now.size(), c.existing) << c.what;
        // What could not be written keeps its old bytes.
        for (std::size_t i = std::max<std::size_t>(c.limit, 1024); i < c.existing; ++i)
            ASSERT_EQ(now[i], 0xA5) << c.what << " byte " << i;
    }
    // With room the same save works and creates the file.
    TempDir dir;
    McaStatus record = defaultStatus("/x");
    EXPECT_EQ(saveSetupFile(dir.file("Spektola05.INF"), record, 5), 0);
    EXPECT_EQ(readAll(dir.file("Spektola05.INF")).size(), 1024u);
}
