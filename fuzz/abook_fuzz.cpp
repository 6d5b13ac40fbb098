// libFuzzer target for the two playlist readers: any bytes as a playlist file must give a name, rows or
// an Error, never a crash, and every row must be an absolute local path.
#include "common/error.h"
#include "playlists/abook.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    static const QString fileName = dir.path() + "/input.abook";
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::abort();
        }
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        velmora::ReadAbookHeader(fileName);
    } catch (const velmora::Error&) {
    }
    QStringList rows;
    try {
        velmora::ReadAbookFileList(fileName, rows);
    } catch (const velmora::Error&) {
    }
    for (const QString& row : rows) {
        if (!row.startsWith(u'/')) {
            std::abort();
        }
    }
    return 0;
}
