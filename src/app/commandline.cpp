#include "app/commandline.h"

#include "common/audiofiles.h"
#include "common/commonfuncs.h"
#include "common/paths.h"
#include "common/smallfile.h"
#include "platform/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

bool IsSwitchLead(QChar c) {
    return c == u'-' || c == u'/';
}

bool IsLetter(QChar c, char16_t lower) {
    return c == QChar(lower) || c == QChar(lower - u'a' + u'A');
}

// "-I=path" / "/i=path": at least one character of path.
bool IsImportArgument(const QString& argument) {
    return argument.size() >= 4 && IsSwitchLead(argument[0]) && IsLetter(argument[1], u'i') &&
           argument[2] == u'=';
}

bool IsAppendSwitch(const QString& argument) {
    return argument.size() == 2 && IsSwitchLead(argument[0]) && IsLetter(argument[1], u'q');
}

// "/" also starts every absolute path here, so only a dash makes an unknown argument a switch to ignore;
// "/home/me/Book" is a folder like any other.
bool IsIgnoredSwitch(const QString& argument) {
    return argument.startsWith(u'-');
}

QString FullPath(const QString& path, const QString& currentFolder) {
    return QDir::cleanPath(QDir(currentFolder).absoluteFilePath(path));
}

// A folder gives every supported file below it, in search order; a supported file gives itself. Any
// name counts, also one that is not UTF-8.
void CollectPath(const QString& fullPath, QStringList& files) {
    if (IsExistingFolder(fullPath)) {
        FindFiles(fullPath, QStringLiteral("*.*"), true, &AddSupportedFile, 0, files);
    } else if (IsExistingFile(fullPath) && IsSupportedFile(FileNameOf(fullPath))) {
        files.append(fullPath);
    }
}

// A list file's line: used as it stands, but stored as a full path (a relative path in the library
// would point elsewhere on the next start from another folder).
void CollectLine(const QString& line, const QString& currentFolder, QStringList& files) {
    CollectPath(FullPath(line, currentFolder), files);
}

