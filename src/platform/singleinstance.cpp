#include "platform/singleinstance.h"

#include <QByteArray>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr quint32 HandOverMagic = 0x564d4c31; // "VML1"
constexpr int HeaderSize = 8;                 // magic, payload size
// Far beyond any real command line (thousands of paths), small enough that a stray writer cannot make us
// hold much memory.
constexpr quint32 MaxPayload = 16u * 1024u * 1024u;
constexpr char Ack = 'A';

QString RuntimeFolder() {
    const QByteArray fromEnvironment = qgetenv("XDG_RUNTIME_DIR");
    if (!fromEnvironment.isEmpty()) {
        return QFile::decodeName(fromEnvironment);
    }
    // Qt makes a private folder of the user's when the session gives none.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// Ours and closed to everyone else: then no other user can reach the socket or plant one of theirs.
bool IsPrivateFolder(const QString& folder) {
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The channel's files in the runtime folder: "velmora-<uid>" + suffix.
QString ChannelPath(const QString& folder, QStringView suffix) {
    return folder + QStringLiteral("/velmora-%1").arg(::geteuid()) + suffix.toString();
}

// Serialises the choice between "hand over" and "become the running instance" among launches made at
// the same moment. The kernel drops the lock when its holder dies, so a killed launch leaves none behind.
class StartLock {
public:
    explicit StartLock(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    ~StartLock() {
        if (m_fd >= 0) {
            ::close(m_fd); // releases the lock
        }
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    bool acquire(const QDeadlineTimer& deadline) {
        if (m_fd < 0) {
            return false;
        }
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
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
    int m_fd = -1;
};

enum class Delivery { NotRunning, Delivered, Lost };

Delivery HandOver(const QString& path, const QStringList& arguments, const QString& currentFolder,
                  const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        const QLocalSocket::LocalSocketError error = socket.error();
        // Only a missing socket or one nobody listens on means no instance runs; anything else (a busy
        // instance, a timeout) is an instance we must not replace.
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? Delivery::NotRunning
                   : Delivery::Lost;
    }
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
    frame += payload;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() ||
            !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            return Delivery::Lost;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return Delivery::Lost;
        }
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == Ack ? Delivery::Delivered : Delivery::Lost;
}

bool PeerIsThisUser(const QLocalSocket* socket) {
#ifdef SO_PEERCRED
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0) {
        return false;
    }
    return credentials.uid == ::geteuid();
#else
    Q_UNUSED(socket);
    return true; // the private folder and the socket's own permissions already keep others out
#endif
}

} // namespace

LocalSocketInstance::LocalSocketInstance(QObject* parent) : OneInstance(parent) {}

LocalSocketInstance::~LocalSocketInstance() = default;

QString LocalSocketInstance::SocketPath() {
    const QString folder = RuntimeFolder();
    if (!IsPrivateFolder(folder)) {
        return QString();
    }
    return ChannelPath(folder, u".socket");
}

OneInstance::Role LocalSocketInstance::Start(const QStringList& arguments, const QString& currentFolder) {
    const QDeadlineTimer deadline(HandOverTimeoutMs);
    const QString path = SocketPath();
    if (path.isEmpty() || m_server) {
        return m_server ? Role::First : Role::Unguarded;
    }
    if (HandOver(path, arguments, currentFolder, deadline) != Delivery::NotRunning) {
        return Role::SecondLaunch;
    }
    StartLock lock(ChannelPath(RuntimeFolder(), u".lock"));
    if (!lock.acquire(deadline)) {
        // Another launch is deciding right now and takes longer than we may wait: treat it as running.
        return Role::SecondLaunch;
    }
    // Someone may have become the running instance while we waited for the lock.
    switch (HandOver(path, arguments, currentFolder, deadline)) {
    case Delivery::Delivered:
    case Delivery::Lost:
        return Role::SecondLaunch;
    case Delivery::NotRunning:
        break;
    }
    // Nobody listens: whatever socket is left belongs to an instance that was killed.
    QLocalServer::removeServer(path);
    auto server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return Role::Unguarded;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &LocalSocketInstance::acceptConnections);
    return Role::First;
}

void LocalSocketInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!PeerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A launch that connects and then stalls must not hold anything for long.
        auto timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timer->start(HandOverTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readHandOver(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readHandOver(socket); // bytes may have arrived with the connection
    }
}

void LocalSocketInstance::readHandOver(QLocalSocket* socket) {
    if (socket->property("velmoraDone").toBool() || socket->bytesAvailable() < HeaderSize) {
        return;
    }
    quint32 magic = 0;
    quint32 size = 0;
    {
        QDataStream header(socket->peek(HeaderSize));
        header >> magic >> size;
    }
    if (magic != HandOverMagic || size > MaxPayload) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < HeaderSize + static_cast<qint64>(size)) {
        return;
    }
    socket->skip(HeaderSize);
    const QByteArray payload = socket->read(size);
    QStringList arguments;
    QString currentFolder;
    qint64 senderDeadlineNs = 0;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_4);
    in >> arguments >> currentFolder >> senderDeadlineNs;
    if (in.status() != QDataStream::Ok || !in.atEnd() ||
        QDeadlineTimer::current().deadlineNSecs() > senderDeadlineNs) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty("velmoraDone", true);
    // Answer before acting: the handler may ask the user something, and the launch is not kept waiting.
    socket->putChar(Ack);
    socket->flush();
    socket->disconnectFromServer();
    emit NewInstanceLoad(arguments, currentFolder);
}

} // namespace velmora
