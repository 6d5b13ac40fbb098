#include "platform/singleinstance.h"

#include "common/filedescriptor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

constexpr quint32 HandOverMagic = 0x564d4c31; // "VML1"
constexpr int HeaderSize = 8;                 // magic, payload size
// Far beyond any real command line (thousands of paths), small enough that a stray writer cannot make us
// hold much memory.
constexpr quint32 MaxPayload = 16u * 1024u * 1024u;
constexpr char Ack = 'A';

// Ours and closed to everyone else: then no other user can reach the socket or plant one of theirs.
bool IsPrivateFolder(const QString& folder) {
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// A folder in which nobody else can rename or replace what we make: ours or the system's, and open to
// others' writing only with the sticky bit (as /tmp is).
bool IsSafeParent(const QString& folder) {
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
        return false;
    }
    const bool ownerTrusted = info.st_uid == ::geteuid() || info.st_uid == 0;
    const bool othersMayReplace = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
    return ownerTrusted && !othersMayReplace;
}

// "velmora-<uid>" in parent, made 0700 if it is not there; then checked as Qt checks its own runtime
// folder: not a link, a folder, ours, and mode 0700 exactly. Empty when any of it fails.
QString OwnPrivateFolder(const QString& parent) {
    if (!IsSafeParent(parent)) {
        return QString();
    }
    const QString folder = parent + QStringLiteral("/velmora-%1").arg(::geteuid());
    const QByteArray encoded = QFile::encodeName(folder);
    // No stat before the mkdir: a "not there" could be out of date by the time we make it.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        return QString();
    }
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 07777) != 0700) {
        return QString();
    }
    return folder;
}

// Where the channel lives: the session's runtime folder when it is private; otherwise (a desktop that
// leaves it open to others, or none at all) a private folder of our own in it or in the temporary folder.
// Empty when no safe place exists.
QString ChannelFolder() {
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (IsPrivateFolder(runtime)) {
        return runtime;
    }
    for (const QString& parent : {runtime, QDir::tempPath()}) {
        if (const QString own = OwnPrivateFolder(parent); !own.isEmpty()) {
            return own;
        }
    }
    return QString();
}

// The channel's files in its folder: "velmora-<uid>" + suffix.
QString ChannelPath(const QString& folder, QStringView suffix) {
    return folder + QStringLiteral("/velmora-%1").arg(::geteuid()) + suffix.toString();
}

// Serialises the choice between "hand over" and "become the running instance" among launches made at
// the same moment. The kernel drops the lock when its holder dies, so a killed launch leaves none behind.
class StartLock {
public:
    // Closing the descriptor with the lock releases the lock.
    explicit StartLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    }

    bool acquire(const QDeadlineTimer& deadline) {
        if (m_fd.get() < 0) {
            return false;
        }
        for (;;) {
            if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0) {
                return true;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(5);
        }
    }

private:
    FileDescriptor m_fd;
};

// The socket's address; false when the path does not fit into one.
bool MakeAddress(const QString& path, sockaddr_un& address) {
    const QByteArray encoded = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return true;
}

int RemainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(
        std::clamp<qint64>(deadline.remainingTime(), 0, LocalSocketInstance::HandOverTimeoutMs));
}

// Until the socket is ready for events (or has hung up: the next call says so), at most until the deadline.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

// The hand-over as it travels: magic and payload size (big-endian), then the payload in Qt's data stream.
QByteArray Frame(const QStringList& arguments, const QString& currentFolder, const QDeadlineTimer& deadline) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        // The launch's deadline on the system-wide monotonic clock: past it the launch has given up and
        // ended, and a late hand-over must not act behind its back.
        out << arguments << currentFolder << static_cast<qint64>(deadline.deadlineNSecs());
    }
    QByteArray frame;
    {
        QDataStream out(&frame, QIODevice::WriteOnly);
        out << HandOverMagic << static_cast<quint32>(payload.size());
    }
    return frame + payload;
}

// The payload as Frame writes it, checked before Qt's data stream reads it: the stream trusts the counts
// and lengths it finds and reserves room for them, so that a frame of twenty bytes claiming four
// thousand million strings would have it ask for a hundred gigabytes.
class PayloadCheck {
public:
    explicit PayloadCheck(QByteArrayView payload) : m_rest(payload) {}

