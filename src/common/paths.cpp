#include "common/paths.h"

#include "common/error.h"
#include "common/filedescriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// The resource initialiser is a global function: it has to be named outside our namespace.
static void initTemplateResource() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(template_db); });
}

namespace velmora {

namespace {

const QString TemplateResource = QStringLiteral(":/db/Empty");

QString withoutTrailingSeparator(const QString& folder) {
    QString path = QDir::cleanPath(folder);
    if (path == QLatin1String("/")) {
        return QString(); // the root named alone: the callers add the separator themselves
    }
    return path;
}

// An absolute folder from the environment, or nothing: relative values are invalid for XDG folders.
QString absoluteFromEnvironment(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : QString();
}

QString executablePath() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath();
    }
    // Preferences may be loaded before the application object exists.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool isFile(const QString& path) {
    return IsExistingFile(path);
}

// Creates folder with every missing level; returns 0 or the errno of the level that could not be made,
// so that a failure to write the library later names the real reason.
int makeFolders(const QString& folder) {
    const QByteArray path = EncodeFileName(QDir::cleanPath(folder));
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') {
            continue;
        }
        const QByteArray level = path.left(end);
        if (::mkdir(level.constData(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        return errno;
    }
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// The first of: the current folder, beside the executable, the per-user folder (made when missing).
// Only a file counts as found; a folder of that name is passed over.
QString findFile(const QString& fixedName, const QString& ext, int* folderError = nullptr) {
    QString inCurrent = QDir::currentPath();
    if (!inCurrent.endsWith(u'/')) {
        inCurrent += u'/';
    }
    inCurrent += fixedName;
    if (isFile(inCurrent)) {
        return inCurrent;
    }

    const QString exe = executablePath();
    if (!exe.isEmpty()) {
        const QString besideExe = ChangeFileExtension(exe, ext);
        if (isFile(besideExe)) {
            return besideExe;
        }
    }

    QString perUser = GetSpecialFolderPath(CSIDL_APPDATA);
    if (!perUser.endsWith(u'/')) {
        perUser += u'/';
    }
    perUser += QLatin1String(PerUserSubFolder);
    const int error = makeFolders(perUser);
    if (folderError != nullptr) {
        *folderError = error;
    }
    return perUser + fixedName;
}

// Writes the template under a temporary name beside the library and links it to the library's name only
// when it is complete: a full disk or a killed process never leaves a cut-off library, which every
// later start would refuse to open. A library that turned up meanwhile is never replaced.
void writeTemplate(const QString& path, int folderError) {
    initTemplateResource();
    QFile source(TemplateResource);
    if (!source.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Cannot read the empty library template \"%1\". %2")
                        .arg(TemplateResource, source.errorString()));
    }
    const QByteArray bytes = source.readAll();

    const QByteArray target = EncodeFileName(path);
    QByteArray temporary = target + ".new-XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) {
        // A folder we could not make explains a missing folder better than the missing folder does.
        throw FileCreationError(path, errno == ENOENT && folderError != 0 ? folderError : errno);
    }
    int error = WriteAll(fd.get(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (error == 0 && ::fchmod(fd.get(), 0644) != 0) {
        error = errno;
    }
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    if (fd.close() != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::link(temporary.constData(), target.constData()) != 0 && errno != EEXIST) {
        error = errno;
    }
    ::unlink(temporary.constData());
    if (error != 0) {
        throw FileCreationError(path, error);
    }
}

} // namespace

QString GetSpecialFolderPath(int csidl) {
    switch (csidl) {
    case CSIDL_APPDATA: {
        QString folder = absoluteFromEnvironment("XDG_DATA_HOME");
        if (folder.isEmpty()) {
            const QString home = absoluteFromEnvironment("HOME");
            if (home.isEmpty()) {
                return QString();
            }
            folder = home + QLatin1String("/.local/share");
        }
        folder = withoutTrailingSeparator(folder);
        QDir().mkpath(folder);
        return folder;
    }
    case CSIDL_PERSONAL: {
        QString folder = absoluteFromEnvironment("XDG_DOCUMENTS_DIR");
        if (folder.isEmpty()) {
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        }
        return withoutTrailingSeparator(folder);
    }
    default:
        return QString();
    }
}

QString ChangeFileExtension(const QString& path, const QString& ext) {
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > nameStart) {
        return path.left(dot) + ext;
    }
    return path + ext;
}

QString GetIniPath() {
    return findFile(QLatin1String(IniFileName), QStringLiteral(".ini"));
}

QString GetDatabasePath() {
    int folderError = 0;
    const QString path = findFile(QLatin1String(DatabaseFileName), QStringLiteral(".dat"), &folderError);
    if (!isFile(path)) {
        if (QFileInfo(path).isDir()) {
            throw FileCreationError(path, EISDIR);
        }
        writeTemplate(path, folderError);
    }
    return path;
}

FileCreationError::FileCreationError(QString path, int errorNumber)
    : Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, FileErrorReason(errorNumber))),
      m_path(std::move(path)), m_errorNumber(errorNumber) {}

QString FileErrorReason(int errorNumber) {
    QString reason = QString::fromLocal8Bit(std::strerror(errorNumber));
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) {
        reason += QStringLiteral(" (the disk is full)");
    }
    return reason;
}

bool IsExistingFile(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(EncodeFileName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsExistingFolder(const QString& path) {
    struct stat info {};
    return !path.isEmpty() && ::stat(EncodeFileName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool RemoveExistingFile(const QString& path) {
    return !path.isEmpty() && ::unlink(EncodeFileName(path).constData()) == 0;
}

} // namespace velmora
