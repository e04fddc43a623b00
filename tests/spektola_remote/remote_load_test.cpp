// SPDX-License-Identifier: Apache-2.0
// The remote commands under load, with the message window served by this thread's event loop as
// the main window serves it: silent and reconnecting clients must not hold up a command or the
// window's own events, and a controller that never takes its replies must not make commands run
// inside one another or let descriptors and memory grow.
#include "remote/remote_commands.h"

#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace spektola;
using namespace spektola::remote;
using namespace std::chrono_literals;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "remote_load_test";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QCoreApplication(argc, argv); // Qt's globals outlive statics
    return *instance;
}

// Counts commands that are open: a command 4 starts with the module number and ends with the
// clipboard text, so a second start before the end is a command run inside another.
struct Probe {
    mutable int open = 0;
    mutable int deepest = 0;
    int ended = 0;
};

struct ProbeDevice : RemoteDevice {
    explicit ProbeDevice(Probe& p) : probe(p) {}
    Probe& probe;
    int moduleNumber() const override {
        probe.deepest = std::max(probe.deepest, ++probe.open);
        return 7;
    }
    int16_t start(int) override { return 0; }
    int16_t stop() override { return 0; }
    int16_t clear() override { return 0; }
    int16_t applyPresets(const std::function<bool(mca::McaStatus&)>&) override { return 0; }
};

struct ProbeClipboard : files::Clipboard {
    explicit ProbeClipboard(Probe& p) : probe(p) {}
    Probe& probe;
    bool hasContent() const override { return false; }
    QString text() const override { return {}; }
    void setText(const QString&) override {
        --probe.open;
        ++probe.ended;
    }
};

// Stands in for the main window: records when its close request is handled.
class WindowStandIn : public QObject {
public:
    QElapsedTimer clock;
    qint64 closedAtMs = -1;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Close) {
            closedAtMs = clock.elapsed();
            return true;
        }
        return QObject::event(e);
    }
};

sockaddr_un addressOf(const QString& title) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = winmsg::socketPath(title).toLocal8Bit();
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return addr;
}

// A connected client socket, or -1 when the window did not take it within `patience`.
int connectClient(const sockaddr_un& addr, std::chrono::milliseconds patience = 5s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EAGAIN || std::chrono::steady_clock::now() > until) {
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(1ms);
    }
    return fd;
}

std::vector<uint8_t> request(uint32_t number, int64_t wParam) {
    std::vector<uint8_t> r(24, 0);
    const uint32_t magic = 0x47534D57; // "WMSG"
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(magic >> (8 * i));
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<uint8_t>(number >> (8 * i));
    for (int i = 0; i < 8; ++i) r[8 + i] = static_cast<uint8_t>(uint64_t(wParam) >> (8 * i));
    return r;
}

int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            ++n;
            if (std::getenv("LOAD_TEST_FDS")) {
                char target[256] = {};
                const std::string link = std::string("/proc/self/fd/") + e->d_name;
                (void)::readlink(link.c_str(), target, sizeof target - 1);
                std::fprintf(stderr, "%s -> %s\n", e->d_name, target);
            }
        }
        ::closedir(d);
    }
    return n;
}

long residentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Runs this thread's event loop until `done` holds or `limit` passes.
template <class Done> void runUntil(Done done, std::chrono::milliseconds limit) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class RemoteLoadTest : public ::testing::Test {
protected:
    RemoteLoadTest() : device(probe), clipboard(probe) {
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        app();
        data.resetToDefaults();
        data.startupFolder = dir.path().string();
        data.copySetupToSlots();
        data.connected = true;
        handler = std::make_unique<RemoteCommandHandler>(data, device, clipboard);
        window = std::make_unique<winmsg::MessageWindow>(
            kTitle, [this](const winmsg::Message& m) { return handler->handle(m); });
        handler->setWindow(window.get());
    }

    const QString kTitle = QStringLiteral("Spektola MCA#07 load test");
    testutil::TempDir dir;
    Probe probe;
    ProbeDevice device;
    ProbeClipboard clipboard;
    TComData data;
    std::unique_ptr<RemoteCommandHandler> handler;
    std::unique_ptr<winmsg::MessageWindow> window;
};

