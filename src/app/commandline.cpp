#include "app/commandline.h"

#include "common/audiofiles.h"
#include "common/commonfuncs.h"
#include "common/paths.h"
#include "common/smallfile.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <optional>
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

// The lines of a list file, or nothing when it cannot be read (only a regular file of a sane size is
// read; a FIFO or a device would make us wait or read without end).
std::optional<QStringList> ReadListLines(const QString& listPath) {
    const std::optional<QByteArray> text = ReadSmallFile(listPath);
    if (!text) {
        return std::nullopt;
    }
    QList<QByteArray> lines = text->split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast(); // the terminator of the last line opens no further line
    }
    QStringList result;
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            result.append(DecodeFileName(line));
        }
    }
    return result;
}

void ReadListFile(const QString& listPath, const QString& currentFolder, QStringList& files) {
    const std::optional<QStringList> lines = ReadListLines(listPath);
    if (!lines) {
        return; // cannot be read: skipped and kept
    }
    // Deleted before the lines are used; whether it went is of no interest.
    DeleteListFile(listPath);
    for (const QString& line : *lines) {
        CollectLine(line, currentFolder, files);
    }
}

} // namespace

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
    // Decided on the folder the name really lies in: "/dev/fd" is "/proc/self/fd", and a link to
    // "/dev" elsewhere leads there too.
    const QString parent = FullPath(fullPath + QStringLiteral("/.."), QStringLiteral("/"));
    char* real = ::realpath(EncodeFileName(parent).constData(), nullptr);
    if (real == nullptr) {
        return false;
    }
    const QString folder = DecodeFileName(QByteArrayView(real));
    std::free(real);
    for (const QStringView system : {u"/dev", u"/proc"}) {
        if (IsBelow(fullPath, system) || IsBelow(folder, system)) {
            return false;
        }
    }
    return true;
}

void DeleteListFile(const QString& fullPath) {
    if (MayDeleteListFile(fullPath)) {
        RemoveExistingFile(fullPath);
    }
}

HandOverCommandLine ReadListFilesForHandOver(const QStringList& arguments, const QString& currentFolder) {
    HandOverCommandLine handOver;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(u'@')) {
            handOver.arguments.append(argument);
            continue;
        }
        const QString listPath = FullPath(argument.mid(1), currentFolder);
        const std::optional<QStringList> lines = ReadListLines(listPath);
        if (!lines) {
            continue; // cannot be read: nothing to hand over, and the file stays
        }
        handOver.listFiles.append(listPath);
        for (const QString& line : *lines) {
            handOver.arguments.append(ListLineMark + line);
        }
    }
    return handOver;
}

CommandLineResult ReadCommandLine(const QStringList& arguments, const QString& currentFolder,
                                  const CommandLineImport& import) {
    CommandLineResult result;
    if (arguments.isEmpty()) {
        return result;
    }
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) {
            continue;
        }
        if (argument.startsWith(ListLineMark)) {
            CollectLine(argument.mid(1), currentFolder, result.files);
        } else if (IsImportArgument(argument)) {
            if (import && import(FullPath(argument.mid(3), currentFolder))) {
                result.action = CommandLineResult::Action::Imported;
                result.files.clear();
                return result;
            }
        } else if (IsAppendSwitch(argument)) {
            result.append = true;
        } else if (argument.startsWith(u'@')) {
            ReadListFile(FullPath(argument.mid(1), currentFolder), currentFolder, result.files);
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
