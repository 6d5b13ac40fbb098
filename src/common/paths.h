#pragma once

#include "common/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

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

// The empty library could not be written on first use. The message names the file and the reason in
// the system's words ("Permission denied"); a full disk says so. Start-up shows it in an "Error" box
// before anything else.
class FileCreationError : public Error {
public:
    FileCreationError(QString path, int errorNumber);
    const QString& path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; }

private:
    QString m_path;
    int m_errorNumber;
};

// The reason for an errno value in the system's words, with "the disk is full" added where it is.
QString FileErrorReason(int errorNumber);

// Writes the empty library from the built-in template when no database exists yet, complete or not at
// all. Throws FileCreationError (naming the per-user path) when the template cannot be written.
QString GetDatabasePath();

// File names on Linux are bytes, mostly but not always UTF-8 ("02 Kapitel \xFCber.mp3" from an old
// archive). Qt's own QFile::encodeName/decodeName turn a stray byte into U+FFFD and cannot give it back,
// and QDir leaves such names out of its listings. These two keep every name: valid UTF-8 decodes as
// usual, and each byte that is not part of valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF, which
// no valid UTF-8 can produce and which encodes back to that very byte. Use them wherever a path goes to
// or comes from the file system, FFmpeg or the library database.
QByteArray EncodeFileName(QStringView name);
QString DecodeFileName(QByteArrayView bytes);
// Whether path names an existing regular file (a link to one counts), for any name DecodeFileName gives.
bool IsExistingFile(const QString& path);
// Whether path names an existing folder (a link to one counts), for any name DecodeFileName gives.
bool IsExistingFolder(const QString& path);
// Removes the file path names, for any name DecodeFileName gives; false when it could not go (a folder
// is never removed).
bool RemoveExistingFile(const QString& path);

} // namespace velmora
