// SPDX-License-Identifier: Apache-2.0
#include "window_messages.h"

#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace winmsg {

namespace {

constexpr uint32_t kRequestMagic = 0x47534D57; // "WMSG"
constexpr uint32_t kReplyMagic = 0x53455257;   // "WRES"
constexpr std::size_t kRequestBytes = 24;
constexpr std::size_t kReplyBytes = 12;

using Clock = std::chrono::steady_clock;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Reads exactly n bytes before the deadline.
bool readFully(int fd, uint8_t* buf, std::size_t n, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        const ssize_t got = ::recv(fd, buf + done, n - done, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool writeFully(int fd, const uint8_t* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::send(fd, buf + done, n - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool fillAddress(const QString& path, sockaddr_un& addr) {
    const QByteArray bytes = path.toLocal8Bit();
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) >= sizeof addr.sun_path)
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

constexpr int kConnectBusy = -2;
constexpr int kProbeTimeoutMs = 1000;

// Connects to the window's socket. A listener whose queue is full (a peer that stopped taking
// connections) would block a plain connect() without limit: the connect is non-blocking and
// retried until the time limit, which then gives kConnectBusy. Other failures give -1.
int connectTo(const QString& title, int timeoutMs) {
    const QString path = socketPath(title);
    sockaddr_un addr{};
    if (path.isEmpty() || !fillAddress(path, addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || remainingMs(deadline) == 0) {
            const bool busy = errno == EAGAIN;
            ::close(fd);
            return busy ? kConnectBusy : -1;
        }
        ::poll(nullptr, 0, std::min(10, remainingMs(deadline)));
    }
    // The exchange itself waits with poll(); the descriptor goes back to blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

void encodeRequest(const Message& m, uint8_t* req) {
    put32(req, kRequestMagic);
    put32(req + 4, m.number);
    put64(req + 8, static_cast<uint64_t>(m.wParam));
    put64(req + 16, static_cast<uint64_t>(m.lParam));
}

// The waiting half of a send: the reply on `fd`, taking messages to `own` meanwhile.
std::optional<int64_t> awaitReply(int fd, MessageWindow* own, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign(1, pollfd{fd, POLLIN, 0});
        if (own) own->appendPollFds(fds);
        // The own window's deadlines (a silent peer to drop) are checked at least every 100 ms.
        const int wait = own ? std::min(100, remainingMs(deadline)) : remainingMs(deadline);
        const int r = ::poll(fds.data(), fds.size(), wait);
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (r > 0 && fds[0].revents) {
            uint8_t reply[kReplyBytes];
            if (!readFully(fd, reply, sizeof reply, deadline) || get32(reply) != kReplyMagic)
                return std::nullopt;
            return static_cast<int64_t>(get64(reply + 4));
        }
        if (own) own->handlePending();
        if (remainingMs(deadline) == 0) return std::nullopt;
    }
}

std::optional<int64_t> sendFrom(MessageWindow* own, const QString& title, const Message& m,
                                int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = connectTo(title, timeoutMs);
    if (fd < 0) return std::nullopt;
    if (!peerIsSameUser(fd)) {
        ::close(fd);
        return std::nullopt;
    }
    uint8_t req[kRequestBytes];
    encodeRequest(m, req);
    std::optional<int64_t> result;
    if (writeFully(fd, req, sizeof req)) result = awaitReply(fd, own, remainingMs(deadline));
    ::close(fd);
    return result;
}

} // namespace

std::optional<Message> decodeRequest(const uint8_t* bytes, std::size_t size) {
    if (!bytes || size != kRequestBytes || get32(bytes) != kRequestMagic) return std::nullopt;
    return Message{get32(bytes + 4), static_cast<int64_t>(get64(bytes + 8)),
                   static_cast<int64_t>(get64(bytes + 16))};
}

QString runtimeDir() {
    const uid_t uid = ::getuid();
    QString dir;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (xdg && *xdg && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode))
        dir = QString::fromLocal8Bit(xdg) + "/suite-windows";
    else
        dir = QString("/tmp/suite-windows-%1").arg(uid);
    const QByteArray path = dir.toLocal8Bit();
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return {};
    // The folder must be ours and private: lstat so that a link planted in /tmp is refused.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return {};
    return dir;
}

QString socketPath(const QString& title) {
    const QString dir = runtimeDir();
    if (dir.isEmpty()) return {};
    const QByteArray hash =
        QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256).toHex().left(40);
    return dir + "/w-" + QString::fromLatin1(hash);
}

// --- receiving ------------------------------------------------------------------------------

struct MessageWindow::Connection {
    int fd = -1;
    uint8_t bytes[kRequestBytes] = {};
    std::size_t got = 0;
    Clock::time_point deadline;
    std::unique_ptr<QSocketNotifier> notifier;
    Message message;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Deletes a notifier still watching directly: only the window's end gets here without
    // stopWatching() first.
    ~Connection() {
        notifier.reset();
        if (fd >= 0) ::close(fd);
    }
    // The notifier may be the one whose signal is being delivered: it is switched off now and
    // deleted by the event loop.
    void stopWatching() {
        if (!notifier) return;
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
};

MessageWindow::MessageWindow(QString title, Handler handler, QObject* parent)
    : QObject(parent), title_(std::move(title)), handler_(std::move(handler)),
      alive_(std::make_shared<bool>(true)) {
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, [this] { expireStale(); });
}

MessageWindow::~MessageWindow() {
    *alive_ = false;
    sends_.clear();
    ended_.clear();
    reading_.clear();
    queue_.clear();
    current_.reset();
    if (listenFd_ >= 0) {
        notifier_.reset();
        ::close(listenFd_);
        ::unlink(socketPath(title_).toLocal8Bit().constData());
    }
}

bool MessageWindow::listen() {
    if (listenFd_ >= 0) return true;
    const QString path = socketPath(title_);
    sockaddr_un addr{};
    if (path.isEmpty() || !fillAddress(path, addr)) {
        error_ = "no private runtime folder for window messages";
        return false;
    }
    // A window whose queue is full is alive, only busy: its socket must not be replaced.
    if (const int live = connectTo(title_, kProbeTimeoutMs); live >= 0 || live == kConnectBusy) {
        if (live >= 0) ::close(live);
        error_ = QString("another window is already titled \"%1\"").arg(title_);
        return false;
    }
    ::unlink(addr.sun_path); // stale socket of a program that ended
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(addr.sun_path, 0600) != 0 || ::listen(fd, 16) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    listenFd_ = fd;
    // Threads without an event loop call handlePending() themselves.
    if (QThread::currentThread()->eventDispatcher()) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
    }
    return true;
}

