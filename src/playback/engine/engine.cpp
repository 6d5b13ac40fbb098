#include "playback/engine/engine.h"

#include "playback/engine/blockclock.h"
#include "playback/engine/decoder.h"
#include "playback/engine/ffapi.h"
#include "playback/engine/mixkernels.h"
#include "playback/engine/sdlapi.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::audio {

namespace {

constexpr int kIndexBits = 12;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1u;
constexpr std::size_t kMaxSlots = kIndexMask; // slot i has index bits i + 1, so 0 is never a handle
constexpr std::size_t kMaxMixing = 64;
constexpr std::uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1u;

class Engine {
public:
    static Engine& instance() {
        static Engine engine;
        return engine;
    }

    ~Engine() { close(); }

    bool open(std::string& error) {
        std::lock_guard control(m_controlMutex);
        if (m_ready) {
            return true;
        }
        // SDL is loaded here, on the thread that opens the output, never before the window shows.
        if (std::string why = sdl::load(); !why.empty()) {
            error = std::move(why);
            return false;
        }
        // SDL's own SIGINT/SIGTERM handlers only queue a quit event that nobody reads here: the
        // program would ignore a logout's SIGTERM. The window handles those signals itself.
        sdl::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (sdl::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = sdl::SDL_GetError();
            return false;
        }
        // Opened once now so that a sound system that cannot play is reported at start-up; from
        // then on the device runs only while a channel plays (see updateDevice()), opened and closed
        // by a thread of its own.
        if (!openDevice(error)) {
            sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        m_ready = true;
        m_running.store(true, std::memory_order_relaxed);
        m_decodeThread = std::thread([this] { decodeLoop(); });
        {
            std::lock_guard device(m_deviceMutex);
            m_deviceWanted = true;
            m_deviceQuit = false;
        }
        m_deviceThread = std::thread([this] { deviceLoop(); });
        updateDeviceLocked();
        return true;
    }

    void close() {
        std::lock_guard control(m_controlMutex);
        if (!m_ready) {
            return;
        }
        {
            std::lock_guard device(m_deviceMutex);
            m_deviceQuit = true;
        }
        m_deviceChanged.notify_one();
        m_deviceThread.join(); // it closes the device: the callback has run for the last time
        m_ready = false;
        for (auto& slot : m_mixing) {
            slot.store(nullptr, std::memory_order_relaxed);
        }
        {
            std::lock_guard lock(m_tableMutex);
            for (Slot& slot : m_slots) {
                if (slot.channel) {
                    slot.channel.reset();
                    slot.generation = (slot.generation + 1) & kGenerationMask;
                }
            }
        }
        m_running.store(false, std::memory_order_relaxed);
        wake();
        m_decodeThread.join();
        sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Runs the output device while some channel plays and closes it otherwise: a stopped or paused
    // player costs no processor time (SDL's audio thread wakes for every buffer even when paused).
    // Closing waits for SDL to drain its buffers, so it happens on the device's thread, never on
    // the caller's.
    void updateDevice() {
        std::lock_guard control(m_controlMutex);
        updateDeviceLocked();
    }

    bool deviceRunning() {
        std::lock_guard device(m_deviceMutex);
        return m_device != 0;
    }

    bool isOpen() {
        std::lock_guard control(m_controlMutex);
        return m_ready;
    }

    Handle create(std::unique_ptr<Decoder> decoder) {
        std::lock_guard control(m_controlMutex);
        if (!m_ready || !decoder) {
            return 0;
        }
        const auto mixIt = std::find_if(m_mixing.begin(), m_mixing.end(), [](const auto& s) {
            return s.load(std::memory_order_relaxed) == nullptr;
        });
        if (mixIt == m_mixing.end()) {
            return 0;
        }
        auto channel = std::make_shared<Channel>(std::move(decoder), m_wake);
        Handle handle = 0;
        {
            std::lock_guard lock(m_tableMutex);
            // Take the next free slot after the last one used, so a slot comes back as late as possible.
            std::size_t index = m_slots.size();
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                const std::size_t at = (m_nextSlot + i) % m_slots.size();
                if (!m_slots[at].channel) {
                    index = at;
                    break;
                }
            }
            if (index == m_slots.size()) {
                if (m_slots.size() >= kMaxSlots) {
                    return 0;
                }
                m_slots.emplace_back();
            }
            Slot& slot = m_slots[index];
            slot.channel = channel;
            slot.mixIndex = static_cast<std::size_t>(mixIt - m_mixing.begin());
            m_nextSlot = index + 1;
            handle = (slot.generation << kIndexBits) | static_cast<std::uint32_t>(index + 1);
        }
        mixIt->store(channel.get(), std::memory_order_release);
        const auto end = static_cast<std::size_t>(mixIt - m_mixing.begin()) + 1;
        if (end > m_mixingEnd.load(std::memory_order_relaxed)) {
            m_mixingEnd.store(end, std::memory_order_release);
        }
        return handle;
    }

    void free(Handle h) {
        std::lock_guard control(m_controlMutex);
        std::shared_ptr<Channel> channel;
        std::size_t mixIndex = 0;
        {
            std::lock_guard lock(m_tableMutex);
            Slot* slot = slotOf(h);
            if (slot == nullptr) {
                return;
            }
            channel = std::move(slot->channel);
            mixIndex = slot->mixIndex;
            slot->generation = (slot->generation + 1) & kGenerationMask;
        }
        m_mixing[mixIndex].store(nullptr, std::memory_order_release);
        // Wait out a callback that may be mixing the channel right now (a few microseconds).
        { std::lock_guard mixing(m_mixMutex); }
        // The decode thread may still hold it for a moment; the last owner frees it.
        channel.reset();
        updateDeviceLocked();
    }

    std::shared_ptr<Channel> find(Handle h) {
        std::lock_guard lock(m_tableMutex);
        Slot* slot = slotOf(h);
        return slot ? slot->channel : nullptr;
    }

private:
    struct Slot {
        std::uint32_t generation = 1;
        std::size_t mixIndex = 0;
        std::shared_ptr<Channel> channel;
    };

    Engine() = default;

    bool openDevice(std::string& error) {
        SDL_AudioSpec want{};
        want.freq = kOutputRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kOutputBlockFrames;
        want.callback = &Engine::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the device wants, our mixer stays simple.
        const SDL_AudioDeviceID device = sdl::SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            error = sdl::SDL_GetError();
            return false;
        }
        {
            std::lock_guard lock(m_deviceMutex);
            m_device = device;
        }
        sdl::SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void closeDevice() {
        SDL_AudioDeviceID device = 0;
        {
            std::lock_guard lock(m_deviceMutex);
            device = m_device;
        }
        if (device != 0) {
            sdl::SDL_CloseAudioDevice(device);
            std::lock_guard lock(m_deviceMutex);
            m_device = 0;
        }
    }

    // The device's own thread: opens it when a channel plays and closes it when none does. A device
    // that fails to open is tried again at the next play, not in a loop.
    void deviceLoop() {
        std::unique_lock lock(m_deviceMutex);
        for (;;) {
            m_deviceChanged.wait(lock, [this] {
                return m_deviceQuit || (m_deviceWanted && m_device == 0 && !m_deviceOpenFailed) ||
                       (!m_deviceWanted && m_device != 0);
            });
            const bool quit = m_deviceQuit;
            const bool wanted = m_deviceWanted && !quit;
            lock.unlock();
            if (wanted) {
                std::string ignored;
                const bool opened = openDevice(ignored);
                lock.lock();
                m_deviceOpenFailed = !opened;
            } else {
                closeDevice();
                lock.lock();
            }
            if (quit && m_device == 0) {
                return;
            }
        }
    }

    void updateDeviceLocked() {
        if (!m_ready) {
            return;
        }
        bool anyPlaying = false;
        {
            std::lock_guard lock(m_tableMutex);
            for (const Slot& slot : m_slots) {
                if (slot.channel && slot.channel->playing()) {
                    anyPlaying = true;
                    break;
                }
            }
        }
        // A channel picks up where its queue stands: nothing is lost while the device is away.
        {
            std::lock_guard device(m_deviceMutex);
            if (anyPlaying && !m_deviceWanted) {
                m_deviceOpenFailed = false;
            }
            m_deviceWanted = anyPlaying;
        }
        m_deviceChanged.notify_one();
    }

    Slot* slotOf(Handle h) {
        const std::uint32_t indexBits = h & kIndexMask;
        if (indexBits == 0 || indexBits > m_slots.size()) {
            return nullptr;
        }
        Slot& slot = m_slots[indexBits - 1];
        if (!slot.channel || slot.generation != (h >> kIndexBits)) {
            return nullptr;
        }
        return &slot;
    }

    // A pause is done once the callback has faded the sound out, and it wakes this thread then: the
    // device rests from that moment. Only ever turns the device off; play() turns it on. Decided under
    // the device's lock, so that a play() meanwhile, which wants it after us, always wins.
    void restDeviceWhenNothingPlays() {
        std::lock_guard device(m_deviceMutex);
        if (!m_deviceWanted) {
            return;
        }
        {
            std::lock_guard lock(m_tableMutex);
            for (const Slot& slot : m_slots) {
                if (slot.channel && slot.channel->playing()) {
                    return;
                }
            }
        }
        m_deviceWanted = false;
        m_deviceChanged.notify_one();
    }

    void wake() {
        m_wake.fetch_add(1, std::memory_order_release);
        m_wake.notify_one();
    }

    void decodeLoop() {
        std::vector<std::shared_ptr<Channel>> work;
        while (m_running.load(std::memory_order_relaxed)) {
            const std::uint32_t seen = m_wake.load(std::memory_order_acquire);
            {
                std::lock_guard lock(m_tableMutex);
                for (const Slot& slot : m_slots) {
                    if (slot.channel) {
                        work.push_back(slot.channel);
                    }
                }
            }
            for (const auto& channel : work) {
                channel->service();
            }
            work.clear();
            restDeviceWhenNothingPlays();
            // Sleeps until a channel runs low, or the caller plays, seeks or changes something.
            m_wake.wait(seen, std::memory_order_acquire);
        }
    }

    static void SDLCALL callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<Engine*>(user);
        auto* out = reinterpret_cast<float*>(stream);
        const int frames = len / static_cast<int>(2 * sizeof(float));
        const auto samples = static_cast<std::size_t>(frames) * 2;
        kernels::zero(out, samples);
        const std::lock_guard mixing(self->m_mixMutex);
        const std::int64_t now = self->m_blockClock.now();
        const std::size_t end = self->m_mixingEnd.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < end; ++i) {
            if (Channel* channel = self->m_mixing[i].load(std::memory_order_acquire)) {
                channel->mix(out, frames, now);
            }
        }
        kernels::clampUnit(out, samples);
    }

