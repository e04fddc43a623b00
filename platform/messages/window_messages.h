// SPDX-License-Identifier: Apache-2.0
// Messages between the programs' windows, found by window title.
//
// A window that takes messages listens on a Unix-domain socket named from its exact title inside
// a private runtime folder ($XDG_RUNTIME_DIR/suite-windows, else /tmp/suite-windows-<uid>; mode
// 0700, sockets user-only, peers of another user refused). A message is (number, wParam, lParam).
// Sending waits until the receiver has handled the message and returns the handler's result
// (send semantics), with a time limit so that a dead peer cannot hang the sender. While it waits,
// the sender keeps taking messages sent to its own window, so a reply sent to it from inside the
// receiver's handler does not deadlock.
//
// The receiving side never blocks its thread on a peer: every connection is read as its bytes
// arrive, the handler runs only for a complete 24-byte request, and a connection that has not
// delivered one within kRequestTimeoutMs is dropped. Handlers never run inside one another: a
// message that completes while a handler runs (or while its deferred result is outstanding, see
// deferResult()) waits in a bounded queue and is handled afterwards, in order of arrival; what
// does not fit is dropped (its sender gets no result) and counted.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct pollfd;

namespace winmsg {

struct Message {
    uint32_t number = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
};

// The stored form of a request: 24 bytes (magic, number, wParam, lParam, little-endian).
// Anything else is no message.
std::optional<Message> decodeRequest(const uint8_t* bytes, std::size_t size);

// The folder of the sockets, created with mode 0700 when missing. Empty when it cannot be made
// private (wrong owner or permissions).
QString runtimeDir();
// The socket path of a title (a hash of it, so that any title fits the path limit).
QString socketPath(const QString& title);

// A connected peer must deliver its whole request within this time.
inline constexpr int kRequestTimeoutMs = 1000;
// Messages that may wait while a handler runs.
inline constexpr int kDefaultQueueLimit = 16;
// Connections that may be open without a complete request; a newer one drops the oldest.
inline constexpr int kMaxIncompleteConnections = 32;

class MessageWindow : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<int64_t(const Message&)>;
    // Gives the sender of a deferred message its result; later calls do nothing.
    using Completion = std::function<void(int64_t result)>;
    using SendDone = std::function<void(std::optional<int64_t> result)>;

    explicit MessageWindow(QString title, Handler handler, QObject* parent = nullptr);
    ~MessageWindow() override;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Starts taking messages; false when another live window has the title or the socket cannot
    // be made (errorString() says why). A stale socket file of an ended program is replaced.
    bool listen();
    bool isListening() const { return listenFd_ >= 0; }
    QString errorString() const { return error_; }
    const QString& title() const { return title_; }

    // Sends to the window with `title`: nothing when there is none, it refuses, or it does not
    // answer within `timeoutMs`. Messages to this window are taken while waiting (handled when no
    // handler of this window is running, queued otherwise).
    std::optional<int64_t> send(const QString& title, const Message& message, int timeoutMs = 5000);

    // Sends without blocking the thread: `done` runs later on this thread with what send() would
    // return. It is not called when this window goes first. A thread without an event loop waits
    // as send() does and calls `done` before returning.
    void sendAsync(const QString& title, const Message& message, int timeoutMs, SendDone done);

    // Called from inside the handler: the sender's result becomes the value later given to the
    // returned completion, not the handler's return value, and the window handles no other
    // message until then (they queue). Outside a handler: an empty function.
    Completion deferResult();

    // True while a handler runs or a deferred result is outstanding.
    bool busy() const { return current_ != nullptr; }
    void setQueueLimit(int limit) { queueLimit_ = limit < 0 ? 0 : limit; }
    int queueLimit() const { return queueLimit_; }
    int queuedMessages() const { return static_cast<int>(queue_.size()); }
    // Complete messages dropped because the queue was full.
    std::size_t droppedMessages() const { return droppedMessages_; }
    // Connections dropped without a complete request (too slow, too many, or bad bytes).
    std::size_t droppedConnections() const { return droppedConnections_; }

    // Takes every connection and byte already waiting, handles what is complete and drops what is
    // overdue (for threads without an event loop, and for the waiting half of send()).
    void handlePending();
    // The descriptors whose readiness means work for handlePending() (for waiting loops).
    void appendPollFds(std::vector<pollfd>& fds) const;

private:
    struct Connection;
    class AsyncSend;
    using Clock = std::chrono::steady_clock;

    void acceptPending();
    void readFrom(Connection* connection);
    void messageComplete(Connection* connection);
    void runQueued();
    void finish(uint64_t serial, int64_t result);
    void dropReading(std::list<std::unique_ptr<Connection>>::iterator it);
    void expireStale();
    void scheduleExpiry();
    void sendFinished(AsyncSend* send);

    QString title_;
    Handler handler_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QString error_;

    std::list<std::unique_ptr<Connection>> reading_; // in order of arrival
    std::deque<std::unique_ptr<Connection>> queue_;
    std::unique_ptr<Connection> current_; // the message being handled
    uint64_t serial_ = 0;                 // of current_
    bool inHandler_ = false;
    bool deferred_ = false;
    bool running_ = false;
    int queueLimit_ = kDefaultQueueLimit;
    std::size_t droppedMessages_ = 0;
    std::size_t droppedConnections_ = 0;
    QTimer expiry_;
    std::vector<std::unique_ptr<AsyncSend>> sends_;
    std::vector<std::unique_ptr<AsyncSend>> ended_; // deleted when the event loop is back
    std::shared_ptr<bool> alive_;
};

// Sends from a program without a window of its own.
std::optional<int64_t> sendMessage(const QString& title, const Message& message,
                                   int timeoutMs = 5000);
// True when a window with the title is listening.
bool windowExists(const QString& title);

} // namespace winmsg
