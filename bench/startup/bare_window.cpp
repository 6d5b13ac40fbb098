// The peer of the start-up benchmark: an empty main window with a menu bar and a status bar, shown,
// that says "painted" once its first expose has been painted and put on the screen, and then ends.
// Built twice: alone, and linking the libraries Velmora's loader maps before main() (SoundTouch,
// SQLite, Qt's SVG module), which shows what those cost before any code of ours runs. FFmpeg and SDL
// are not among them: Velmora opens those at run time, once its window is on the screen.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QWindow>
#include <cstdio>

#ifdef BARE_WINDOW_WITH_VELMORA_LIBRARIES
#include <QSvgRenderer>
#include <SoundTouch.h>
#include <sqlite3.h>

// One call into each library, so the linker keeps every one of them.
static unsigned LibraryVersions() {
    const QSvgRenderer renderer;
    return soundtouch::SoundTouch::getVersionId() ^ static_cast<unsigned>(sqlite3_libversion_number()) ^
           static_cast<unsigned>(renderer.isValid());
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
#ifdef BARE_WINDOW_WITH_VELMORA_LIBRARIES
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