    bool wellFormed() {
        quint32 count = 0;
        // Each string takes at least its four bytes of length.
        if (!take(count) || count > m_rest.size() / 4) {
            return false;
        }
        for (quint32 i = 0; i < count; ++i) {
            if (!skipString()) {
                return false;
            }
        }
        return skipString() && m_rest.size() == static_cast<qsizetype>(sizeof(qint64));
    }

private:
    bool take(quint32& value) {
        if (m_rest.size() < 4) {
            return false;
        }
        value = qFromBigEndian<quint32>(m_rest.data());
        m_rest = m_rest.sliced(4);
        return true;
    }
    // A string: its length in bytes (all ones for a null string), then as many bytes of UTF-16.
    bool skipString() {
        quint32 bytes = 0;
        if (!take(bytes)) {
            return false;
        }
        if (bytes == 0xffffffffu) {
            return true;
        }
        if (bytes % 2 != 0 || bytes > static_cast<quint64>(m_rest.size())) {
            return false;
        }
        m_rest = m_rest.sliced(bytes);
        return true;
    }

    QByteArrayView m_rest;
};

enum class Delivery { NotRunning, Delivered, Lost };

Delivery HandOver(const QString& path, const QStringList& arguments, const QString& currentFolder,
                  const QDeadlineTimer& deadline) {
    sockaddr_un address{};
    if (!MakeAddress(path, address)) {
        return Delivery::NotRunning; // nobody can listen there either
    }
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return Delivery::Lost;
    }
    // A running instance with a full queue of connections keeps the connect waiting, no longer than our
    // deadline (a zero timeout would mean no limit at all).
    const int ms = std::max(1, RemainingMs(deadline));
    const timeval timeout{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        if (error == EINTR && !deadline.hasExpired()) {
            continue;
        }
        // Only a missing socket or one nobody listens on means no instance runs; anything else (a busy
        // instance, a timeout) is an instance we must not replace.
        return error == ENOENT || error == ECONNREFUSED ? Delivery::NotRunning : Delivery::Lost;
    }
    const QByteArray frame = Frame(arguments, currentFolder, deadline);
    for (qsizetype sent = 0; sent < frame.size();) {
        const ssize_t n = ::send(socket.get(), frame.constData() + sent,
                                 static_cast<std::size_t>(frame.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   WaitFor(socket.get(), POLLOUT, deadline)) {
            continue;
        } else {
            return Delivery::Lost;
        }
    }
    for (;;) {
        char reply = 0;
        const ssize_t n = ::recv(socket.get(), &reply, 1, MSG_DONTWAIT);
        if (n == 1) {
            return reply == Ack ? Delivery::Delivered : Delivery::Lost;
        }
        if (n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                                         WaitFor(socket.get(), POLLIN, deadline)))) {
            continue;
        }
        return Delivery::Lost; // closed unanswered, or no answer in time
    }
}

bool PeerIsThisUser(int socket) {
#ifdef SO_PEERCRED
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::geteuid();
#else
    Q_UNUSED(socket);
    return true; // the private folder and the socket's own permissions already keep others out
#endif
}

} // namespace

// One launch's connection, read as its bytes come; it goes once the hand-over is read, refused or late.
class LocalSocketInstance::Connection : public QObject {
public:
    Connection(int socket, LocalSocketInstance& owner)
        : QObject(&owner), m_socket(socket), m_owner(owner), m_notifier(socket, QSocketNotifier::Read) {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { Read(); });
        // A launch that connects and then stalls must not hold anything for long.
        QTimer::singleShot(HandOverTimeoutMs, this, [this] { Finish(); });
    }
    ~Connection() override { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    void Close() {
        if (m_socket >= 0) {
            m_notifier.setEnabled(false);
            ::close(m_socket);
            m_socket = -1;
        }
    }
    void Finish() {
        Close();
        deleteLater();
    }

    // What has come so far; never more than the frame the header announced.
    void Read() {
        for (;;) {
            const qsizetype wanted =
                (m_payloadSize < 0 ? HeaderSize : HeaderSize + m_payloadSize) - m_bytes.size();
            if (wanted == 0) {
                break;
            }
            const qsizetype had = m_bytes.size();
            m_bytes.resize(had + std::min<qsizetype>(wanted, 64 * 1024));
            const ssize_t n = ::recv(m_socket, m_bytes.data() + had,
                                     static_cast<std::size_t>(m_bytes.size() - had), MSG_DONTWAIT);
            const int error = errno;
            m_bytes.resize(had + std::max<qsizetype>(n, 0));
            if (n > 0) {
                if (m_payloadSize < 0 && m_bytes.size() == HeaderSize && !ReadHeader()) {
                    Finish();
                    return;
                }
            } else if (n < 0 && error == EINTR) {
                continue;
            } else if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
                return; // the rest comes later
            } else {
                Finish(); // the launch closed before it had sent everything
                return;
            }
        }
        const QByteArray payload = m_bytes.sliced(HeaderSize);
        if (!PayloadCheck(payload).wellFormed()) {
            Finish(); // not from a launch of ours: dropped unanswered
            return;
        }
        QStringList arguments;
        QString currentFolder;
        qint64 senderDeadlineNs = 0;
        QDataStream in(payload);
        in.setVersion(QDataStream::Qt_6_4);
        in >> arguments >> currentFolder >> senderDeadlineNs;
        if (in.status() != QDataStream::Ok || !in.atEnd() ||
            QDeadlineTimer::current().deadlineNSecs() > senderDeadlineNs) {
            Finish();
            return;
        }
        // Answer before acting: the handler may ask the user something, and the launch is not kept waiting.
        const char ack = Ack;
        [[maybe_unused]] const ssize_t answered = ::send(m_socket, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        LocalSocketInstance& owner = m_owner;
        Finish();
        emit owner.NewInstanceLoad(arguments, currentFolder);
    }

    bool ReadHeader() {
        quint32 magic = 0;
        quint32 size = 0;
        QDataStream header(m_bytes);
        header >> magic >> size;
        if (magic != HandOverMagic || size > MaxPayload) {
            return false;
        }
        m_payloadSize = size;
        return true;
    }

    int m_socket;
    LocalSocketInstance& m_owner;
    QSocketNotifier m_notifier;
    QByteArray m_bytes;
    qsizetype m_payloadSize = -1; // known once the header is in
};

