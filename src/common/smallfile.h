#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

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

} // namespace velmora
