// SPDX-License-Identifier: Apache-2.0
// A full disk as the start-up folder (a small tmpfs in a private mount namespace): every write
// reports the failure and leaves the previous file as it was, never emptied or cut.
#include "acq/recovery.h"
#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "acquisition/mca.h"
#include "acquisition/startup.h"
#include "common/ascii_spectrum.h"
#include "common/setup_file.h"
#include "common/spectrum_file.h"
#include "jobs/job_fakes.h"
#include "remote/remote_commands.h"
#include "spektola/fake_prompt.h"
#include "spektola_files/files_fakes.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace spektola;

namespace {

std::string g_folder;     // the tmpfs
std::string g_skipReason; // why there is none

bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Root: a mount namespace of its own. Otherwise a user namespace too, mapping this user to root
// inside it. Needs a single-threaded process: called first in main().
void mountSmallTmpfs() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0 ? ::unshare(CLONE_NEWNS) != 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        g_skipReason = std::string("no private mount namespace (unshare: ") + std::strerror(errno) +
                       "); run as root or allow unprivileged user namespaces";
        return;
    }
    if (uid != 0 && !(writeText("/proc/self/setgroups", "deny") &&
                      writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                      writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))) {
        g_skipReason = "the user namespace could not be mapped";
        return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_skipReason = std::string("mounts stay shared: ") + std::strerror(errno);
        return;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "suite-full-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        g_skipReason = std::string("no folder for the tmpfs: ") + std::strerror(errno);
        return;
    }
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
        g_skipReason = std::string("tmpfs not mounted: ") + std::strerror(errno);
        ::rmdir(folder.c_str());
        return;
    }
    g_folder = folder;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    return testutil::readAll(path);
}

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_folder.empty()) GTEST_SKIP() << g_skipReason;
        for (const auto& e : std::filesystem::directory_iterator(g_folder))
            std::filesystem::remove_all(e.path());
    }
    std::string file(const std::string& name) const { return g_folder + "/" + name; }
    // Takes the rest of the room.
    void fill() {
        std::vector<char> block(4096, 'x');
        std::ofstream out(file("filler"), std::ios::binary);
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
};

TEST_F(FullDiskTest, SpectrumAsciiAndCheckpointWritesFailAndKeepThePreviousFile) {
    mca::McaStatus record = mca::defaultStatus();
    record.mode = mca::kModePha;
    std::vector<int32_t> counts(mca::kMaxChannels, 5);
    record.phaMemorySize = 64;
    ASSERT_EQ(mca::writeSpectrumFile(file("s.dat"), record, counts, 0).result,
              mca::kSpectrumWritten);
    mca::AsciiWriteInput ascii{record, counts};
    ASSERT_TRUE(mca::writeAsciiSpectrumFile(file("s.txt"), ascii, {}, nullptr));
    acq::RecoveryImage image;
    image.record = record;
    image.counts.assign(64, 3);
    ASSERT_EQ(acq::writeRecoveryFile(file("Spektola01.RCV"), image), 0);
    const auto spectrum = bytesOf(file("s.dat")), text = bytesOf(file("s.txt")),
               checkpoint = bytesOf(file("Spektola01.RCV"));
    fill();

    // Larger than before: each needs room the disk does not have.
    record.phaMemorySize = 8192;
    const mca::SpectrumWrite binary = mca::writeSpectrumFile(file("s.dat"), record, counts, 0);
    EXPECT_EQ(binary.result, mca::kSpectrumWriteFailed);
    EXPECT_EQ(binary.error, ENOSPC);
    int error = 0;
    mca::AsciiWriteInput bigger{record, counts};
    EXPECT_FALSE(mca::writeAsciiSpectrumFile(file("s.txt"), bigger, {}, &error));
    EXPECT_EQ(error, ENOSPC);
    image.counts.assign(8192, 4);
    EXPECT_EQ(acq::writeRecoveryFile(file("Spektola01.RCV"), image), ENOSPC);

    EXPECT_EQ(bytesOf(file("s.dat")), spectrum);
    EXPECT_EQ(bytesOf(file("s.txt")), text);
    EXPECT_EQ(bytesOf(file("Spektola01.RCV")), checkpoint);
    std::string reason;
    EXPECT_TRUE(acq::readRecoveryFile(file("Spektola01.RCV"), &reason)) << reason;
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(g_folder)) ++entries;
    EXPECT_EQ(entries, 4);
}