LocalSocketInstance::LocalSocketInstance(QObject* parent) : OneInstance(parent) {}

LocalSocketInstance::~LocalSocketInstance() {
    stopListening();
}

QString LocalSocketInstance::SocketPath() {
    const QString folder = ChannelFolder();
    return folder.isEmpty() ? QString() : ChannelPath(folder, u".socket");
}

OneInstance::Role LocalSocketInstance::Start(const QStringList& arguments, const QString& currentFolder) {
    if (m_listener >= 0) {
        return Role::First;
    }
    const QDeadlineTimer deadline(HandOverTimeoutMs);
    const QString folder = ChannelFolder();
    if (folder.isEmpty()) {
        std::fputs("velmora: no private folder for the single-instance channel (XDG_RUNTIME_DIR and the "
                   "temporary folder are open to others): running without it, so a later launch opens "
                   "another window\n",
                   stderr);
        return Role::Unguarded;
    }
    const QString path = ChannelPath(folder, u".socket");
    // A hand-over the running instance did not take in time is lost; whoever launched us hears of it.
    const auto handedOver = [](Delivery delivery) {
        if (delivery == Delivery::Lost) {
            std::fputs("velmora: the running instance did not take this command line in time; it is lost\n",
                       stderr);
        }
        return Role::SecondLaunch;
    };
    if (const Delivery delivery = HandOver(path, arguments, currentFolder, deadline);
        delivery != Delivery::NotRunning) {
        return handedOver(delivery);
    }
    StartLock lock(ChannelPath(folder, u".lock"));
    if (!lock.acquire(deadline)) {
        // Another launch is deciding right now and takes longer than we may wait: treat it as running.
        return handedOver(Delivery::Lost);
    }
    // Someone may have become the running instance while we waited for the lock.
    if (const Delivery delivery = HandOver(path, arguments, currentFolder, deadline);
        delivery != Delivery::NotRunning) {
        return handedOver(delivery);
    }
    sockaddr_un address{};
    if (!MakeAddress(path, address)) {
        return Role::Unguarded;
    }
    // Nobody listens: whatever socket is left belongs to an instance that was killed.
    const QByteArray encodedPath = QFile::encodeName(path);
    ::unlink(encodedPath.constData());
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.get() < 0 ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Role::Unguarded;
    }
    // Only this user may connect, also should the folder be opened to others later.
    if (::chmod(encodedPath.constData(), S_IRUSR | S_IWUSR) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0) {
        ::unlink(encodedPath.constData());
        return Role::Unguarded;
    }
    m_listener = listener.release();
    m_path = path;
    if (QCoreApplication::instance() != nullptr) {
        StartTakingHandOvers();
    }
    return Role::First;
}

void LocalSocketInstance::StartTakingHandOvers() {
    if (m_listener < 0 || m_notifier != nullptr) {
        return;
    }
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalSocketInstance::acceptConnections);
}

void LocalSocketInstance::acceptConnections() {
    for (;;) {
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return; // none waiting any more
        }
        if (!PeerIsThisUser(socket)) {
            ::close(socket);
            continue;
        }
        // Owned by this; it goes by itself once done. Its bytes may be there already: the notifier says so.
        new Connection(socket, *this);
    }
}

void LocalSocketInstance::stopListening() {
    if (m_listener < 0) {
        return;
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listener);
    m_listener = -1;
    // The socket goes with the instance, so the next launch finds nobody rather than a dead socket.
    ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace velmora