    // Serialises the caller-side operations (open, close, create, free); never touched by the
    // decode thread or the callback.
    std::mutex m_controlMutex;
    // The handle table: the caller and the decode thread hold it for a few instructions each.
    std::mutex m_tableMutex;
    std::vector<Slot> m_slots;
    std::size_t m_nextSlot = 0;
    // What the callback mixes: plain atomics, read without any lock.
    std::array<std::atomic<Channel*>, kMaxMixing> m_mixing{};
    // One past the highest slot ever taken (slots are taken lowest first): the callback looks at the
    // few slots in use so far, not at all 64 on every block.
    std::atomic<std::size_t> m_mixingEnd{0};
    BlockClock m_blockClock; // the callback's alone
    // Held by the callback while it mixes: free() waits on it for a channel to be out of use.
    std::mutex m_mixMutex;
    // The device and what its thread is asked for.
    std::mutex m_deviceMutex;
    std::condition_variable m_deviceChanged;
    SDL_AudioDeviceID m_device = 0; // 0 while nothing plays
    bool m_deviceWanted = false;
    bool m_deviceOpenFailed = false;
    bool m_deviceQuit = false;
    std::thread m_deviceThread;
    bool m_ready = false; // opened by open(): channels can be made
    std::thread m_decodeThread;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint32_t> m_wake{0};
};

