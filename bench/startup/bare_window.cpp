// The peer of the start-up benchmark: an empty main window with a menu bar and a status bar, shown,
// that says "painted" once its first expose has been painted and put on the screen, and then ends.
// Built twice: alone, and loading the same libraries as Velmora (FFmpeg, SoundTouch, SDL, SQLite), which
// shows what those cost before any code of ours runs.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QWindow>
#include <cstdio>

#ifdef BARE_WINDOW_WITH_AUDIO_LIBRARIES
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
}
#include <SDL.h>
#include <SoundTouch.h>
#include <sqlite3.h>

// One call into each library, so the linker keeps every one of them.
static unsigned LibraryVersions() {
    SDL_version sdl;
    SDL_GetVersion(&sdl);
    return avformat_version() ^ avcodec_version() ^ swresample_version() ^ avutil_version() ^ sdl.major ^
           soundtouch::SoundTouch::getVersionId() ^ static_cast<unsigned>(sqlite3_libversion_number());
}
#endif

namespace {

// The same mark as velmora's: after the first expose has been handled (painted and flushed).
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !m_done && static_cast<QWindow*>(watched)->isExposed()) {
            m_done = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fputs("bare: painted\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv) {
#ifdef BARE_WINDOW_WITH_AUDIO_LIBRARIES
    if (LibraryVersions() == 0) {
        std::fputs("bare: no libraries\n", stderr);
    }
#endif
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"));
    window.statusBar();
    window.resize(900, 600);
    window.show();
    FirstPaint mark;
    window.windowHandle()->installEventFilter(&mark);
    return QApplication::exec();
}
