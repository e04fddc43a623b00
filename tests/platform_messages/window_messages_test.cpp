// SPDX-License-Identifier: Apache-2.0
#include "support/temp_dir.h"
#include "window_messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <vector>

using namespace winmsg;
using namespace std::chrono_literals;

namespace {

class WindowMessages : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
    testutil::TempDir dir_;
};

// A window served by its own thread, as another program's window would be.
class RemoteWindow {
public:
    RemoteWindow(QString title, MessageWindow::Handler handler) {
        std::atomic<bool> ready = false;
        thread_ = std::thread([&, title, handler] {
            MessageWindow w(title, handler);
            listening_ = w.listen();
            window_ = &w;
            ready = true;
            while (!stop_) {
                w.handlePending();
                std::this_thread::sleep_for(1ms);
            }
            window_ = nullptr;
        });
        while (!ready) std::this_thread::sleep_for(1ms);
    }
    ~RemoteWindow() {
        stop_ = true;
        thread_.join();
    }
    bool listening() const { return listening_; }
    MessageWindow* window() { return window_; }

private:
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> listening_ = false;
    std::atomic<MessageWindow*> window_ = nullptr;
};

} // namespace

TEST_F(WindowMessages, SendWaitsForTheHandlersResult) {
    std::atomic<int> handled = 0;
    RemoteWindow spektola("Spektola MCA#3", [&](const Message& m) {
        ++handled;
        return m.number == 258 ? m.wParam * 1000 + m.lParam : -1;
    });
    ASSERT_TRUE(spektola.listening());
    EXPECT_TRUE(windowExists("Spektola MCA#3"));
    EXPECT_EQ(sendMessage("Spektola MCA#3", {258, 4, -7}), 3993);
    EXPECT_EQ(sendMessage("Spektola MCA#3", {12, 0, 0}), -1);
    EXPECT_EQ(handled, 2);
    EXPECT_FALSE(sendMessage("Spektola MCA#4", {258, 4, 0}).has_value()); // no such window
    EXPECT_FALSE(windowExists("Spektola MCA#4"));

    struct stat st {};
    ASSERT_EQ(stat(runtimeDir().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(socketPath("Spektola MCA#3").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(WindowMessages, AReplySentDuringTheSendersOwnSendDoesNotDeadlock) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    const QString controllerTitle = "  Multi Module Control Jobcon";
    std::vector<Message> replies;
    MessageWindow controller(controllerTitle, [&](const Message& m) {
        replies.push_back(m);
        return 0;
    });
    ASSERT_TRUE(controller.listen());
    RemoteWindow spektola("Spektola", [&](const Message& m) {
        // Command 4 answers the controller before its own send has returned.
        const auto r = sendMessage(controllerTitle, {258, 1, m.wParam == 4 ? 1 : 0}, 2000);
        return r.has_value() ? 1 : 0;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(controller.send("Spektola", {258, 4, 0}, 3000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].wParam, 1);
    EXPECT_EQ(replies[0].lParam, 1);
}

TEST_F(WindowMessages, DeadOrSlowPeersAndStaleSockets) {
    // A peer that does not answer in time gives no result instead of hanging the sender.
    RemoteWindow slow("slow", [](const Message&) {
        std::this_thread::sleep_for(400ms);
        return 1;
    });
    EXPECT_FALSE(sendMessage("slow", {1, 0, 0}, 100).has_value());

    // A socket file left by an ended program is replaced; a live title cannot be taken twice.
    {
        const QByteArray path = socketPath("stale").toLocal8Bit();
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.constData());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd); // the file stays, nobody listens
    }
    RemoteWindow fresh("stale", [](const Message& m) { return m.lParam; });
    EXPECT_TRUE(fresh.listening());
    EXPECT_EQ(sendMessage("stale", {1, 0, 42}), 42);
    MessageWindow twin("stale", {});
    EXPECT_FALSE(twin.listen());
    EXPECT_FALSE(twin.errorString().isEmpty());

    // Garbage from a peer is dropped and the window keeps serving.
    const QByteArray path = socketPath("stale").toLocal8Bit();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.constData());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const char junk[] = "not a message at all, longer than one";
    ASSERT_GT(write(fd, junk, sizeof junk), 0);
    close(fd);
    EXPECT_EQ(sendMessage("stale", {1, 0, 7}), 7);
}

TEST_F(WindowMessages, APeerThatStoppedAcceptingCannotHangTheSender) {
    // A listener that never accepts, its queue filled: a blocking connect would wait forever.
    const QByteArray path = socketPath("stopped").toLocal8Bit();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.constData());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    std::atomic<bool> done = false;
    std::optional<int64_t> result = 1;
    std::thread sender([&] {
        result = sendMessage("stopped", {1, 0, 0}, 200);
        done = true;
    });
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(done) << "the send did not end within its time limit";
    sender.join();
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(windowExists("stopped")); // busy, not gone: its socket is not replaced
    MessageWindow twin("stopped", {});
    EXPECT_FALSE(twin.listen());
    for (int fd : queued) close(fd);
    close(listener);
}

namespace {

// Serves this thread's events until `done` holds or `limit` passes.
template <class Done> void serveUntil(Done done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// A handler whose result is deferred keeps the window busy: what arrives meanwhile queues up to
// the limit and runs afterwards in order; the rest is dropped (its sender gets no result) and
// counted. No handler ever starts while another is open.
TEST_F(WindowMessages, DeferredHandlersRunOneAtATimeWithABoundedQueue) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    int open = 0, deepest = 0;
    std::vector<int64_t> order;
    std::vector<MessageWindow::Completion> pending;
    MessageWindow* self = nullptr;
    MessageWindow window("deferring", [&](const Message& m) {
        deepest = std::max(deepest, ++open);
        order.push_back(m.wParam);
        pending.push_back(self->deferResult());
        return -1; // not what the sender gets
    });
    self = &window;
    window.setQueueLimit(3);
    ASSERT_TRUE(window.listen());
    EXPECT_FALSE(window.deferResult()) << "outside a handler there is nothing to defer";

    std::vector<std::optional<int64_t>> results(6, int64_t{-99});
    std::vector<std::thread> senders;
    for (int i = 0; i < 6; ++i) {
        senders.emplace_back([&, i] { results[i] = sendMessage("deferring", {1, i, 0}, 5000); });
        serveUntil(
            [&] {
                return window.busy() &&
                       window.queuedMessages() + 1 + static_cast<int>(window.droppedMessages()) > i;
            },
            1000ms);
    }
    EXPECT_EQ(order.size(), 1u);
    EXPECT_EQ(window.queuedMessages(), 3);
    EXPECT_EQ(window.droppedMessages(), 2u);
    // Each completion lets the next queued message run.
    while (!pending.empty()) {
        MessageWindow::Completion done = pending.back();
        pending.pop_back();
        --open;
        done(100 + order.back());
        done(0); // a second call does nothing
        serveUntil([&] { return !pending.empty() || window.queuedMessages() == 0; }, 1000ms);
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(order, (std::vector<int64_t>{0, 1, 2, 3}));
    for (int i = 0; i < 6; ++i) {
        if (i < 4)
            EXPECT_EQ(results[i], 100 + i) << i;
        else
            EXPECT_FALSE(results[i].has_value()) << i << " was dropped";
    }
    EXPECT_FALSE(window.busy());
}

// A peer that connects and then sends nothing (or half a request) does not hold the window: a
// complete request from another peer is handled at once, and the silent one is dropped after
// the time limit without anyone waiting for it.
TEST_F(WindowMessages, SilentPeersNeitherDelayOthersNorStay) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    MessageWindow window("patient", [](const Message& m) { return m.lParam; });
    ASSERT_TRUE(window.listen());
    const QByteArray path = socketPath("patient").toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.constData());
    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        if (i % 2) {
            ASSERT_EQ(write(fd, "WMSG", 4), 4);
        }
        silent.push_back(fd);
    }
    std::optional<int64_t> result;
    std::atomic<bool> answered = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        result = sendMessage("patient", {1, 0, 77}, 5000);
        answered = true;
    });
    serveUntil([&] { return answered.load(); }, 3000ms);
    const auto took = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_EQ(result, 77);
    EXPECT_LT(took, 300ms);

    serveUntil([&] { return window.droppedConnections() == 8; }, 3000ms);
    EXPECT_EQ(window.droppedConnections(), 8u);
    for (int fd : silent) {
        char c;
        EXPECT_EQ(read(fd, &c, 1), 0) << "the window has closed its end";
        close(fd);
    }
}

