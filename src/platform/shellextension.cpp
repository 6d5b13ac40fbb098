#include "platform/shellextension.h"

#include "common/commonfuncs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmora {

QString ShellExtActionCaption(int tag) {
    return QString::fromLatin1(tag == 1 ? UnregisterShellExtCaption : RegisterShellExtCaption);
}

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

DesktopEntryShellExtension::DesktopEntryShellExtension(const QString& exeDir, const QString& tool)
    : m_exeDir(exeDir), m_tool(tool) {}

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
    RunAndWait(m_tool, {QStringLiteral("install"), QStringLiteral("--mode"), QStringLiteral("user"),
                        QStringLiteral("--novendor"), EntryPath()});
}

void DesktopEntryShellExtension::UnregisterShellExt() {
    RunAndWait(m_tool, {QStringLiteral("uninstall"), QStringLiteral("--mode"), QStringLiteral("user"),
                        QStringLiteral("--novendor"), EntryPath()});
}

} // namespace velmora
