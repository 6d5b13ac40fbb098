#pragma once

#include <QString>

namespace velmora {

// The optional shell extension: a desktop entry shipped beside the executable that offers Play, Add to
// the current book and Import on audio files and playlists in file managers. "Registering" installs it
// into the user's applications folder, "unregistering" removes it again.
class ShellExtension {
public:
    virtual ~ShellExtension() = default;
    // The entry is there to be registered.
    virtual bool IsShellExtPresent() const = 0;
    // The entry is installed for this user.
    virtual bool IsShellExtRegistered() const = 0;
    // Both wait until the work is done; success shows only in IsShellExtRegistered afterwards.
    virtual void RegisterShellExt() = 0;
    virtual void UnregisterShellExt() = 0;

protected:
    ShellExtension() = default;
    ShellExtension(const ShellExtension&) = default;
    ShellExtension& operator=(const ShellExtension&) = default;
};

// The action's two states: Tag 0 registers next, Tag 1 unregisters.
inline constexpr const char* RegisterShellExtCaption = "Re&gister Shell Extension";
inline constexpr const char* UnregisterShellExtCaption = "Unre&gister Shell Extension";
QString ShellExtActionCaption(int tag);
// The work of actRegUnregShlExtExecute: registers (Tag 0) or unregisters (Tag 1) and gives the Tag the
// action has afterwards, which changes only when the registration check confirms the new state. Other
// Tags do nothing and are returned as they are.
int ExecuteRegUnregShlExt(ShellExtension& extension, int tag);

// The desktop-entry extension. Registering copies the shipped entry into the user's applications folder
// and refreshes that folder's mimeinfo.cache (through update-desktop-database, run with an argument
// list and waited for), from which GLib's file managers learn which programs open a type: our actions
// appear there, and no default application changes, since defaults live in mimeapps.list and
// defaults.list, which stay untouched. Unregistering removes the entry and refreshes the cache again;
// a cache left with nothing in it goes, as it was not there before our entry needed it.
class DesktopEntryShellExtension : public ShellExtension {
public:
    // exeDir: the folder of the executable (empty: the running program's); cacheTool: the tool that
    // rebuilds mimeinfo.cache, looked up on PATH when it has no folder.
    explicit DesktopEntryShellExtension(const QString& exeDir = {},
                                        const QString& cacheTool = QStringLiteral("update-desktop-database"));

    // "VMExt_64.desktop" for our 64-bit build.
    static QString EntryFileName();
    // The shipped entry beside the executable.
    QString EntryPath() const;
    // Where registration puts it: $XDG_DATA_HOME/applications/ (read at each call).
    static QString RegisteredEntryPath();

    bool IsShellExtPresent() const override;
    bool IsShellExtRegistered() const override;
    void RegisterShellExt() override;
    void UnregisterShellExt() override;

private:
    void RefreshMimeCache(const QString& applicationsDir) const;

    QString m_exeDir;
    QString m_cacheTool;
};

} // namespace velmora
