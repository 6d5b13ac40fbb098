#include "common/commonfuncs.h"

#include "common/paths.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace velmora {

namespace {

struct FindContext {
    bool matchAll;
    QRegularExpression mask;
    FindFilesCallback callback;
    std::int32_t userData;
    QStringList& list;
    // The folders from the top one down to the one being listed, by device and inode.
    std::vector<std::pair<dev_t, ino_t>> onPath;
};

struct Entry {
    QString name;
    QByteArray bytes;
    struct stat info;
};

// The regular-expression engine refuses text that is not valid UTF-16; a byte kept from a name that is
// not UTF-8 stands for one unknown character, which "?" and "*" match.
QString forMatching(const QString& name) {
    QString text = name;
    for (QChar& c : text) {
        if (c.isSurrogate()) {
            c = QChar::ReplacementCharacter;
        }
    }
    return text;
}

struct DirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// A folder's regular files and folders (links followed; broken links, sockets and devices are no audio
// for us), by name without regard to case, so that "Chapter 01", "Chapter 02", ... come in order: the
// raw order of a folder here is a hash order. Read with the system's own calls because QDir leaves out
// names that are not valid UTF-8.
void listFolder(const QByteArray& path, std::vector<Entry>& files, std::vector<Entry>& folders) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.constData()));
    if (!dir) {
        return; // an unreadable folder simply has no entries
    }
    const int dirFd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        Entry found{DecodeFileName(QByteArrayView(name)), QByteArray(name), {}};
        if (fstatat(dirFd, name, &found.info, 0) != 0) {
            continue;
        }
        if (S_ISREG(found.info.st_mode)) {
            files.push_back(std::move(found));
        } else if (S_ISDIR(found.info.st_mode)) {
            folders.push_back(std::move(found));
        }
    }
    const auto byName = [](const Entry& a, const Entry& b) {
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.bytes < b.bytes;
    };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
}

// One folder: its files first, then its subfolders depth first. folder and path (its bytes) are the
// one working path of the whole search; they are extended for a subfolder and cut back afterwards.
// Returns false when the search must end (the callback refused, or a non-recursive search has listed
// its folder).
bool findInFolder(QString& folder, QByteArray& path, bool goOn, FindContext& context) {
    std::vector<Entry> files;
    std::vector<Entry> folders;
    listFolder(path, files, folders);
    for (const Entry& file : files) {
        if (!context.matchAll && !context.mask.match(forMatching(file.name)).hasMatch()) {
            continue;
        }
        const FindData data{file.name, static_cast<std::int64_t>(file.info.st_size),
                            QDateTime::fromSecsSinceEpoch(file.info.st_mtim.tv_sec)};
        if (!context.callback(folder, data, context.userData, context.list)) {
            return false;
        }
    }
    if (!goOn) {
        return false;
    }
    for (const Entry& sub : folders) {
        const std::pair<dev_t, ino_t> id{sub.info.st_dev, sub.info.st_ino};
        if (std::find(context.onPath.begin(), context.onPath.end(), id) != context.onPath.end()) {
            continue; // a link back to a folder we are inside would never end
        }
        const qsizetype length = folder.size();
        const qsizetype byteLength = path.size();
        folder += sub.name;
        folder += u'/';
        path += sub.bytes;
        path += '/';
        context.onPath.push_back(id);
        const bool deeper = findInFolder(folder, path, true, context);
        context.onPath.pop_back();
        folder.truncate(length);
        path.truncate(byteLength);
        if (!deeper) {
            return false;
        }
    }
    return true;
}

void appendTwoDigits(char*& p, std::uint64_t value) {
    *--p = static_cast<char>('0' + value % 10);
    *--p = static_cast<char>('0' + value / 10);
}

void appendNumber(char*& p, std::uint64_t value) {
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
}

} // namespace

void FindFiles(const QString& dir, const QString& mask, bool recursive, FindFilesCallback callback,
               std::int32_t userData, QStringList& list) {
    QString folder = dir.isEmpty() ? QDir::currentPath() : dir;
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    // "*.*" is the classic every-file mask; taken literally it would miss names without a dot.
    const bool matchAll = mask.isEmpty() || mask == u"*" || mask == u"*.*";
    FindContext context{matchAll,
                        matchAll ? QRegularExpression()
                                 : QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask)),
                        callback,
                        userData,
                        list,
                        {}};
    QByteArray path = EncodeFileName(folder);
    struct stat top {};
    if (stat(path.constData(), &top) != 0 || !S_ISDIR(top.st_mode)) {
        return;
    }
    context.onPath.emplace_back(top.st_dev, top.st_ino);
    findInFolder(folder, path, recursive, context);
}

