// Messages between the programs' windows, found by window title.
//
// A window that takes messages listens on a Unix-domain socket named from its exact title inside
// a private runtime folder ($XDG_RUNTIME_DIR/suite-windows, else /tmp/suite-windows-<uid>; mode
// 0700, sockets user-only, peers of another user refused). A message is (number, wParam, lParam).
// Sending waits until the receiver has handled the message and returns the handler's result
// (send semantics), with a time limit so that a dead peer cannot hang the sender. While it waits,
// the sender keeps handling messages sent to its own window, so a reply sent to it from inside
// the receiver's handler does not deadlock.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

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

class MessageWindow : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<int64_t(const Message&)>;

    explicit MessageWindow(QString title, Handler handler, QObject* parent = nullptr);
    ~MessageWindow() override;

    // Starts taking messages; false when another live window has the title or the socket cannot
    // be made (errorString() says why). A stale socket file of an ended program is replaced.
    bool listen();
    bool isListening() const { return listenFd_ >= 0; }
    QString errorString() const { return error_; }
    const QString& title() const { return title_; }

    // Sends to the window with `title`: nothing when there is none, it refuses, or it does not
    // answer within `timeoutMs`. Messages to this window are handled while waiting.
    std::optional<int64_t> send(const QString& title, const Message& message, int timeoutMs = 5000);

    // Handles every message already waiting (for tests and for callers that poll).
    void handlePending();

private:
    void acceptOne();
    void serve(int fd);

    QString title_;
    Handler handler_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QString error_;
};

// Sends from a program without a window of its own.
std::optional<int64_t> sendMessage(const QString& title, const Message& message,
                                   int timeoutMs = 5000);
// True when a window with the title is listening.
bool windowExists(const QString& title);

} // namespace winmsg