// A send without blocking: its result arrives through the event loop; a missing window or one
// that never answers gives nothing, once, after the time limit at the latest.
TEST_F(WindowMessages, AsyncSendsDeliverTheirResultOrGiveUpOnce) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    RemoteWindow answering("answering", [](const Message& m) { return m.wParam + m.lParam; });
    RemoteWindow silent("silent", [](const Message&) {
        std::this_thread::sleep_for(700ms);
        return 1;
    });
    MessageWindow window("asking", {});
    ASSERT_TRUE(window.listen());
    struct Outcome {
        int calls = 0;
        std::optional<int64_t> result;
    };
    Outcome a, b, c;
    window.sendAsync("answering", {1, 40, 2}, 2000, [&](auto r) { ++a.calls, a.result = r; });
    window.sendAsync("silent", {1, 0, 0}, 200, [&](auto r) { ++b.calls, b.result = r; });
    window.sendAsync("nobody", {1, 0, 0}, 2000, [&](auto r) { ++c.calls, c.result = r; });
    const auto start = std::chrono::steady_clock::now();
    serveUntil([&] { return a.calls && b.calls && c.calls; }, 3000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);
    serveUntil([] { return false; }, 100ms);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.result, 42);
    EXPECT_EQ(b.calls, 1);
    EXPECT_FALSE(b.result.has_value());
    EXPECT_EQ(c.calls, 1);
    EXPECT_FALSE(c.result.has_value());
}
