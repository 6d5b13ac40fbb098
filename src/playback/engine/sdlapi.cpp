#include "playback/engine/sdlapi.h"

#include <dlfcn.h>

#include <mutex>

namespace velmora::audio::sdl {

namespace {

// Debian's soname of SDL 2, whose interface stays the same across its 2.x releases.
constexpr const char* kSoname = "libSDL2-2.0.so.0";

struct Loaded {
    Table table;
    std::string failed;
};

Loaded open() {
    Loaded result;
    // The handle stays open for the life of the process: the device's own thread runs SDL's code.
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        result.failed = why != nullptr ? why : kSoname;
        return result;
    }
#define VELMORA_SDL_LOOKUP(name)                                                                             \
    if (result.failed.empty()) {                                                                             \
        result.table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                       \
        if (result.table.name == nullptr) {                                                                  \
            result.failed = std::string(kSoname) + " lacks " #name;                                          \
        }                                                                                                    \
    }
    VELMORA_SDL_FUNCTIONS(VELMORA_SDL_LOOKUP)
#undef VELMORA_SDL_LOOKUP
    return result;
}

std::once_flag g_once;
Loaded g_loaded;

} // namespace

std::string load() {
    std::call_once(g_once, [] { g_loaded = open(); });
    return g_loaded.failed;
}

const Table& table() {
    return g_loaded.table;
}

} // namespace velmora::audio::sdl