bool IsBelow(const QString& path, QStringView folder) {
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

bool IsBelowSystemFolders(const QString& path) {
    return IsBelow(path, u"/dev") || IsBelow(path, u"/proc");
}

QString RealPath(const QString& path) {
    char* real = ::realpath(EncodeFileName(path).constData(), nullptr);
    if (real == nullptr) {
        return QString();
    }
    const QString decoded = DecodeFileName(QByteArrayView(real));
    std::free(real);
    return decoded;
}

// Whether a name means something of this process or a device rather than a file of the user's: it lies
// in /dev or /proc, its folder really lies there ("/dev/fd" is "/proc/self/fd", and a link to "/dev"
// elsewhere leads there too), or it is a link that leads there. Also when that cannot be told.
bool NamesThroughSystemFolders(const QString& fullPath) {
    QString path = fullPath;
    for (int links = 0; links < 40; ++links) {
        const QString folder = RealPath(FullPath(path + QStringLiteral("/.."), QStringLiteral("/")));
        if (folder.isEmpty() || IsBelowSystemFolders(path) || IsBelowSystemFolders(folder)) {
            return true;
        }
        const QByteArray encoded = EncodeFileName(path);
        struct stat info {};
        if (::lstat(encoded.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return false;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length =
            ::readlink(encoded.constData(), target.data(), static_cast<std::size_t>(target.size()));
        if (length <= 0 || length >= target.size()) {
            return true;
        }
        target.truncate(length);
        path = FullPath(DecodeFileName(target), folder);
    }
    return true;
}

// The lines of a list file's bytes, each as take(line): split at LF, one CR before it dropped, empty
// lines skipped, nothing trimmed. Not gathered into a list first: a list of short lines would take
// many times its own size as strings.
template <typename Take> void ForEachLine(QByteArrayView text, Take take) {
    while (!text.isEmpty()) {
        qsizetype end = text.indexOf('\n');
        QByteArrayView line = end < 0 ? text : text.first(end);
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            take(DecodeFileName(line));
        }
    }
}

// The index a ListArgument names, or -1.
qsizetype ListIndex(const QString& argument) {
    if (!argument.startsWith(ListMark)) {
        return -1;
    }
    bool ok = false;
    const qsizetype index = QStringView(argument).sliced(1).toLongLong(&ok);
    return ok && index >= 0 ? index : -1;
}

QString Quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString SkippedLine(const char* what, const QString& given, const QString& reason) {
    return QStringLiteral("velmora: %1 %2 skipped: %3").arg(QLatin1String(what), Quoted(given), reason);
}

// The name a playlist read by this launch gets for whoever imports it.
QString PlaylistNameForImport(const QString& fullPath, const GivenFile& read, QString& copy,
                              QString& reason) {
    if (read.regular) {
        if (!NamesThroughSystemFolders(fullPath)) {
            return fullPath;
        }
        // A descriptor of this process that names a file: that file's own name, when it has one that
        // leads to this very file elsewhere too.
        const QString real = RealPath(fullPath);
        struct stat info {};
        if (!real.isEmpty() && !NamesThroughSystemFolders(real) &&
            ::stat(EncodeFileName(real).constData(), &info) == 0 && info.st_dev == read.device &&
            info.st_ino == read.inode) {
            return real;
        }
    }
    copy = MakeHandOverCopy(read.bytes, &reason);
    return copy;
}

} // namespace

QString ListArgument(qsizetype index) {
    return ListMark + QString::number(index);
}

QList<QByteArray> PreparedCommandLine::listBytes() const {
    QList<QByteArray> bytes;
    for (const List& list : lists) {
        bytes.append(list.bytes);
    }
    return bytes;
}

void PreparedCommandLine::removeCopies() const {
    for (const QString& copy : copies) {
        RemoveHandOverCopy(copy);
    }
}

QStringList PreparedCommandLine::argumentsOf(const QList<qsizetype>& given) const {
    QStringList result;
    for (const qsizetype index : given) {
        if (index >= 0 && index < perArgument.size()) {
            result += perArgument[index];
        }
    }
    return result;
}

PreparedCommandLine PrepareCommandLine(const QStringList& arguments, const QString& currentFolder) {
    PreparedCommandLine prepared;
    qint64 listBytes = 0;
    for (const QString& argument : arguments) {
        QStringList became{argument};
        if (argument.startsWith(u'@')) {
            became.clear();
            const QString given = argument.mid(1);
            const QString listPath = FullPath(given, currentFolder);
            QString reason;
            std::optional<GivenFile> read = ReadGivenFile(listPath, &reason);
            if (read && listBytes + read->bytes.size() > MaxSmallFileSize) {
                // All lists of one command line go over together, in what one list may hold.
                read.reset();
                reason = QStringLiteral("over 64 MB together with the list files before it");
            }
            if (!read) {
                prepared.skipped.append(SkippedLine("list file", given, reason));
            } else {
                listBytes += read->bytes.size();
                const bool deletable = read->regular && MayDeleteListFile(listPath);
                prepared.lists.append({std::move(read->bytes), given, deletable ? listPath : QString()});
                became.append(ListArgument(prepared.lists.size() - 1));
            }
        } else if (const QString playlist = ImportArgumentPath(argument, currentFolder);
                   !playlist.isEmpty()) {
            const QString given = argument.mid(3);
            QString reason;
            QString copy;
            const std::optional<GivenFile> read = ReadGivenFile(playlist, &reason);
            const QString name = read ? PlaylistNameForImport(playlist, *read, copy, reason) : QString();
            if (!copy.isEmpty()) {
                prepared.copies.append(copy);
            }
            if (name.isEmpty()) {
                prepared.skipped.append(SkippedLine("playlist", given, reason));
                // A name of this process's own means nothing anywhere else; an ordinary one goes on,
                // for the import to refuse as it does.
                if (NamesThroughSystemFolders(playlist)) {
                    became.clear();
                }
            } else if (name != playlist) {
                became = QStringList{argument.left(3) + name};
            }
        }
        prepared.arguments += became;
        prepared.perArgument.append(became);
    }
    return prepared;
}

void SayOnStderr(const QStringList& lines) {
    for (const QString& line : lines) {
        const QByteArray bytes = EncodeFileName(line) + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    }
    std::fflush(stderr);
}

void FinishHandOver(const PreparedCommandLine& prepared, bool taken) {
    QStringList kept;
    for (const PreparedCommandLine::List& list : prepared.lists) {
        if (list.file.isEmpty()) {
            continue;
        }
        if (taken) {
            DeleteListFile(list.file);
        } else {
            kept.append(
                QStringLiteral("velmora: list file %1 kept: its lines did not reach the running instance")
                    .arg(Quoted(list.given)));
        }
    }
    if (!taken) {
        prepared.removeCopies();
    }
    SayOnStderr(kept);
}

QStringList ArgumentsFromArgv(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr) {
            arguments.append(DecodeFileName(QByteArrayView(argv[i])));
        }
    }
    return arguments;
}

