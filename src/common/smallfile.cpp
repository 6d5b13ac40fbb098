#include "common/smallfile.h"

#include "common/filedescriptor.h"
#include "common/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

std::optional<QByteArray> Refuse(QString* reason, const QString& why) {
    if (reason != nullptr) {
        *reason = why;
    }
    return std::nullopt;
}

std::optional<QByteArray> Refuse(QString* reason, int errorNumber) {
    return Refuse(reason, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

// Why a file of this type is not read.
std::optional<QByteArray> RefuseType(QString* reason, mode_t mode) {
    if (S_ISDIR(mode)) {
        return Refuse(reason, EISDIR);
    }
    return Refuse(reason, QStringLiteral("Not a regular file"));
}

} // namespace

std::optional<QByteArray> ReadSmallFile(const QString& path, QString* reason, qint64 maxSize) {
    if (path.isEmpty()) {
        return Refuse(reason, ENOENT);
    }
    const QByteArray name = EncodeFileName(path);
    // Looked at before it is opened: opening some devices already does something.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        return Refuse(reason, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return RefuseType(reason, info.st_mode);
    }
    // Not blocking, and looked at again once open: the name may have been given to a FIFO meanwhile.
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        return Refuse(reason, errno);
    }
    if (::fstat(file.get(), &info) != 0) {
        return Refuse(reason, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return RefuseType(reason, info.st_mode);
    }
    if (info.st_size > maxSize) {
        return Refuse(reason, EFBIG);
    }
    QByteArray bytes;
    // What the file says it holds, and one byte more to see that it ends there; a file that tells no
    // size is read in steps.
    qsizetype have = 0;
    bytes.resize(static_cast<qsizetype>(
        std::min<qint64>(info.st_size > 0 ? info.st_size + 1 : 64 * 1024, maxSize + 1)));
    for (;;) {
        if (have == bytes.size()) {
            if (have > maxSize) {
                return Refuse(reason, EFBIG);
            }
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(qint64(have) * 2, maxSize + 1)));
        }
        const ssize_t n =
            ::read(file.get(), bytes.data() + have, static_cast<std::size_t>(bytes.size() - have));
        if (n > 0) {
            have += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // EAGAIN included: a kernel file that would make us wait is no file to read.
            return Refuse(reason, errno);
        }
    }
    if (have > maxSize) {
        return Refuse(reason, EFBIG);
    }
    bytes.resize(have);
    return bytes;
}

} // namespace velmora
