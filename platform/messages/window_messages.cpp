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
constexpr int kServeTimeoutMs = 1000; // a connected peer must deliver its request by then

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

// The waiting half of a send: the reply on `fd`, handling messages to `own` meanwhile.
std::optional<int64_t> awaitReply(int fd, MessageWindow* own, int ownFd, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {ownFd, POLLIN, 0}};
        const int r = ::poll(fds, ownFd >= 0 ? 2 : 1, remainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        if (fds[0].revents) {
            uint8_t reply[kReplyBytes];
            if (!readFully(fd, reply, sizeof reply, deadline) || get32(reply) != kReplyMagic)
                return std::nullopt;
            return static_cast<int64_t>(get64(reply + 4));
        }
        if (ownFd >= 0 && fds[1].revents && own) own->handlePending();
    }
}

std::optional<int64_t> sendFrom(MessageWindow* own, int ownFd, const QString& title,
                                const Message& m, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = connectTo(title, timeoutMs);
    if (fd < 0) return std::nullopt;
    if (!peerIsSameUser(fd)) {
        ::close(fd);
        return std::nullopt;
    }
    uint8_t req[kRequestBytes];
    put32(req, kRequestMagic);
    put32(req + 4, m.number);
    put64(req + 8, static_cast<uint64_t>(m.wParam));
    put64(req + 16, static_cast<uint64_t>(m.lParam));
    std::optional<int64_t> result;
    if (writeFully(fd, req, sizeof req)) result = awaitReply(fd, own, ownFd, remainingMs(deadline));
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

MessageWindow::MessageWindow(QString title, Handler handler, QObject* parent)
    : QObject(parent), title_(std::move(title)), handler_(std::move(handler)) {}

MessageWindow::~MessageWindow() {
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
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { handlePending(); });
    }
    return true;
}

void MessageWindow::handlePending() {
    if (listenFd_ < 0) return;
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return; // EAGAIN: nothing more waiting
        }
        serve(fd);
    }
}

void MessageWindow::serve(int fd) {
    uint8_t req[kRequestBytes];
    const auto deadline = Clock::now() + std::chrono::milliseconds(kServeTimeoutMs);
    std::optional<Message> m;
    if (peerIsSameUser(fd) && readFully(fd, req, sizeof req, deadline))
        m = decodeRequest(req, sizeof req);
    if (m) {
        const int64_t result = handler_ ? handler_(*m) : 0;
        uint8_t reply[kReplyBytes];
        put32(reply, kReplyMagic);
        put64(reply + 4, static_cast<uint64_t>(result));
        writeFully(fd, reply, sizeof reply);
    }
    ::close(fd);
}

std::optional<int64_t> MessageWindow::send(const QString& title, const Message& message,
                                           int timeoutMs) {
    return sendFrom(this, listenFd_, title, message, timeoutMs);
}

std::optional<int64_t> sendMessage(const QString& title, const Message& message, int timeoutMs) {
    return sendFrom(nullptr, -1, title, message, timeoutMs);
}

bool windowExists(const QString& title) {
    const int fd = connectTo(title, kProbeTimeoutMs);
    if (fd == kConnectBusy) return true;
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace winmsg
