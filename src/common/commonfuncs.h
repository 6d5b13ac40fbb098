#pragma once

#include "common/preferences.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

// Free helpers shared by several parts of the program. None keeps state or shows a message.
namespace velmora {

// The entry FindFiles hands to its callback (the find record of a folder listing).
struct FindData {
    QString name; // the entry's file name, without folder (DecodeFileName's form: any bytes are kept)
    std::int64_t size = 0;
    QDateTime lastWriteTime;
};

// Return false to end the whole search. Folder ends with "/".
using FindFilesCallback = bool (*)(const QString& folder, const FindData& findData, std::int32_t userData,
                                   QStringList& list);

// Calls callback for every file of dir (an empty dir is the current folder) whose name matches mask,
// by name without regard to case, hidden files included; then, when recursive, does the same
// for each subfolder (by name), depth first. Only regular files (and links to them) are reported.
// Links to folders are entered as a file manager would, except a folder that is already on the way
// down (the same device and inode), so a link back up the tree cannot loop. Names that are not valid
// UTF-8 are reported too, in DecodeFileName's form; encode them with EncodeFileName to reach the file.
// An empty mask, "*" and "*.*" all mean every file; other masks are wildcards matched
// case-sensitively, as file names are here.
void FindFiles(const QString& dir, const QString& mask, bool recursive, FindFilesCallback callback,
               std::int32_t userData, QStringList& list);
// The program's one rounding rule: to the nearest integer, halves to the even neighbour (2.5 gives 2,
// 3.5 gives 4, -2.5 gives -2). Independent of the floating-point rounding mode; values beyond the
// 64-bit range are held at its ends.
std::int64_t RoundHalfEven(double value);
// 0:05, 1:00:00, 1:02:03:04 (leading field unpadded), with a leading "-" for negative values.
QString FormatSeconds(std::int64_t seconds);
// Always true: we are a 64-bit build.
bool IsWindows64();
// The verb of the countdown sentence; empty for the pausing actions and unknown values.
QString ShutDownActionWord(TShutDownAction action);
// Power control goes through logind, which needs no privilege of ours: does nothing, gives true.
bool EnableShutdownPrivilege(bool enable);
// Starts fileName (looked up on PATH when it has no folder) with parameters as separate arguments,
// never through a shell, and waits until it ends. Returns at once when it cannot be started.
void RunAndWait(const QString& fileName, const QStringList& parameters);
// 5 minutes per step of the fade-period list: index 0..5 gives 5..30; other indexes are clamped.
std::int32_t DownVolumePeriodMinutes(int index);
// The last folder name of a folder path: "/Books/Novel/" and "/Books/Novel" give "Novel", so does
// "/Novel"; "/" and a path without any "/" give an empty string.
QString ExtractLastDirName(const QString& path);
// The deepest folder two file paths share, with its trailing "/", compared exactly. Paths whose only
// common folder is the root "/" share none: empty string.
QString ExtractCommonDir(const QString& path1, const QString& path2);
// The download tool is the executable "pellmoor" on PATH; path is empty when there is none.
bool FindPellmoorPath(QString& path);
// The part of a path after its last "/" (the whole path when it has none); "\" and ":" are ordinary
// characters of a name here.
QString FileNameOf(const QString& path);
// The most characters of a name that a window's title, a list row or a label shows: far more than fit,
// and yet a title the X server takes (it refuses a property beyond its request size and ends the
// connection, and so the program), and a row that is laid out at once rather than over seconds.
inline constexpr qsizetype ShownNameMaxChars = 1024;
// text cut to at most maxChars characters, the last of them "…" when it was cut (never between the two
// halves of a surrogate pair).
QString ElideText(const QString& text, qsizetype maxChars = ShownNameMaxChars);
// A channel count as the player and the report show it: "Mono", "Stereo", "5.1 channels" for 6,
// "7.1 channels" for 8, "4 channels" for any other count.
QString ChannelsText(std::uint32_t chans);

} // namespace velmora
