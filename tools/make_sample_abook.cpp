#include "playlists/abook.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <exception>

// Build-time tool: writes the sample book's playlist with the program's own writer, so that the sample
// is exactly what an export of that book would give.
// Usage: velmora_make_sample_abook <playlist> <book name> <audio file>...
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        QTextStream(stderr) << "usage: velmora_make_sample_abook <playlist> <book name> <audio file>...\n";
        return 2;
    }
    QStringList files;
    for (const QString& file : arguments.mid(3)) {
        files << QFileInfo(file).absoluteFilePath();
    }
    try {
        velmora::WriteAbookPlaylist(QFileInfo(arguments[1]).absoluteFilePath(), arguments[2], files);
    } catch (const std::exception& e) {
        QTextStream(stderr) << e.what() << "\n";
        return 1;
    }
    return 0;
}
