#include "app/warmup.h"

#include "ui/kit/chromeicons.h"
#include "ui/kit/skins.h"

#include <QBuffer>
#include <QImageReader>
#include <QThread>
#include <dlfcn.h>

namespace velmora {

namespace {

// The font configuration is loaded by the first use of fontconfig, whoever makes it; Qt's loads it in
// the middle of building the window. The library is mapped already (Qt's GUI module needs it), so it is
// looked up rather than linked; where there is none, Qt finds its fonts its own way and nothing is lost.
void LoadFontConfiguration() {
    using InitFn = int (*)();
    if (auto* init = reinterpret_cast<InitFn>(dlsym(RTLD_DEFAULT, "FcInit"))) {
        init();
    }
}

// The first image read from a file named *.png (the toolbars' hidden extension arrow, while the window
// is built) asks every image format plugin whether it reads PNG, loading each plugin and its libraries.
// Asking the same of an empty buffer loads them here; Qt keeps them for the whole program.
void LoadImageFormatPlugins() {
    QBuffer nothing;
    nothing.open(QIODevice::ReadOnly);
    QImageReader(&nothing, "png").canRead();
}

} // namespace

StartWarmUp::StartWarmUp() {
    // Qt takes the first thread that uses it for the main thread. That must be this one: when the
    // warm-up's thread came first, the application refused its own thread ("not created in the main()
    // thread").
    QThread::currentThread();
    m_done = std::async(std::launch::async, [] {
        LoadFontConfiguration();
        BuiltInSkins();
        LoadChromeIconDrawings();
        LoadImageFormatPlugins();
    });
}

StartWarmUp::~StartWarmUp() {
    m_done.wait();
}

} // namespace velmora