void MessageWindow::handlePending() {
    if (listenFd_ < 0) return;
    acceptPending();
    for (auto it = reading_.begin(); it != reading_.end();) {
        Connection* c = (it++)->get(); // readFrom may remove it
        readFrom(c);
    }
    expireStale();
}

void MessageWindow::appendPollFds(std::vector<pollfd>& fds) const {
    if (listenFd_ < 0) return;
    fds.push_back(pollfd{listenFd_, POLLIN, 0});
    for (const auto& c : reading_) fds.push_back(pollfd{c->fd, POLLIN, 0});
}

void MessageWindow::acceptPending() {
    // A bounded number per call, so that a peer reconnecting without pause cannot keep the
    // thread here.
    for (int accepted = 0; accepted < 2 * kMaxIncompleteConnections; ++accepted) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break; // EAGAIN: nothing more waiting
        }
        if (!peerIsSameUser(fd)) {
            ::close(fd);
            ++droppedConnections_;
            continue;
        }
        if (reading_.size() >= static_cast<std::size_t>(kMaxIncompleteConnections))
            dropReading(reading_.begin());
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
        Connection* raw = c.get();
        if (notifier_) {
            c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            connect(c->notifier.get(), &QSocketNotifier::activated, this,
                    [this, raw] { readFrom(raw); });
        }
        reading_.push_back(std::move(c));
        readFrom(raw);
    }
    scheduleExpiry();
}

