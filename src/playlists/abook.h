#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <climits>
#include <cstdint>

// Audiobook playlists (".abook"): a small XML file with one book's name and its ordered file list. The
// writer produces fixed bytes that older versions and the Windows program read; the readers accept what
// they wrote as well as hand-made files. Nothing here touches the library database or shows a message:
// failures are thrown as velmora::Error carrying the text to show.
namespace velmora {

// The texts the two commands show.
inline constexpr char kAbookExportTitle[] = "Export audiobook to file";
inline constexpr char kAbookImportTitle[] = "Import audiobook to library";
inline constexpr char kAbookFilter[] = "Audiobook Playlists (*.abook)|*.abook|All Files (*.*)|*.*";
inline constexpr char kAbookDefaultExt[] = "abook";

// The longest book name a playlist may give, in characters: no real name comes near it.
inline constexpr qsizetype kMaxAbookNameChars = 4096;
// The longest path a "File" entry may give (once made absolute), in UTF-8 bytes: no longer path can be
// opened.
inline constexpr qsizetype kMaxAbookPathBytes = PATH_MAX - 1;

// The question asked when the library already holds a book named abookName (Yes replaces it, No adds
// another one, Cancel stops the import).
QString AbookExistsQuestion(const QString& abookName);

// filePath as written into a playlist saved as playlistFileName: relative to the playlist's folder
// ("../" once per folder left to climb, "/" as separator), or unchanged when it is not an absolute path.
// A path holding "\" stays absolute too, since readers take "\" in a relative path for a separator.
QString MakeAbookRelativePath(const QString& playlistFileName, const QString& filePath);

// Every byte of the UTF-8 text, escaped for the playlist: the five entities, bytes 80-FF as "&#xHH;".
QByteArray EscapeAbookText(const QString& text);

// The whole playlist file for a book, byte for byte (pure ASCII, CR LF line ends).
QByteArray AbookPlaylistBytes(const QString& playlistFileName, const QString& abookName,
                              const QStringList& filePaths);

// Writes the playlist through a temporary file renamed over playlistFileName, so a failure leaves any old
// file as it was. Throws Error with the reason.
void WriteAbookPlaylist(const QString& playlistFileName, const QString& abookName,
                        const QStringList& filePaths);

// A document that declares entities, or refers to one it does not declare, is refused whole: the format
// knows only the five predefined entities and character references.

// Checks the playlist's root and header and returns the book's name (refused when longer than
// kMaxAbookNameChars). Throws Error.
QString ReadAbookHeader(const QString& fileName);

// Appends to filePaths the full local path of every "File" entry in order (index = position in the list).
// Throws Error on the first failure (an entry that is no "File", a path longer than kMaxAbookPathBytes);
// the entries before it stay in filePaths. Relative entries are resolved against the playlist's folder,
// or against baseFolder when one is given (a playlist that came through a pipe has no folder of its
// own); the current folder is never changed.
void ReadAbookFileList(const QString& fileName, QStringList& filePaths,
                       const QString& baseFolder = QString());

// What the import stores for a book: the entries read, and the message to show when the list could not
// be read whole (empty when all went well).
struct AbookFileList {
    QStringList filePaths;
    QString error;
};
AbookFileList LoadAbookFileList(const QString& fileName, const QString& baseFolder = QString());

// The number a "Version" text stands for: a decimal 64-bit integer, -1 for anything else.
std::int64_t AbookVersionNumber(const QString& text);

// Text of a playlist value back to our UTF-8 world: characters up to U+00FF are the bytes their
// references stood for; a run of them that is not valid UTF-8 was written by a Windows-1252 system.
QString AbookTextFromXml(const QString& xmlText);

} // namespace velmora
