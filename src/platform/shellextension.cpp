/*
 * Installs and removes the shipped desktop entry for the current user, and turns the
 * register/unregister action's Tag into its caption and next Tag. Registering reads the entry
 * beside the executable, writes it whole into the user's applications folder and rebuilds that
 * folder's mimeinfo.cache. Unregistering deletes it, rebuilds the cache and deletes a cache left
 * holding only its heading. Whether the entry is registered is read back from the file's presence,
 * and that check alone decides the Tag ExecuteRegUnregShlExt returns.
 */
#include "platform/shellextension.h"

#include "common/commonfuncs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmora {

namespace {

// The shipped entry is a few hundred bytes; anything far larger is not ours to copy.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

} // namespace

QString ShellExtActionCaption(int tag) {
    return QString::fromLatin1(tag == 1 ? UnregisterShellExtCaption : RegisterShellExtCaption);
}

// Tag 0 with a failed copy leaves no registered file, so 0 comes back and the caption stays on
// Register; Tag 1 whose removal failed returns 1.
int ExecuteRegUnregShlExt(ShellExtension& extension, int tag) {
    if (tag == 0) {
        extension.RegisterShellExt();
        return extension.IsShellExtRegistered() ? 1 : 0;
    }
    if (tag == 1) {
        extension.UnregisterShellExt();
        return extension.IsShellExtRegistered() ? 1 : 0;
    }
    return tag;
}

DesktopEntryShellExtension::DesktopEntryShellExtension(const QString& exeDir, const QString& cacheTool)
    : m_exeDir(exeDir), m_cacheTool(cacheTool) {}

QString DesktopEntryShellExtension::EntryFileName() {
    return IsWindows64() ? QStringLiteral("VMExt_64.desktop") : QStringLiteral("VMExt.desktop");
}

QString DesktopEntryShellExtension::EntryPath() const {
    const QString dir = m_exeDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_exeDir;
    return dir + QLatin1Char('/') + EntryFileName();
}

QString DesktopEntryShellExtension::RegisteredEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/") + EntryFileName();
}

bool DesktopEntryShellExtension::IsShellExtPresent() const {
    return QFileInfo(EntryPath()).isFile();
}

bool DesktopEntryShellExtension::IsShellExtRegistered() const {
    return QFileInfo(RegisteredEntryPath()).isFile();
}

void DesktopEntryShellExtension::RegisterShellExt() {
    QFile shipped(EntryPath());
    if (!shipped.open(QIODevice::ReadOnly))
        return;
    // One byte past the limit tells a file of exactly 64 KiB, which is copied, from a larger one,
    // which is not.
    const QByteArray entry = shipped.read(kMaxEntryBytes + 1);
    if (entry.size() > kMaxEntryBytes)
        return;
    const QString target = RegisteredEntryPath();
    const QString applications = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(applications))
        return;
    // Whole or not at all: a half-written entry would count as registered.
    QSaveFile registered(target);
    if (!registered.open(QIODevice::WriteOnly) || registered.write(entry) != entry.size() ||
        !registered.commit())
        return;
    RefreshMimeCache(applications);
}

void DesktopEntryShellExtension::UnregisterShellExt() {
    const QString target = RegisteredEntryPath();
    // No entry to remove means no cache rebuild either.
    if (!QFile::remove(target))
        return;
    const QString applications = QFileInfo(target).absolutePath();
    const QString cache = applications + QStringLiteral("/mimeinfo.cache");
    if (!QFileInfo::exists(cache))
        return;
    RefreshMimeCache(applications);
    // Nothing but its heading left: the cache was there for our entry alone.
    QFile rebuilt(cache);
    // The size bound keeps readAll small; whitespace around the heading is ignored.
    if (rebuilt.open(QIODevice::ReadOnly) && rebuilt.size() < 1024 &&
        rebuilt.readAll().trimmed() == QByteArrayLiteral("[MIME Cache]")) {
        rebuilt.close();
        QFile::remove(cache);
    }
}

void DesktopEntryShellExtension::RefreshMimeCache(const QString& applicationsDir) const {
    RunAndWait(m_cacheTool, {QStringLiteral("--quiet"), applicationsDir});
}

} // namespace velmora
