#include "platform/singleinstance.h"

#include "common/filedescriptor.h"
#include "common/smallfile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

constexpr quint32 HandOverMagic = 0x564d4c32; // "VML2"
constexpr int HeaderSize = 12;                // magic, payload size, the lists' bytes
// Far beyond any real command line (thousands of paths), small enough that a stray writer cannot make us
// hold much memory: the payload but its lists.
constexpr quint32 MaxPayload = 16u * 1024u * 1024u;
// The lists of one hand-over, and of all that the running instance holds at once: as much as one list
// file may hold.
constexpr qint64 MaxListBytes = MaxSmallFileSize;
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

// folder, made 0700 if it is not there; then checked as Qt checks its own runtime folder: not a link, a
// folder, ours, and mode 0700 exactly. Empty when any of it fails.
QString PrivateFolder(const QString& folder) {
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

// "velmora-<uid>" in parent, as PrivateFolder makes it, when parent is safe.
QString OwnPrivateFolder(const QString& parent) {
    if (!IsSafeParent(parent)) {
        return QString();
    }
    return PrivateFolder(parent + QStringLiteral("/velmora-%1").arg(::geteuid()));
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
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max()));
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

// The hand-over as it travels: magic, payload size and the lists' bytes (big-endian), then the payload: in
// Qt's data stream the arguments, the current folder and the launch's deadline, then the number of lists
// and each list as its length and its bytes.
class Frame {
public:
    Frame(const QStringList& arguments, const QString& currentFolder, const QList<QByteArray>& lists) {
        qint64 listBytes = 0;
        for (const QByteArray& list : lists) {
            listBytes += list.size();
        }
        m_bytes.reserve(HeaderSize + listBytes + 4 * lists.size() + 4096);
        QDataStream out(&m_bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << HandOverMagic << quint32(0) << static_cast<quint32>(std::min<qint64>(listBytes, UINT32_MAX));
        out << arguments << currentFolder;
        m_deadlineAt = m_bytes.size();
        out << qint64(0) << static_cast<quint32>(lists.size());
        for (const QByteArray& list : lists) {
            out.writeBytes(list.constData(), static_cast<uint>(list.size()));
        }
        qToBigEndian(static_cast<quint32>(m_bytes.size() - HeaderSize), m_bytes.data() + 4);
    }

    // The launch's deadline on the system-wide monotonic clock: past it the launch has given up and
    // ended, and a late hand-over must not act behind its back.
    void setDeadline(const QDeadlineTimer& deadline) {
        qToBigEndian(static_cast<qint64>(deadline.deadlineNSecs()), m_bytes.data() + m_deadlineAt);
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    qsizetype m_deadlineAt = 0;
};

// The payload as Frame writes it, checked before Qt's data stream reads it: the stream trusts the counts
// and lengths it finds and reserves room for them, so that a frame of twenty bytes claiming four
// thousand million strings would have it ask for a hundred gigabytes.
class PayloadCheck {
public:
    explicit PayloadCheck(QByteArrayView payload) : m_payload(payload), m_rest(payload) {}

    // listBytes: what the header said the lists hold together.
    bool wellFormed(quint32 listBytes) {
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
        if (!skipString() || m_rest.size() < static_cast<qsizetype>(sizeof(qint64))) {
            return false;
        }
        m_rest = m_rest.sliced(sizeof(qint64));
        m_argumentsEnd = offset();
        quint32 lists = 0;
        if (!take(lists) || lists > m_rest.size() / 4) {
            return false;
        }
        quint64 total = 0;
        for (quint32 i = 0; i < lists; ++i) {
            quint32 bytes = 0;
            if (!take(bytes) || bytes > static_cast<quint64>(m_rest.size())) {
                return false;
            }
            m_lists.append({offset(), static_cast<qsizetype>(bytes)});
            m_rest = m_rest.sliced(bytes);
            total += bytes;
        }
        return m_rest.isEmpty() && total == listBytes;
    }
    // Where the arguments, the folder and the deadline end, and where each list lies, in the payload.
    qsizetype argumentsEnd() const { return m_argumentsEnd; }
    const QList<HandOverLists::Span>& lists() const { return m_lists; }

private:
    qsizetype offset() const { return m_payload.size() - m_rest.size(); }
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

    QByteArrayView m_payload;
    QByteArrayView m_rest;
    qsizetype m_argumentsEnd = 0;
    QList<HandOverLists::Span> m_lists;
};

using Delivery = LocalSocketInstance::Delivery;

// Connects without waiting in the kernel: a connect that waits there for room in a busy instance's queue
// waits by a timeout of its own, apart from our deadline, and anew after every signal. A full queue is
// tried again until the deadline instead.
bool ConnectBefore(int socket, const sockaddr_un& address, const QDeadlineTimer& deadline, int& error) {
    for (;;) {
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        error = errno;
        if (error == EINPROGRESS) {
            int result = 0;
            socklen_t length = sizeof result;
            if (!WaitFor(socket, POLLOUT, deadline) ||
                ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
                error = ETIMEDOUT;
                return false;
            }
            error = result;
            return result == 0;
        }
        if (error != EINTR && error != EAGAIN) {
            return false;
        }
        if (deadline.hasExpired()) {
            error = ETIMEDOUT;
            return false;
        }
        if (error == EAGAIN) {
            QThread::msleep(static_cast<unsigned long>(std::min(5, RemainingMs(deadline))));
        }
    }
}

Delivery HandOver(const QString& path, const Frame& frame, const QDeadlineTimer& deadline) {
    sockaddr_un address{};
    if (!MakeAddress(path, address)) {
        return Delivery::NotRunning; // nobody can listen there either
    }
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) {
        return Delivery::Lost;
    }
    if (int error = 0; !ConnectBefore(socket.get(), address, deadline, error)) {
        // Only a missing socket or one nobody listens on means no instance runs; anything else (a busy
        // instance, a timeout) is an instance we must not replace.
        return error == ENOENT || error == ECONNREFUSED ? Delivery::NotRunning : Delivery::Lost;
    }
    const QByteArray& bytes = frame.bytes();
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(socket.get(), bytes.constData() + sent,
                                 static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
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

// Where hand-over copies of playlists are kept: beside the channel, in a folder of their own.
QString CopyFolderPath() {
    const QString channel = ChannelFolder();
    return channel.isEmpty()
               ? QString()
               : QDir::cleanPath(channel + QStringLiteral("/velmora-%1-playlists").arg(::geteuid()));
}

} // namespace

HandOverLists::HandOverLists(QByteArray buffer, QList<Span> spans, std::shared_ptr<void> hold)
    : m_data(std::make_shared<const Data>(Data{std::move(buffer), std::move(spans), std::move(hold)})) {}

QByteArrayView HandOverLists::at(qsizetype i) const {
    const Span& span = m_data->spans.at(i);
    return QByteArrayView(m_data->buffer).sliced(span.offset, span.size);
}

QList<QByteArrayView> HandOverLists::views() const {
    QList<QByteArrayView> all;
    for (qsizetype i = 0; i < size(); ++i) {
        all.append(at(i));
    }
    return all;
}

// What the lists of the hand-overs being read or carried out hold together; a reservation gives its
// bytes back when the last copy of its hand-over's lists goes.
struct LocalSocketInstance::ListBudget {
    qint64 inUse = 0;
    std::function<void()> freed;

    struct Reservation {
        std::weak_ptr<ListBudget> budget;
        qint64 bytes = 0;
        ~Reservation() {
            if (const std::shared_ptr<ListBudget> owner = budget.lock()) {
                owner->inUse -= bytes;
                if (owner->freed) {
                    owner->freed();
                }
            }
        }
    };
    // Null when the bytes do not fit now.
    static std::shared_ptr<Reservation> Reserve(const std::shared_ptr<ListBudget>& budget, qint64 bytes) {
        if (budget->inUse + bytes > MaxListBytes) {
            return nullptr;
        }
        budget->inUse += bytes;
        auto reservation = std::make_shared<Reservation>();
        reservation->budget = budget;
        reservation->bytes = bytes;
        return reservation;
    }
};

// One launch's connection, read as its bytes come; it goes once the hand-over is read, refused or late.
class LocalSocketInstance::Connection : public QObject {
public:
    Connection(int socket, LocalSocketInstance& owner)
        : QObject(&owner), m_socket(socket), m_owner(owner), m_notifier(socket, QSocketNotifier::Read) {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { Read(); });
        // A launch that connects and then stalls must not hold anything for long.
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this, [this] { Finish(); });
        m_timeout.start(HandOverTimeoutMs);
    }
    ~Connection() override { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Room for the lists may have come: a connection that waited for it reads on.
    void Resume() {
        if (m_waitingForRoom && m_socket >= 0 && TakeRoom()) {
            m_notifier.setEnabled(true);
            Read();
        }
    }

private:
    void Close() {
        if (m_socket >= 0) {
            m_notifier.setEnabled(false);
            ::close(m_socket);
            m_socket = -1;
        }
    }
    void Finish() {
        m_timeout.stop();
        Close();
        m_reservation.reset();
        deleteLater();
    }

    // The lists' bytes counted against what the instance holds at once; until there is room the
    // connection waits unread (its launch waits too, until its deadline).
    bool TakeRoom() {
        if (m_listBytes > 0) {
            m_reservation = ListBudget::Reserve(m_owner.m_budget, m_listBytes);
            m_waitingForRoom = m_reservation == nullptr;
            if (m_waitingForRoom) {
                m_notifier.setEnabled(false);
                return false;
            }
        }
        m_bytes.reserve(HeaderSize + m_payloadSize);
        return true;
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
                if (m_payloadSize < 0 && m_bytes.size() == HeaderSize) {
                    if (!ReadHeader()) {
                        Finish();
                        return;
                    }
                    if (!TakeRoom()) {
                        return;
                    }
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
        const QByteArrayView payload = QByteArrayView(m_bytes).sliced(HeaderSize);
        PayloadCheck check(payload);
        if (!check.wellFormed(static_cast<quint32>(m_listBytes))) {
            Finish(); // not from a launch of ours: dropped unanswered
            return;
        }
        QStringList arguments;
        QString currentFolder;
        qint64 senderDeadlineNs = 0;
        QDataStream in(QByteArray::fromRawData(payload.data(), check.argumentsEnd()));
        in.setVersion(QDataStream::Qt_6_4);
        in >> arguments >> currentFolder >> senderDeadlineNs;
        if (in.status() != QDataStream::Ok || !in.atEnd() ||
            QDeadlineTimer::current().deadlineNSecs() > senderDeadlineNs) {
            Finish();
            return;
        }
        HandOverLists lists;
        if (!check.lists().isEmpty()) {
            QList<HandOverLists::Span> spans = check.lists();
            for (HandOverLists::Span& span : spans) {
                span.offset += HeaderSize;
            }
            lists = HandOverLists(std::exchange(m_bytes, {}), std::move(spans), std::move(m_reservation));
        }
        // Answer before acting: the handler may ask the user something, and the launch is not kept waiting.
        const char ack = Ack;
        [[maybe_unused]] const ssize_t answered = ::send(m_socket, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        LocalSocketInstance& owner = m_owner;
        Finish();
        emit owner.NewInstanceLoad(arguments, currentFolder, lists);
    }

    bool ReadHeader() {
        quint32 magic = 0;
        quint32 size = 0;
        quint32 listBytes = 0;
        QDataStream header(m_bytes);
        header >> magic >> size >> listBytes;
        if (magic != HandOverMagic || listBytes > MaxListBytes || size < listBytes ||
            size - listBytes > MaxPayload) {
            return false;
        }
        m_payloadSize = size;
        m_listBytes = listBytes;
        // A large hand-over may take longer to come, as its launch waits longer for the answer.
        m_timeout.start(HandOverWaitMs(HeaderSize + m_payloadSize));
        return true;
    }

    int m_socket;
    LocalSocketInstance& m_owner;
    QSocketNotifier m_notifier;
    QTimer m_timeout;
    QByteArray m_bytes;
    qsizetype m_payloadSize = -1; // known once the header is in
    qint64 m_listBytes = 0;
    bool m_waitingForRoom = false;
    std::shared_ptr<ListBudget::Reservation> m_reservation;
};

int LocalSocketInstance::HandOverWaitMs(qint64 frameBytes) {
    return HandOverTimeoutMs + static_cast<int>(frameBytes / HandOverAllowanceBytes) * HandOverAllowanceMs;
}

LocalSocketInstance::LocalSocketInstance(QObject* parent)
    : OneInstance(parent), m_budget(std::make_shared<ListBudget>()) {
    // Queued: a reservation goes wherever the last copy of its lists goes, also inside a connection's
    // own reading.
    m_budget->freed = [this] {
        QMetaObject::invokeMethod(
            this, [this] { resumeWaitingConnections(); }, Qt::QueuedConnection);
    };
}

LocalSocketInstance::~LocalSocketInstance() {
    m_budget->freed = nullptr;
    for (QObject* child : QObjectList(children())) {
        delete dynamic_cast<Connection*>(child);
    }
    stopListening();
}

void LocalSocketInstance::resumeWaitingConnections() {
    for (QObject* child : QObjectList(children())) {
        if (auto* connection = dynamic_cast<Connection*>(child)) {
            connection->Resume();
        }
    }
}

QString LocalSocketInstance::SocketPath() {
    const QString folder = ChannelFolder();
    return folder.isEmpty() ? QString() : ChannelPath(folder, u".socket");
}

LocalSocketInstance::Delivery LocalSocketInstance::HandOverTo(const QString& path,
                                                              const QStringList& arguments,
                                                              const QString& currentFolder,
                                                              const QList<QByteArray>& lists,
                                                              const QDeadlineTimer& deadline) {
    Frame frame(arguments, currentFolder, lists);
    frame.setDeadline(deadline);
    return HandOver(path, frame, deadline);
}

OneInstance::Role LocalSocketInstance::Start(const QStringList& arguments, const QString& currentFolder,
                                             const QList<QByteArray>& lists) {
    if (m_listener >= 0) {
        return Role::First;
    }
    Frame frame(arguments, currentFolder, lists);
    const QDeadlineTimer deadline(HandOverWaitMs(frame.bytes().size()));
    frame.setDeadline(deadline);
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
            return Role::Lost;
        }
        return Role::SecondLaunch;
    };
    if (const Delivery delivery = HandOver(path, frame, deadline); delivery != Delivery::NotRunning) {
        return handedOver(delivery);
    }
    StartLock lock(ChannelPath(folder, u".lock"));
    if (!lock.acquire(deadline)) {
        // Another launch is deciding right now and takes longer than we may wait: treat it as running.
        return handedOver(Delivery::Lost);
    }
    // Someone may have become the running instance while we waited for the lock.
    if (const Delivery delivery = HandOver(path, frame, deadline); delivery != Delivery::NotRunning) {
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

QString MakeHandOverCopy(const QByteArray& content, QString* reason) {
    const auto fail = [reason](const QString& why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return QString();
    };
    const QString path = CopyFolderPath();
    const QString folder = path.isEmpty() ? QString() : PrivateFolder(path);
    if (folder.isEmpty()) {
        return fail(QStringLiteral("no private folder for a copy of it"));
    }
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/playlist-XXXXXX.abook"));
    // A name of its own, made 0600.
    FileDescriptor file(::mkostemps(name.data(), 6, O_CLOEXEC));
    if (file.get() < 0) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    int error = WriteAll(file.get(), content.constData(), static_cast<std::size_t>(content.size()));
    if (file.close() != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(name.constData());
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    return QFile::decodeName(name);
}

bool IsHandOverCopy(const QString& path) {
    static const QRegularExpression copyName(QStringLiteral("^playlist-[A-Za-z0-9]{6}\\.abook$"));
    const QFileInfo info(path);
    if (!copyName.match(info.fileName()).hasMatch()) {
        return false;
    }
    const QString folder = CopyFolderPath();
    return !folder.isEmpty() && QDir::cleanPath(info.path()) == folder;
}

void RemoveHandOverCopy(const QString& path) {
    if (IsHandOverCopy(path)) {
        ::unlink(QFile::encodeName(path).constData());
    }
}

} // namespace velmora
