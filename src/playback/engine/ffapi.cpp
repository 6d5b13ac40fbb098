#include "playback/engine/ffapi.h"

#include "playback/engine/leanffmpeg.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

namespace velmora::audio::ff {

namespace {

// Debian's sonames of the major versions we are built against; a later minor version of the same major
// is what the version check accepts.
constexpr std::array<const char*, LibraryCount> kSonames{"libavformat.so.59", "libavcodec.so.59",
                                                         "libswresample.so.4", "libavutil.so.57"};
constexpr std::array<const char*, LibraryCount> kNames{"libavformat", "libavcodec", "libswresample",
                                                       "libavutil"};

// Our own lean build of FFmpeg (scripts/build-ffmpeg.sh: the same release, with only what a player of
// spoken books needs) maps a fraction of what Debian's does, which links some 85 further libraries. An
// installed copy keeps it in "ffmpeg" beside the executable; a build tree takes it from where the build
// found it. The first of those folders that exists decides: an installed program never falls back on
// the tree it was built in. Debian's libraries serve when that folder lacks one of the four, or when
// Debian's FFmpeg is no longer the build the lean copy was made from (leanffmpeg.h).
std::string leanFolder() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(exe.parent_path() / "ffmpeg");
    }
#ifdef VELMORA_FFMPEG_DIR
    folders.emplace_back(VELMORA_FFMPEG_DIR);
#endif
    for (const std::filesystem::path& folder : folders) {
        if (!std::filesystem::is_directory(folder, error)) {
            continue;
        }
        bool complete = true;
        for (const char* soname : kSonames) {
            complete = complete && access((folder / soname).c_str(), R_OK) == 0;
        }
        if (complete && leanMatchesInstalled(folder.string(), {kSonames.begin(), kSonames.end()})) {
            return folder.string() + '/';
        }
        return {};
    }
    return {};
}

struct Loaded {
    Table table;
    std::string failed; // empty when everything was found
};

Loaded load() {
    Loaded result;
    // The lowest first, so each later one finds what it needs already mapped, and each one's functions
    // looked up at once: the library named after a failure is the one that is missing or lacks them.
    // Opened by full path, each registers its soname, which is how the later ones' own dependencies
    // find it rather than Debian's. The handles stay open for the life of the process.
    const std::string folder = leanFolder();
    for (const Library library : {Util, Resample, Codec, Format}) {
        void* handle = dlopen((folder + kSonames[library]).c_str(), RTLD_NOW | RTLD_LOCAL);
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