void MessageWindow::readFrom(Connection* c) {
    const auto it =
        std::find_if(reading_.begin(), reading_.end(), [c](const auto& p) { return p.get() == c; });
    if (it == reading_.end()) return;
    while (c->got < kRequestBytes) {
        const ssize_t n = ::recv(c->fd, c->bytes + c->got, kRequestBytes - c->got, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // more later
        if (n <= 0) {                                                   // closed or failed
            dropReading(it);
            return;
        }
        c->got += static_cast<std::size_t>(n);
    }
    const std::optional<Message> m = decodeRequest(c->bytes, kRequestBytes);
    if (!m) {
        dropReading(it);
        return;
    }
    c->message = *m;
    c->stopWatching();
    std::unique_ptr<Connection> done = std::move(*it);
    reading_.erase(it);
    if (current_ || running_) {
        if (queue_.size() >= static_cast<std::size_t>(queueLimit_)) {
            ++droppedMessages_; // the sender gets no result
            return;
        }
        queue_.push_back(std::move(done));
        return;
    }
    queue_.push_back(std::move(done));
    runQueued();
}

void MessageWindow::runQueued() {
    if (running_) return;
    running_ = true;
    const std::shared_ptr<bool> alive = alive_;
    while (!current_ && !queue_.empty()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
        const uint64_t serial = ++serial_;
        inHandler_ = true;
        deferred_ = false;
        const int64_t result = handler_ ? handler_(current_->message) : 0;
        if (!*alive) return; // the handler ended this window
        inHandler_ = false;
        if (!deferred_) finish(serial, result);
    }
    running_ = false;
}

MessageWindow::Completion MessageWindow::deferResult() {
    if (!inHandler_ || !current_) return {};
    deferred_ = true;
    const uint64_t serial = serial_;
    const std::weak_ptr<bool> alive = alive_;
    return [this, serial, alive](int64_t result) {
        const auto a = alive.lock();
        if (a && *a) finish(serial, result);
    };
}

void MessageWindow::finish(uint64_t serial, int64_t result) {
    if (!current_ || serial != serial_) return;
    uint8_t reply[kReplyBytes];
    put32(reply, kReplyMagic);
    put64(reply + 4, static_cast<uint64_t>(result));
    // A fresh reply fits the socket buffer; a sender that has gone simply misses it.
    (void)::send(current_->fd, reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
    current_.reset();
    if (!running_) runQueued();
}

void MessageWindow::dropReading(std::list<std::unique_ptr<Connection>>::iterator it) {
    ++droppedConnections_;
    (*it)->stopWatching();
    reading_.erase(it);
}

void MessageWindow::expireStale() {
    const auto now = Clock::now();
    while (!reading_.empty() && reading_.front()->deadline <= now) dropReading(reading_.begin());
    scheduleExpiry();
}

void MessageWindow::scheduleExpiry() {
    if (!notifier_) return; // without an event loop handlePending() checks the deadlines
    if (reading_.empty()) {
        expiry_.stop();
        return;
    }
    // All connections have the same time limit: the oldest is due first.
    expiry_.start(std::max(1, remainingMs(reading_.front()->deadline)));
}

// --- sending ---------------------------------------------------------------------------------

// One send in flight without blocking the thread: connect (retried while the receiver's queue
// is full), write the request, collect the 12-byte reply, all through the event loop.
class MessageWindow::AsyncSend {
public:
    AsyncSend(MessageWindow& owner, const QString& title, const Message& m, int timeoutMs,
              SendDone done)
        : owner_(owner), done_(std::move(done)),
          deadline_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {
        encodeRequest(m, request_);
        const QString path = socketPath(title);
        if (path.isEmpty() || !fillAddress(path, addr_)) return;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &owner_, [this] { tryConnect(); });
    }
    ~AsyncSend() {
        if (notifier_) notifier_->setEnabled(false);
        notifier_.reset();
        if (fd_ >= 0) ::close(fd_);
    }

    void start() {
        if (fd_ < 0) {
            end(std::nullopt);
            return;
        }
        tryConnect();
    }

private:
    void tryConnect() {
        if (connected_) { // the timer now marks the deadline of the reply
            end(std::nullopt);
            return;
        }
        int r;
        do r = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            if (errno == EAGAIN && remainingMs(deadline_) > 0) {
                timer_.start(std::min(10, remainingMs(deadline_)));
                return;
            }
            end(std::nullopt);
            return;
        }
        connected_ = true;
        if (!peerIsSameUser(fd_) ||
            ::send(fd_, request_, sizeof request_, MSG_NOSIGNAL | MSG_DONTWAIT) !=
                static_cast<ssize_t>(sizeof request_)) {
            end(std::nullopt);
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &owner_,
                         [this] { readReply(); });
        timer_.start(std::max(0, remainingMs(deadline_)));
    }

    void readReply() {
        while (got_ < kReplyBytes) {
            const ssize_t n = ::recv(fd_, reply_ + got_, kReplyBytes - got_, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                end(std::nullopt);
                return;
            }
            got_ += static_cast<std::size_t>(n);
        }
        if (get32(reply_) != kReplyMagic) {
            end(std::nullopt);
            return;
        }
        end(static_cast<int64_t>(get64(reply_ + 4)));
    }

    // Given up or answered: once only. The window forgets this send before `done` runs, so that
    // `done` may send again or end the window.
    void end(std::optional<int64_t> result) {
        timer_.stop();
        if (notifier_) notifier_->setEnabled(false);
        SendDone done = std::move(done_);
        done_ = nullptr;
        owner_.sendFinished(this); // deletes this (the notifier later, through the event loop)
        if (done) done(result);
    }

    friend class MessageWindow;
    MessageWindow& owner_;
    SendDone done_;
    Clock::time_point deadline_;
    sockaddr_un addr_{};
    int fd_ = -1;
    bool connected_ = false;
    uint8_t request_[kRequestBytes] = {};
    uint8_t reply_[kReplyBytes] = {};
    std::size_t got_ = 0;
    QTimer timer_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

void MessageWindow::sendFinished(AsyncSend* send) {
    const auto it = std::find_if(sends_.begin(), sends_.end(),
                                 [send](const auto& p) { return p.get() == send; });
    if (it == sends_.end()) return;
    // Its notifier or timer may be the one whose signal is running: the object goes once the
    // event loop is back.
    ended_.push_back(std::move(*it));
    sends_.erase(it);
    if (ended_.size() == 1) QTimer::singleShot(0, this, [this] { ended_.clear(); });
}

std::optional<int64_t> MessageWindow::send(const QString& title, const Message& message,
                                           int timeoutMs) {
    return sendFrom(this, title, message, timeoutMs);
}

void MessageWindow::sendAsync(const QString& title, const Message& message, int timeoutMs,
                              SendDone done) {
    if (!QThread::currentThread()->eventDispatcher()) {
        const std::optional<int64_t> result = send(title, message, timeoutMs);
        if (done) done(result);
        return;
    }
    sends_.push_back(
        std::make_unique<AsyncSend>(*this, title, message, timeoutMs, std::move(done)));
    sends_.back()->start();
}

std::optional<int64_t> sendMessage(const QString& title, const Message& message, int timeoutMs) {
    return sendFrom(nullptr, title, message, timeoutMs);
}

bool windowExists(const QString& title) {
    const int fd = connectTo(title, kProbeTimeoutMs);
    if (fd == kConnectBusy) return true;
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace winmsg