std::int64_t RoundHalfEven(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or beyond it cannot be converted.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    const double lower = std::floor(value);
    const double fraction = value - lower; // exact for doubles in this range
    double rounded = lower;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) != 0.0)) {
        rounded = lower + 1.0;
    }
    if (rounded >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(rounded);
}

QString FormatSeconds(std::int64_t seconds) {
    // Built backwards in a buffer of our own: this runs on every progress tick and allocates only the
    // result. Unsigned arithmetic keeps even the most negative value defined.
    const bool negative = seconds < 0;
    const std::uint64_t total =
        negative ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    char buffer[32];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    appendTwoDigits(p, total % 60);
    *--p = ':';
    const std::uint64_t minutes = total / 60;
    if (minutes < 60) {
        appendNumber(p, minutes);
    } else {
        appendTwoDigits(p, minutes % 60);
        *--p = ':';
        const std::uint64_t hours = minutes / 60;
        if (hours < 24) {
            appendNumber(p, hours);
        } else {
            appendTwoDigits(p, hours % 24);
            *--p = ':';
            appendNumber(p, hours / 24);
        }
    }
    if (negative) {
        *--p = '-';
    }
    return QString::fromLatin1(p, end - p);
}

bool IsWindows64() {
    return true;
}

QString ShutDownActionWord(TShutDownAction action) {
    switch (action) {
    case sdaShutDown:
        return QStringLiteral("shut down");
    case sdaForceShutDown:
        return QStringLiteral("shut down forcibly");
    case sdaReboot:
        return QStringLiteral("rebooted");
    case sdaForceReboot:
        return QStringLiteral("rebooted forcibly");
    case sdaLogOff:
        return QStringLiteral("logged off");
    case sdaForceLogOff:
        return QStringLiteral("logged off forcibly");
    case sdaPause:
    case sdaPauseAndQuit:
        break;
    }
    return QString();
}

bool EnableShutdownPrivilege(bool enable) {
    Q_UNUSED(enable);
    return true;
}

void RunAndWait(const QString& fileName, const QStringList& parameters) {
    QProcess process;
    // The program talks to our terminal like any program started normally, and finds no input
    // waiting: one that reads its standard input must not hang us forever.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(fileName, parameters);
    if (!process.waitForStarted(-1)) {
        return;
    }
    process.waitForFinished(-1);
}

std::int32_t DownVolumePeriodMinutes(int index) {
    return 5 * (std::clamp(index, 0, 5) + 1);
}

QString ExtractLastDirName(const QString& path) {
    // "/" plays the part of a drive's root, so a folder right under it has a name ("/Novel" gives
    // "Novel") while the root itself and a bare name without any "/" have none.
    QStringView rest(path);
    if (rest.endsWith(u'/')) {
        rest.chop(1);
    }
    const qsizetype separator = rest.lastIndexOf(u'/');
    if (separator < 0) {
        return QString();
    }
    return rest.sliced(separator + 1).toString();
}

QString ExtractCommonDir(const QString& path1, const QString& path2) {
    // Cut the path whose last "/" lies further right (both when level) until both end in the same
    // folder. The root "/" never counts as a common folder: files that share nothing below it, like
    // files on two drives, have none.
    qsizetype length1 = path1.size();
    qsizetype length2 = path2.size();
    for (;;) {
        const qsizetype p1 = length1 == 0 ? -1 : path1.lastIndexOf(u'/', length1 - 1);
        const qsizetype p2 = length2 == 0 ? -1 : path2.lastIndexOf(u'/', length2 - 1);
        if (p1 <= 0 || p2 <= 0) {
            return QString();
        }
        if (p1 == p2 && QStringView(path1).first(p1) == QStringView(path2).first(p2)) {
            return path1.left(p1 + 1);
        }
        if (p1 >= p2) {
            length1 = p1;
        }
        if (p2 >= p1) {
            length2 = p2;
        }
    }
}

bool FindPellmoorPath(QString& path) {
    path = QStandardPaths::findExecutable(QStringLiteral("pellmoor"));
    return !path.isEmpty();
}

QString FileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString ElideText(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars) {
        return text;
    }
    qsizetype keep = std::max<qsizetype>(maxChars - 1, 0);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return text.left(keep) + QChar(0x2026);
}

QString ChannelsText(std::uint32_t chans) {
    switch (chans) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    case 6:
        return QStringLiteral("5.1 channels");
    case 8:
        return QStringLiteral("7.1 channels");
    default:
        return QStringLiteral("%1 channels").arg(chans);
    }
}

} // namespace velmora
