#include "common/audiofiles.h"

namespace velmora {

namespace {

// Lower-cases A to Z and nothing else: the extension test must not depend on the user's locale.
QChar AsciiLower(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + ('a' - 'A')) : c;
}

} // namespace

bool IsSupportedFile(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < name.lastIndexOf(QLatin1Char('/'))) {
        return false;
    }
    const QStringView ext = QStringView(name).mid(dot);
    for (const QString& supported : SupportedExtensions()) {
        if (ext.size() != supported.size()) {
            continue;
        }
        bool same = true;
        for (qsizetype i = 0; i < ext.size() && same; ++i) {
            same = AsciiLower(ext[i]) == supported[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

bool AddSupportedFile(const QString& Folder, const FindData& FindData, std::int32_t UserData,
                      QStringList& List) {
    Q_UNUSED(UserData);
    if (IsSupportedFile(FindData.name)) {
        List.append(Folder + FindData.name);
    }
    return true;
}

QStringList FindSupportedFiles(const QString& folder) {
    QStringList files;
    FindFiles(folder, QStringLiteral("*.*"), true, &AddSupportedFile, 0, files);
    return files;
}

namespace {

// The folder part of a path: up to and including its last "/"; empty for a bare name.
QString FolderOf(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString AbookNameOfFiles(qsizetype count, const QString& first, const QString& last) {
    if (count <= 0) {
        return QString();
    }
    if (count == 1) {
        return ExtractLastDirName(FolderOf(first));
    }
    return ExtractLastDirName(ExtractCommonDir(first, last));
}

QString AbookNameOfFiles(const QStringList& files) {
    return files.isEmpty() ? QString() : AbookNameOfFiles(files.size(), files.first(), files.last());
}

} // namespace velmora
