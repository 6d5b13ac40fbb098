#pragma once

#include "playback/engine/channel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Velmora's audio engine: one output device, any number of channels mixed into it, one decode thread
// that keeps every channel's queue topped up. Plain C++ over FFmpeg, SoundTouch and SDL 2.
//
// Channels are named by 32-bit handles; 0 names nothing. A handle carries a generation count, so a
// freed handle never names a later channel, and every call on an unknown handle does nothing (and
// reports "stopped", position 0). All functions here are meant for one caller thread.
namespace velmora::audio {

class Decoder;

using Handle = std::uint32_t;

// Opens the default output device at 44100 Hz stereo and starts the decode thread. On failure the
// error text is SDL's own. Opening again while open succeeds without doing anything.
bool openOutput(std::string& error);
// Frees every channel, closes the device and stops the decode thread.
void closeOutput();
bool outputIsOpen();
// The device itself runs only while a channel plays (none: no processor time spent on output).
bool outputDeviceRunning();

// A playable channel over `decoder` (which it owns from now on): stopped, volume 1, tempo and pitch
// neutral, playing at the file's own rate. 0 when no output is open.
Handle createChannel(std::unique_ptr<Decoder> decoder);
void freeChannel(Handle h);

// Starts a new channel or resumes a paused one; a stopped channel (at its end, after a fade-out) stays
// stopped.
void play(Handle h);
void pause(Handle h);
// Seconds into the file. Sample-exact; what is queued is dropped at once.
void seek(Handle h, double seconds);
void setVolume(Handle h, float volume);
// Negative target: fade to silence over `ms`, then stop (also when paused).
void slideVolume(Handle h, float target, std::uint32_t ms);
void setTempo(Handle h, float percent);
void setPitch(Handle h, float semitones);
// The rate the channel plays at instead of the file's own (0: the file's own).
void setRate(Handle h, float hz);
Activity activity(Handle h);
// Seconds into the file of what is heard now; 0 for an unknown handle.
double position(Handle h);
// Microseconds from the last seek request to the first frame after it reaching the device; -1 none.
std::int64_t lastSeekLatencyUs(Handle h);

// A library's version as built against and as found at run time.
struct LibraryVersion {
    std::string name;
    unsigned builtMajor = 0, builtMinor = 0, builtMicro = 0;
    unsigned runMajor = 0, runMinor = 0, runMicro = 0;
    bool compatible = false;
    std::string built() const; // "59.27.100"
    std::string found() const;
    std::string required() const; // the part that must match: "59.27"
};
// Starts loading the decoder libraries on a thread of their own (they are opened at run time, not
// before main()); whatever needs them first waits for the load. Later calls do nothing.
void beginLoadingDecoderLibraries();
// The decoder family (FFmpeg's libavformat, libavcodec, libswresample, libavutil): the same major
// version and at least the minor version we were built against.
std::vector<LibraryVersion> decoderLibraryVersions();
// SoundTouch: the same major and minor version, any revision.
LibraryVersion tempoLibraryVersion();

} // namespace velmora::audio
