#include "app/warmup.h"

#include "ui/kit/chromeicons.h"
#include "ui/kit/skins.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The skins' images are SVG files, which Qt draws through an icon engine plugin that the first paint of
// the first styled button loads. Loaded here, the library is found loaded then; Qt keeps it, as it keeps
// what it loads itself.
void LoadIconEnginePlugins() {
    const QDir folder(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/iconengines"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QPluginLoader(folder.filePath(name)).load();
    }
}

// The warm-up runs beside the application's own start (the X connection, the platform plugin), which
// is what the first paint waits for: where the two meet on one processor, the window's thread goes
// first. A lower priority for this thread only (Linux gives each thread its own nice value); the
// little that the window's thread waits for here (the skins) is done within a few milliseconds all
// the same.
void YieldToTheWindowsThread() {
    constexpr int NiceSteps = 5;
    constexpr int LowestPriority = 19;
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, thread, std::min(nice + NiceSteps, LowestPriority));
    }
}

} // namespace

StartWarmUp::StartWarmUp() {
    // Qt takes the first thread that uses it for the main thread. That must be this one: when the
    // warm-up's thread came first, the application refused its own thread ("not created in the main()
    // thread").
    QThread::currentThread();
    m_done = std::async(std::launch::async, [] {
        YieldToTheWindowsThread();
        LoadFontConfiguration();
        BuiltInSkins();
        LoadChromeIconDrawings();
        LoadImageFormatPlugins();
        LoadIconEnginePlugins();
    });
}

StartWarmUp::~StartWarmUp() {
    Wait();
}

void StartWarmUp::Wait() {
    m_done.wait();
}

} // namespace velmora
