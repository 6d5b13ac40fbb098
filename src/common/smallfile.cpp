#include "common/smallfile.h"

#include "common/filedescriptor.h"
#include "common/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Why a file was not read, before it is put in words for whoever asked.
enum class Failure { None, System, NotRegular, TooLarge, Stalled };
struct Outcome {
    Failure failure = Failure::None;
    int error = 0; // for Failure::System
};

Outcome SystemFailure(int errorNumber) {
    return {Failure::System, errorNumber};
}

// Why a file of this type is not read.
Outcome RefuseType(mode_t mode) {
    return S_ISDIR(mode) ? SystemFailure(EISDIR) : Outcome{Failure::NotRegular, 0};
}

// Opens path for reading when it is a regular file, or also a pipe or a FIFO with acceptPipe. Looked at
// before it is opened (opening some devices already does something), opened without waiting (a FIFO
// would wait for a writer), and looked at again once open: the name may have been given to something
// else meanwhile.
Outcome Open(const QString& path, bool acceptPipe, FileDescriptor& file, struct stat& info) {
    if (path.isEmpty()) {
        return SystemFailure(ENOENT);
    }
    const QByteArray name = EncodeFileName(path);
    const auto accepted = [acceptPipe](mode_t mode) {
        return S_ISREG(mode) || (acceptPipe && S_ISFIFO(mode));
    };
    if (::stat(name.constData(), &info) != 0) {
        return SystemFailure(errno);
    }
    if (!accepted(info.st_mode)) {
        return RefuseType(info.st_mode);
    }
    file = FileDescriptor(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        return SystemFailure(errno);
    }
    if (::fstat(file.get(), &info) != 0) {
        return SystemFailure(errno);
    }
    if (!accepted(info.st_mode)) {
        return RefuseType(info.st_mode);
    }
    return {};
}

// Reads fd to its end into bytes, never holding more than maxSize + 1 bytes. sizeHint: what the file
// says it holds (0: it tells nothing), read with one byte more to see that it ends there. idle: for a
// pipe, how long to wait for each next byte; without it a read that would wait is a failure (a kernel
// file that would make us wait is no file to read).
Outcome ReadToEnd(int fd, qint64 sizeHint, qint64 maxSize, std::optional<milliseconds> idle,
                  QByteArray& bytes) {
    if (sizeHint > maxSize) {
        return {Failure::TooLarge, 0};
    }
    qsizetype have = 0;
    bytes.resize(
        static_cast<qsizetype>(std::min<qint64>(sizeHint > 0 ? sizeHint + 1 : 64 * 1024, maxSize + 1)));
    steady_clock::time_point lastByte = steady_clock::now();
    for (;;) {
        if (have == bytes.size()) {
            if (have > maxSize) {
                return {Failure::TooLarge, 0};
            }
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(qint64(have) * 2, maxSize + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, static_cast<std::size_t>(bytes.size() - have));
        if (n > 0) {
            have += n;
            lastByte = steady_clock::now();
            continue;
        }
        if (n == 0) {
            break;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (!idle || (error != EAGAIN && error != EWOULDBLOCK)) {
            return SystemFailure(error);
        }
        const auto left = *idle - (steady_clock::now() - lastByte);
        if (left <= steady_clock::duration::zero()) {
            return {Failure::Stalled, 0};
        }
        // Woken by a byte, by the last writer closing (the read then sees the end), or by the time.
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1,
               static_cast<int>(std::min<qint64>(std::chrono::ceil<milliseconds>(left).count(), 60 * 1000)));
    }
    if (have > maxSize) {
        return {Failure::TooLarge, 0};
    }
    bytes.resize(have);
    return {};
}

QString SystemReason(int errorNumber) {
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

QString SizeInWords(qint64 bytes) {
    constexpr qint64 MB = 1024 * 1024;
    return bytes % MB == 0 ? QStringLiteral("%1 MB").arg(bytes / MB) : QStringLiteral("%1 bytes").arg(bytes);
}

QString DurationInWords(milliseconds duration) {
    return duration.count() % 1000 == 0 ? QStringLiteral("%1 s").arg(duration.count() / 1000)
                                        : QStringLiteral("%1 ms").arg(duration.count());
}

// Why a file was not read, for whoever asked: a file of another kind and one too large in their words,
// the rest in the system's.
QString InWords(const Outcome& outcome, const QString& notRegular, const QString& tooLarge,
                milliseconds idle) {
    switch (outcome.failure) {
    case Failure::NotRegular:
        return notRegular;
    case Failure::TooLarge:
        return tooLarge;
    case Failure::Stalled:
        return QStringLiteral("nothing came through it for %1").arg(DurationInWords(idle));
    default:
        return SystemReason(outcome.error);
    }
}

} // namespace

std::optional<QByteArray> ReadSmallFile(const QString& path, QString* reason, qint64 maxSize) {
    FileDescriptor file;
    struct stat info {};
    QByteArray bytes;
    Outcome outcome = Open(path, false, file, info);
    if (outcome.failure == Failure::None) {
        outcome = ReadToEnd(file.get(), info.st_size, maxSize, std::nullopt, bytes);
    }
    if (outcome.failure == Failure::None) {
        return bytes;
    }
    if (reason != nullptr) {
        *reason = InWords(outcome, QStringLiteral("Not a regular file"), SystemReason(EFBIG), {});
    }
    return std::nullopt;
}

std::optional<GivenFile> ReadGivenFile(const QString& path, QString* reason, qint64 maxSize,
                                       milliseconds idleTimeout) {
    FileDescriptor file;
    struct stat info {};
    GivenFile given;
    Outcome outcome = Open(path, true, file, info);
    if (outcome.failure == Failure::None) {
        given.regular = S_ISREG(info.st_mode);
        given.device = info.st_dev;
        given.inode = info.st_ino;
        outcome =
            ReadToEnd(file.get(), given.regular ? info.st_size : 0, maxSize,
                      given.regular ? std::nullopt : std::optional<milliseconds>(idleTimeout), given.bytes);
    }
    if (outcome.failure == Failure::None) {
        if (!given.regular) {
            given.bytes.squeeze(); // read in doubling steps: what is kept is what came
        }
        return given;
    }
    if (reason != nullptr) {
        *reason = InWords(outcome, QStringLiteral("not a regular file"),
                          QStringLiteral("larger than %1").arg(SizeInWords(maxSize)), idleTimeout);
    }
    return std::nullopt;
}

} // namespace velmora
