#include "support/temp_dir.h"
#include "window_messages.h"

#include <QCoreApplication>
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
