#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// The only place where Velmora talks to its audio engine for playback: free functions over the handle
// of one audio channel, and the process-wide playback state. Called on the user-interface thread only.
namespace velmora {

enum TPlaybackState : std::uint8_t {
    psStarting = 0, // started by OpenAndPlay, not yet reported playing
    psStopped = 1,  // no stream exists
    psPlaying = 2,
    psPaused = 3,
};

// Written only by the functions below.
extern TPlaybackState PlaybackState;

// 32-bit channel handle; 0 is no stream.
using TChannelHandle = std::uint32_t;

// Probes a file through a decoding stream of its own, freed before returning. False when no decoder
// opens the file or its length is zero; the outputs are then not to be used.
bool GetFileInfo(const QString& FileName, std::uint32_t& Bitrate, std::uint32_t& Freq, std::uint32_t& Chans,
                 std::int64_t& LengthMs);
// The bitrate rule of GetFileInfo: Round(Bits / Seconds + 0.5), ties to even, kept as 32 bits.
std::uint32_t BitrateOf(std::int64_t FileBytes, double Seconds);

void SeekMs(TChannelHandle Channel, std::int64_t Ms);
void SetVolume(TChannelHandle Channel, std::uint32_t Percent);
// The rate the channel plays at, in Hz (the playback rate is applied this way).
void SetFreq(TChannelHandle Channel, std::uint32_t Hz);
void SetTempo(TChannelHandle Channel, double Factor);
void SetPitch(TChannelHandle Channel, double Semitones);

// Opens the file, positions it, applies rate, tempo and pitch, starts it silently and fades in to
// Volume over 100 ms; PlaybackState := psStarting. False with Channel = 0 when it cannot be opened.
bool OpenAndPlay(TChannelHandle& Channel, const QString& FileName, std::uint32_t Volume, std::int64_t PosMs,
                 std::uint32_t Freq, double Tempo, double Pitch);
void PausePlayback(TChannelHandle Channel);
void ResumePlayback(TChannelHandle Channel);
// Slides the volume to -1 over 100 ms; the channel stops when the slide ends, also while paused.
// Neither frees the stream nor changes PlaybackState: CheckStopped sees the stop.
void FadeOutAndStop(TChannelHandle Channel);
// When the channel is stopped: frees the stream, PlaybackState := psStopped, true.
bool CheckStopped(TChannelHandle Channel);
// When the channel is playing (not stalled, not paused): PlaybackState := psPlaying, true.
bool CheckPlaying(TChannelHandle Channel);
std::int64_t GetPositionMs(TChannelHandle Channel);
// Called on a thread of the audio engine soon after a playing channel stops (at its end, or when a
// fade-out ends while it plays), so that CheckStopped need not be asked every few milliseconds to see
// it. A stop that falls due while the channel is paused is not told: only CheckStopped sees it. The
// listener may only pass the news on (post an event); it must not call these functions. Replacing it
// (or clearing it with an empty one) waits for a call under way.
void SetChannelStopListener(std::function<void()> Listener);

// Frees a stream at once, without waiting for a fade (shut-down). Harmless on 0 or a freed handle.
void FreeStream(TChannelHandle Channel);

// Sound output for the start-up and shut-down of the main window: the default device at 44100 Hz.
// InitSoundOutput gives an empty text on success, otherwise the sound system's own error text.
QString InitSoundOutput();
void FreeSoundOutput();

// The start-up's version checks: a library built against one version and finding another at run time.
struct TLibraryVersionCheck {
    bool Ok = false;
    QString Library;  // the library that failed, or the family's name when all passed
    QString Required; // the version it was built against, as far as it must match ("59.27")
    QString Found;    // the version found at run time ("59.27.100")
};
// Starts loading the decoder libraries (FFmpeg) in the background, at the very start of the program;
// the first call that needs them waits for the load.
void BeginLoadingDecoderLibraries();
// The decoder libraries (FFmpeg); waits for their load. A library that did not load fails the check.
TLibraryVersionCheck CheckDecoderLibraryVersion();
// The tempo library (SoundTouch).
TLibraryVersionCheck CheckTempoLibraryVersion();

} // namespace velmora
