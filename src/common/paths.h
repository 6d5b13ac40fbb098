#pragma once

#include <QString>

// Where the settings file and the library database live: the current folder, beside the executable,
// then the per-user data folder ($XDG_DATA_HOME/Norvane/Velmora/).
namespace velmora {

// Special-folder numbers understood by GetSpecialFolderPath.
inline constexpr int CSIDL_PERSONAL = 0x05; // the XDG documents folder
inline constexpr int CSIDL_APPDATA = 0x1A;  // $XDG_DATA_HOME, default ~/.local/share

inline constexpr const char* IniFileName = "Velmora.ini";
inline constexpr const char* DatabaseFileName = "Velmora.dat";
inline constexpr const char* PerUserSubFolder = "Norvane/Velmora/";

// The folder without a trailing separator, or an empty string when it cannot be named (an unknown
// number, no home folder). The per-user data folder is created when missing (the outcome is not
// checked: a folder we cannot create shows later as a file we cannot write); the documents folder
// is only named, since it is only ever searched.
QString GetSpecialFolderPath(int csidl);
// The executable-side name of a file: path with ext (".ini", ".dat") in place of the extension of
// its file name, or appended when that name has none. A leading dot starts a hidden name, not an
// extension.
QString ChangeFileExtension(const QString& path, const QString& ext);
QString GetIniPath();
// Writes the empty library from the built-in template when no database exists yet.
// Throws velmora::Error (with the path in its message) when the template cannot be written.
QString GetDatabasePath();

} // namespace velmora
