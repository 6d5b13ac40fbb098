#include "app/commandline.h"

#include "common/audiofiles.h"
#include "common/commonfuncs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// A folder gives every supported file below it, in search order; a supported file gives itself.
void CollectPath(const QString& fullPath, QStringList& files) {
    const QFileInfo info(fullPath);
    if (info.isDir()) {
        FindFiles(fullPath, QStringLiteral("*.*"), true, &AddSupportedFile, 0, files);
    } else if (info.isFile() && IsSupportedFile(info.fileName())) {
        files.append(fullPath);
    }
}

void ReadListFile(const QString& listPath, const QString& currentFolder, QStringList& files) {
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return; // unreadable: skipped and kept
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // Delete before the lines are used; whether it went is of no interest.
    QFile::remove(listPath);

    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast(); // the terminator of the last line opens no further line
    }
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            continue;
        }
        // Lines are otherwise used as they stand, but stored as full paths: a relative path in the
        // library would point elsewhere on the next start from another folder.
        CollectPath(FullPath(line, currentFolder), files);
    }
}

} // namespace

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
        if (IsImportArgument(argument)) {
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