QString CurrentFolderPath() {
    char* folder = ::getcwd(nullptr, 0);
    if (folder == nullptr) {
        return QDir::currentPath();
    }
    const QString path = DecodeFileName(QByteArrayView(folder));
    std::free(folder);
    return path;
}

bool MayDeleteListFile(const QString& fullPath) {
    return !NamesThroughSystemFolders(fullPath);
}

void DeleteListFile(const QString& fullPath) {
    if (MayDeleteListFile(fullPath)) {
        RemoveExistingFile(fullPath);
    }
}

QString ImportArgumentPath(const QString& argument, const QString& currentFolder) {
    return IsImportArgument(argument) ? FullPath(argument.mid(3), currentFolder) : QString();
}

CommandLineResult ReadCommandLine(const QStringList& arguments, const QString& currentFolder,
                                  const CommandLineImport& import, const QList<QByteArrayView>& lists) {
    CommandLineResult result;
    if (arguments.isEmpty()) {
        return result;
    }
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) {
            continue;
        }
        if (argument.startsWith(ListMark)) {
            if (const qsizetype index = ListIndex(argument); index >= 0 && index < lists.size()) {
                ForEachLine(lists[index],
                            [&](const QString& line) { CollectLine(line, currentFolder, result.files); });
            }
        } else if (const QString playlist = ImportArgumentPath(argument, currentFolder);
                   !playlist.isEmpty()) {
            if (import && import(playlist)) {
                result.action = CommandLineResult::Action::Imported;
                result.files.clear();
                return result;
            }
        } else if (IsAppendSwitch(argument)) {
            result.append = true;
        } else if (argument.startsWith(u'@')) {
            continue; // read by its launch, or never: what it names here would be this process's own
        } else if (IsIgnoredSwitch(argument)) {
            continue;
        } else {
            CollectPath(FullPath(argument, currentFolder), result.files);
        }
    }
    if (result.files.isEmpty()) {
        result.action =
            result.append ? CommandLineResult::Action::Nothing : CommandLineResult::Action::CreateNew;
    } else {
        result.action =
            result.append ? CommandLineResult::Action::AppendFiles : CommandLineResult::Action::PlayFiles;
    }
    return result;
}

QString BookNameForFiles(const QStringList& files, bool autoCreateLibRecord) {
    if (!autoCreateLibRecord || files.isEmpty()) {
        return QString();
    }
    return ExtractLastDirName(ExtractCommonDir(files.first(), files.last()));
}

QVector<FileRowToAdd> NumberFileRows(const QStringList& files, int existingCount) {
    QVector<FileRowToAdd> rows;
    rows.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        rows.append({files[i], existingCount + static_cast<int>(i)});
    }
    return rows;
}

QString FindSampleFolder(const QString& currentFolder, const QString& executableFolder,
                         const QString& documentsFolder) {
    const QString sample = QString::fromLatin1(SampleFolderName);
    QStringList candidates;
    if (!currentFolder.isEmpty()) {
        candidates << QDir(currentFolder).filePath(sample);
    }
    if (!executableFolder.isEmpty()) {
        candidates << QDir(executableFolder).filePath(sample);
    }
    if (!documentsFolder.isEmpty()) {
        candidates << QDir(documentsFolder).filePath(QStringLiteral("My Audiobooks/") + sample);
    }
    for (const QString& folder : candidates) {
        const QDir dir(folder);
        if (QFileInfo(dir.filePath(QString::fromLatin1(SampleAudioFileName))).isFile() &&
            QFileInfo(dir.filePath(QString::fromLatin1(SamplePlaylistFileName))).isFile()) {
            return folder;
        }
    }
    return QString();
}

} // namespace velmora
