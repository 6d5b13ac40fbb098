#pragma once

// SDL is opened at run time (dlopen), like FFmpeg (ffapi.h): libSDL2 brings some 35 further libraries
// (PulseAudio, ALSA, Wayland, X extensions, codecs of its sound-file helpers), and mapping them before
// main() would hold up the window. Sound output opens on a thread of its own after the window is on the
// screen; only then is SDL loaded. Every call goes through the forwards below (`sdl::SDL_OpenAudioDevice`).

#include <SDL.h>

#include <string>
#include <utility>

// Every function the engine calls.
#define VELMORA_SDL_FUNCTIONS(X)                                                                             \
    X(SDL_SetHint)                                                                                           \
    X(SDL_GetError)                                                                                          \
    X(SDL_InitSubSystem)                                                                                     \
    X(SDL_QuitSubSystem)                                                                                     \
    X(SDL_OpenAudioDevice)                                                                                   \
    X(SDL_PauseAudioDevice)                                                                                  \
    X(SDL_CloseAudioDevice)

namespace velmora::audio::sdl {

struct Table {
#define VELMORA_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    VELMORA_SDL_FUNCTIONS(VELMORA_SDL_MEMBER)
#undef VELMORA_SDL_MEMBER
};

// Opens the library once, whoever asks first (later calls wait for that and give its result): an empty
// text when every function was found, otherwise why not (the loader's own words).
std::string load();
// The functions, once load() gave an empty text.
const Table& table();

// Thin forwards, so the engine reads as SDL's own API. Always called qualified (`sdl::name`), so that
// the header's own declaration, which names a symbol the program does not link, never wins.
#define VELMORA_SDL_FORWARD(name)                                                                            \
    template <typename... Args> inline auto name(Args&&... args) {                                           \
        return table().name(std::forward<Args>(args)...);                                                    \
    }
VELMORA_SDL_FUNCTIONS(VELMORA_SDL_FORWARD)
#undef VELMORA_SDL_FORWARD

} // namespace velmora::audio::sdl