TEST_F(FullDiskTest, SetupSaveAndRemoteWriteReportTheFailure) {
    static int argc = 1;
    static char name[] = "full_disk_test";
    static char* argv[] = {name};
    static QCoreApplication app(argc, argv);
    TComData data;
    data.startupFolder = g_folder;
    data.resetToDefaults();
    data.status[kModuleSlot].phaMemorySize = 8192;
    data.connected = true;
    testutil::FakePrompt prompt;
    const LanguageTexts language = fallbackLanguageTexts(LanguageTexts::Status::Missing);
    SetupFile setup(data, prompt, language);
    ASSERT_EQ(setup.save(), 0);
    const auto setupBytes = bytesOf(setup.path());
    // mca1.tmp of an earlier command 5 with 64 channels.
    mca::McaStatus small = data.status[kModuleSlot];
    small.phaMemorySize = 64;
    ASSERT_EQ(mca::replaceFile(file("mca1.tmp"),
                               mca::encodeSpectrumFile(small, data.spectra[kModuleSlot], 64)),
              0);
    const auto remoteBytes = bytesOf(file("mca1.tmp"));
    fill();

    // The setup file keeps its 1024 bytes whatever the save does; a new one is not created.
    const int saved = setup.save();
    EXPECT_EQ(bytesOf(setup.path()).size(), 1024u);
    if (saved != 0) EXPECT_EQ(bytesOf(setup.path()), setupBytes);
    setup.moduleNumber = 2;
    EXPECT_EQ(setup.save(), -2);
    EXPECT_FALSE(std::filesystem::exists(setup.path()));
    ASSERT_FALSE(prompt.messages.empty());
    EXPECT_EQ(prompt.messages.back().caption, setupWriteCaption());

    struct Device : remote::RemoteDevice {
        int moduleNumber() const override { return 1; }
        int16_t start(int) override { return 0; }
        int16_t stop() override { return 0; }
        int16_t clear() override { return 0; }
        int16_t applyPresets(const std::function<bool(mca::McaStatus&)>&) override { return 0; }
    } device;
    struct Window : remote::RemoteWindow {
        QString failure;
        void redrawModulePlot() override {}
        bool takeReply(int64_t, int64_t) override { return true; }
        void writeFailed(const QString& text) override { failure = text; }
    } window;
    testutil::FakeClipboard clipboard;
    remote::RemoteCommandHandler handler(data, device, clipboard, &window);
    EXPECT_FALSE(handler.command(remote::kCmdWrite));
    EXPECT_TRUE(window.failure.contains("mca1.tmp")) << window.failure.toStdString();
    EXPECT_EQ(bytesOf(file("mca1.tmp")), remoteBytes);
}

TEST_F(FullDiskTest, JobWriteReportsInItsStatusLineAndKeepsThePreviousFile) {
    // The engine's start-up folder is a fresh folder on the full disk.
    setenv("TMPDIR", g_folder.c_str(), 1);
    jobtest::EngineRig rig;
    unsetenv("TMPDIR");
    const std::vector<uint8_t> previous(1024 + 4 * 64, 9);
    testutil::writeAll(rig.file("a.dat"), previous);
    fill();
    ASSERT_EQ(rig.engine.start(jobtest::makeTable({{"WRITE", "a.dat"}, {"END", ""}})),
              jobs::StartResult::Started);
    // The status line says so (the job log, on the same full disk, cannot), and the job goes on.
    EXPECT_TRUE(rig.timers.runUntil([&] {
        return rig.engine.view().statusBar.rfind("not written " + rig.file("a.dat"), 0) == 0;
    }));
    EXPECT_TRUE(rig.timers.runToEnd());
    EXPECT_EQ(bytesOf(rig.file("a.dat")), previous);
}

} // namespace

int main(int argc, char** argv) {
    mountSmallTmpfs();
    ::testing::InitGoogleTest(&argc, argv);
    if (g_folder.empty()) std::printf("full-disk tests skipped: %s\n", g_skipReason.c_str());
    const int result = RUN_ALL_TESTS();
    // The mount goes with the namespace; its folder on the real /tmp goes here.
    if (!g_folder.empty() && ::umount2(g_folder.c_str(), MNT_DETACH) == 0)
        ::rmdir(g_folder.c_str());
    return result;
}