std::shared_ptr<Channel> channelOf(Handle h) {
    return h == 0 ? nullptr : Engine::instance().find(h);
}

// Calls a member of the handle's channel (what it returns is not wanted); a handle that names none (0,
// freed, stale) does nothing.
template <typename R, typename... Params, typename... Args>
void forward(Handle h, R (Channel::*member)(Params...), Args... args) {
    if (auto c = channelOf(h)) {
        (c.get()->*member)(args...);
    }
}

// What the handle's channel answers, or `none` when it names none.
template <typename T> T ask(Handle h, T (Channel::*member)() const, T none) {
    auto c = channelOf(h);
    return c ? (c.get()->*member)() : none;
}

LibraryVersion makeVersion(const char* name, unsigned built, unsigned run) {
    LibraryVersion v;
    v.name = name;
    v.builtMajor = AV_VERSION_MAJOR(built);
    v.builtMinor = AV_VERSION_MINOR(built);
    v.builtMicro = AV_VERSION_MICRO(built);
    v.runMajor = AV_VERSION_MAJOR(run);
    v.runMinor = AV_VERSION_MINOR(run);
    v.runMicro = AV_VERSION_MICRO(run);
    // FFmpeg keeps its interfaces within a major version and only adds with a minor one.
    v.compatible = v.runMajor == v.builtMajor && v.runMinor >= v.builtMinor;
    return v;
}

