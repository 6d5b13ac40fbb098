#include "playback/engine/ffapi.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <future>
#include <mutex>

namespace velmora::audio::ff {

namespace {

// Debian's sonames of the major versions we are built against; a later minor version of the same major
// is what the version check accepts.
constexpr std::array<const char*, LibraryCount> kSonames{"libavformat.so.59", "libavcodec.so.59",
                                                         "libswresample.so.4", "libavutil.so.57"};
constexpr std::array<const char*, LibraryCount> kNames{"libavformat", "libavcodec", "libswresample",
                                                       "libavutil"};

struct Loaded {
    Table table;
    std::string failed; // empty when everything was found
};

Loaded load() {
    Loaded result;
    // The lowest first, so each later one finds what it needs already mapped, and each one's functions
    // looked up at once: the library named after a failure is the one that is missing or lacks them.
    // The handles stay open for the life of the process.
    for (const Library library : {Util, Resample, Codec, Format}) {
        void* handle = dlopen(kSonames[library], RTLD_NOW | RTLD_LOCAL);
        bool found = handle != nullptr;
#define VELMORA_FF_LOOKUP(from, name)                                                                        \
    if (found && library == (from)) {                                                                        \
        result.table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                       \
        found = result.table.name != nullptr;                                                                \
    }
        VELMORA_FF_FUNCTIONS(VELMORA_FF_LOOKUP)
#undef VELMORA_FF_LOOKUP
        if (!found) {
            result.failed = kNames[library];
            return result;
        }
    }
    return result;
}

std::once_flag g_started;
std::shared_future<Loaded> g_loading;
// Set once the load is over: every later call takes its function without touching the future.
std::atomic<const Loaded*> g_done{nullptr};

const Loaded& waitForLoad() {
    if (const Loaded* done = g_done.load(std::memory_order_acquire)) {
        return *done;
    }
    beginLoading();
    const Loaded& result = g_loading.get();
    g_done.store(&result, std::memory_order_release);
    return result;
}

} // namespace

void beginLoading() {
    std::call_once(g_started, [] { g_loading = std::async(std::launch::async, &load).share(); });
}

bool loaded() {
    return waitForLoad().failed.empty();
}

std::string failedLibrary() {
    return waitForLoad().failed;
}

const Table& table() {
    return waitForLoad().table;
}

} // namespace velmora::audio::ff
