#include "common/paths.h"

#include "common/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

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
    return QFileInfo(path).isFile();
}

// The first of: the current folder, beside the executable, the per-user folder (made when missing).
// Only a file counts as found; a folder of that name is passed over.
QString findFile(const QString& fixedName, const QString& ext) {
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
    QDir().mkpath(perUser);
    return perUser + fixedName;
}

void writeTemplate(const QString& path) {
    initTemplateResource();
    QFile source(TemplateResource);
    if (!source.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Cannot read the empty library template \"%1\". %2")
                        .arg(TemplateResource, source.errorString()));
    }
    const QByteArray bytes = source.readAll();

    // NewOnly: a database that turns up between our look and the write is never replaced.
    QFile target(path);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (isFile(path)) {
            return;
        }
        throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, target.errorString()));
    }
    if (target.write(bytes) != bytes.size() || !target.flush()) {
        // A half-written library would be opened as it is on the next start: leave none behind.
        const QString reason = target.errorString();
        target.close();
        target.remove();
        throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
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
    const QString path = findFile(QLatin1String(DatabaseFileName), QStringLiteral(".dat"));
    if (!isFile(path)) {
        writeTemplate(path); // a folder of that name makes this fail with the path in the message
    }
    return path;
}

} // namespace velmora
