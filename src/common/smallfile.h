#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <sys/types.h>

namespace velmora {

// The most a list file or a playlist may hold: far beyond any real one (a million paths), small enough
// that a stray file cannot make us hold much memory.
inline constexpr qint64 MaxSmallFileSize = 64 * 1024 * 1024;

// The whole of the regular file path names (a link to one counts, any name DecodeFileName gives), when
// it holds at most maxSize bytes. Anything else is refused with nullopt and, in reason, why in the
// system's words: a folder, a FIFO, a device or a socket without being opened for reading and without
// waiting for a writer; a larger file without reading more of it than maxSize + 1 bytes, also when
// it grows while it is read or tells no size (the kernel's own files).
std::optional<QByteArray> ReadSmallFile(const QString& path, QString* reason = nullptr,
                                        qint64 maxSize = MaxSmallFileSize);

// How long the launch that was given a pipe waits for its next byte before it gives up on it.
inline constexpr std::chrono::milliseconds PipeIdleTimeout{30000};

// A list file or a playlist as the launch that was given it on its command line has read it.
struct GivenFile {
    QByteArray bytes;
    bool regular = false; // a regular file; otherwise a pipe or a FIFO, read to its end
    dev_t device = 0;     // which file it was, as fstat saw the opened file
    ino_t inode = 0;
};

// What the launch that was given path reads of it: a regular file as ReadSmallFile reads it, and also a
// pipe or a FIFO (a shell's "<(...)", "/dev/stdin" fed by "|"), which only that process can read. A pipe
// is opened without waiting and read to its end: a FIFO that no writer holds open is empty; more than
// maxSize bytes, or no byte for idleTimeout, and it is refused. Anything else (a folder, a device, a
// socket) is refused without being opened for reading. reason, for a line on stderr: "not a regular
// file", "larger than 64 MB", "nothing came through it for 30 s", or the system's words.
std::optional<GivenFile> ReadGivenFile(const QString& path, QString* reason = nullptr,
                                       qint64 maxSize = MaxSmallFileSize,
                                       std::chrono::milliseconds idleTimeout = PipeIdleTimeout);

} // namespace velmora