std::string dotted(unsigned a, unsigned b) {
    return std::to_string(a) + "." + std::to_string(b);
}

} // namespace

bool openOutput(std::string& error) {
    return Engine::instance().open(error);
}

void closeOutput() {
    Engine::instance().close();
}

bool outputIsOpen() {
    return Engine::instance().isOpen();
}

Handle createChannel(std::unique_ptr<Decoder> decoder) {
    return Engine::instance().create(std::move(decoder));
}

void freeChannel(Handle h) {
    if (h != 0) {
        Engine::instance().free(h);
    }
}

void play(Handle h) {
    forward(h, &Channel::play);
    Engine::instance().updateDevice();
}

void pause(Handle h) {
    forward(h, &Channel::pause);
    Engine::instance().updateDevice();
}

void seek(Handle h, double seconds) {
    forward(h, &Channel::seek, seconds);
}

void setVolume(Handle h, float volume) {
    forward(h, &Channel::setVolume, volume);
}

void slideVolume(Handle h, float target, std::uint32_t ms) {
    forward(h, &Channel::slideVolume, target, ms);
}

void setTempo(Handle h, float percent) {
    forward(h, &Channel::setTempo, percent);
}

void setPitch(Handle h, float semitones) {
    forward(h, &Channel::setPitch, semitones);
}

void setRate(Handle h, float hz) {
    forward(h, &Channel::setRate, hz);
}

Activity activity(Handle h) {
    const Activity a = ask(h, &Channel::activity, Activity::Stopped);
    if (a == Activity::Stopped && h != 0) {
        // Ended by itself or after a fade: the device need not wait for the stream to be freed.
        Engine::instance().updateDevice();
    }
    return a;
}

bool outputDeviceRunning() {
    return Engine::instance().deviceRunning();
}

double position(Handle h) {
    return ask(h, &Channel::position, 0.0);
}

std::int64_t lastSeekLatencyUs(Handle h) {
    return ask(h, &Channel::lastSeekLatencyUs, std::int64_t{-1});
}

std::string LibraryVersion::built() const {
    return dotted(builtMajor, builtMinor) + "." + std::to_string(builtMicro);
}

std::string LibraryVersion::found() const {
    return dotted(runMajor, runMinor) + "." + std::to_string(runMicro);
}

std::string LibraryVersion::required() const {
    return dotted(builtMajor, builtMinor);
}

void beginLoadingDecoderLibraries() {
    ff::beginLoading();
}

std::vector<LibraryVersion> decoderLibraryVersions() {
    if (!ff::loaded()) {
        // A library that is missing (or lacks a function we call) is no version we can use.
        const std::string name = ff::failedLibrary();
        const unsigned built = name == "libavcodec"      ? LIBAVCODEC_VERSION_INT
                               : name == "libswresample" ? LIBSWRESAMPLE_VERSION_INT
                               : name == "libavutil"     ? LIBAVUTIL_VERSION_INT
                                                         : LIBAVFORMAT_VERSION_INT;
        return {makeVersion(name.c_str(), built, 0)};
    }
    return {makeVersion("libavformat", LIBAVFORMAT_VERSION_INT, ff::avformat_version()),
            makeVersion("libavcodec", LIBAVCODEC_VERSION_INT, ff::avcodec_version()),
            makeVersion("libswresample", LIBSWRESAMPLE_VERSION_INT, ff::swresample_version()),
            makeVersion("libavutil", LIBAVUTIL_VERSION_INT, ff::avutil_version())};
}

LibraryVersion tempoLibraryVersion() {
    // SoundTouch numbers its versions as major * 10000 + minor * 100 + revision.
    const unsigned built = SOUNDTOUCH_VERSION_ID;
    const unsigned run = soundtouch::SoundTouch::getVersionId();
    LibraryVersion v;
    v.name = "SoundTouch";
    v.builtMajor = built / 10000;
    v.builtMinor = built / 100 % 100;
    v.builtMicro = built % 100;
    v.runMajor = run / 10000;
    v.runMinor = run / 100 % 100;
    v.runMicro = run % 100;
    v.compatible = v.runMajor == v.builtMajor && v.runMinor == v.builtMinor;
    return v;
}

} // namespace velmora::audio