TEST_F(RemoteLoadTest, SilentClientsHoldUpNeitherAStatusCommandNorTheWindowsCloseRequest) {
    ASSERT_TRUE(window->listen());
    // The controller, served by its own thread, takes the reply of command 4.
    std::atomic<bool> stop = false;
    std::atomic<int> repliesTaken = 0;
    std::atomic<int64_t> statusResult = -1;
    std::atomic<int64_t> statusMs = -1;
    std::atomic<bool> sendStatus = false;
    std::thread controller([&] {
        winmsg::MessageWindow w(kControllerTitle, [&](const winmsg::Message& m) {
            if (m.number == kWmChar && m.wParam == 7) ++repliesTaken;
            return 0;
        });
        if (!w.listen()) return;
        while (!stop) {
            w.handlePending();
            if (sendStatus.exchange(false)) {
                const auto t0 = std::chrono::steady_clock::now();
                statusResult = w.send(kTitle, {kWmChar, kCmdStatus, 0}, 20000).value_or(-2);
                statusMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - t0)
                               .count();
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    runUntil([] { return winmsg::windowExists(kControllerTitle); }, 2000ms);

    const sockaddr_un addr = addressOf(kTitle);
    std::vector<int> silent;
    for (int i = 0; i < 16; ++i) {
        const int fd = connectClient(addr);
        ASSERT_GE(fd, 0);
        if (i % 2) { // half a message, never the rest
            ASSERT_EQ(::write(fd, "WMSG\x04\x01", 6), 6);
        }
        silent.push_back(fd);
        runUntil([] { return false; }, 2ms);
    }
    std::thread reconnecting([&] {
        const std::vector<uint8_t> half = request(kWmChar, kCmdStart);
        while (!stop) {
            const int fd = connectClient(addr, 50ms);
            if (fd >= 0) {
                (void)::write(fd, half.data(), 10);
                ::close(fd);
            }
        }
    });
    runUntil([] { return false; }, 50ms);

    WindowStandIn form;
    form.clock.start();
    sendStatus = true;
    QCoreApplication::postEvent(&form, new QEvent(QEvent::Close));
    runUntil([&] { return statusMs >= 0 && form.closedAtMs >= 0; }, 20000ms);
    stop = true;
    reconnecting.join();
    controller.join();
    for (int fd : silent) ::close(fd);

    EXPECT_EQ(statusResult, 1) << "the status command was not answered";
    EXPECT_GE(statusMs, 0);
    EXPECT_LT(statusMs, 200) << "status answered after " << statusMs << " ms";
    EXPECT_EQ(repliesTaken, 1);
    EXPECT_GE(form.closedAtMs, 0);
    EXPECT_LT(form.closedAtMs, 100) << "close request handled after " << form.closedAtMs << " ms";
    EXPECT_EQ(probe.deepest, 1);
}

TEST_F(RemoteLoadTest, ABurstAtAControllerThatNeverAnswersRunsOneCommandAtATimeAndLeavesNoTrace) {
    handler->setReplyTimeout(150);
    ASSERT_TRUE(window->listen());
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 2600) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2600);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }

    // The controller's window accepts every connection and never answers.
    const QByteArray controllerPath = winmsg::socketPath(kControllerTitle).toLocal8Bit();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un controllerAddr = addressOf(kControllerTitle);
    ASSERT_EQ(
        ::bind(listener, reinterpret_cast<const sockaddr*>(&controllerAddr), sizeof controllerAddr),
        0);
    ASSERT_EQ(::listen(listener, 64), 0);
    std::atomic<bool> stop = false;
    std::mutex heldLock;
    std::vector<int> held;
    auto closeHeld = [&] {
        std::lock_guard lock(heldLock);
        for (int fd : held) ::close(fd);
        held.clear();
    };
    std::thread controller([&] {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard lock(heldLock);
                if (fd >= 0) held.push_back(fd);
            }
        }
    });

    // One command first, so that everything allocated once is there before the measure.
    const sockaddr_un addr = addressOf(kTitle);
    const std::vector<uint8_t> status = request(kWmChar, kCmdStatus);
    {
        const int fd = connectClient(addr);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, status.data(), status.size()), 24);
        runUntil([&] { return probe.ended == 1; }, 3000ms);
        ::close(fd);
        ASSERT_EQ(probe.ended, 1);
    }
    runUntil([] { return false; }, 50ms);
    closeHeld();
    const int descriptorsBefore = openDescriptors();
    const long memoryBefore = residentKilobytes();

    std::atomic<int> sent = 0;
    std::atomic<bool> burstDone = false;
    std::thread burst([&] {
        std::vector<int> clients;
        for (int i = 0; i < 1000; ++i) {
            const int fd = connectClient(addr);
            if (fd < 0) continue;
            if (::write(fd, status.data(), status.size()) == 24) ++sent;
            clients.push_back(fd);
        }
        burstDone = true;
        // The senders wait for their results a while, then give up.
        std::this_thread::sleep_for(500ms);
        for (int fd : clients) ::close(fd);
    });

    auto dropped = [&] {
        return static_cast<int>(window->droppedMessages() + window->droppedConnections());
    };
    // The window thread keeps turning: a 10 ms timer must never wait long for its turn.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    ticker.start(10);
    runUntil(
        [&] {
            return burstDone && !window->busy() && window->queuedMessages() == 0 &&
                   probe.ended - 1 + dropped() >= sent;
        },
        60000ms);
    ticker.stop();
    burst.join();
    runUntil([] { return false; }, 1200ms); // connections of the burst close and are dropped
    stop = true;
    controller.join();
    closeHeld();
    const int descriptorsAfter = openDescriptors(); // the controller's listener still open
    ::close(listener);

    EXPECT_EQ(sent, 1000);
    EXPECT_EQ(probe.deepest, 1) << "a command ran inside another";
    EXPECT_EQ(probe.open, 0);
    EXPECT_GT(window->droppedMessages(), 0u) << "the queue is bounded";
    EXPECT_EQ(probe.ended - 1 + dropped(), sent.load())
        << "every command either ran or was counted as dropped";
    std::fprintf(stderr, "ran %d, dropped %zu + %zu, longest gap %lld ms, memory %+ld kB\n",
                 probe.ended - 1, window->droppedMessages(), window->droppedConnections(),
                 static_cast<long long>(longestGap), residentKilobytes() - memoryBefore);
    EXPECT_LT(longestGap, 250) << "the window thread was held for " << longestGap << " ms";
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_LT(residentKilobytes() - memoryBefore, 2048) << "kB more resident memory";
    EXPECT_FALSE(window->busy());
}

} // namespace
