#include "playback/uplayback.h"

#include "common/paths.h"
#include "common/preferences.h"
#include "playback/engine/decoder.h"
#include "playback/engine/engine.h"

#include <cmath>
#include <limits>
#include <string>

namespace velmora {

TPlaybackState PlaybackState = psStopped;

namespace {

constexpr std::uint32_t kFadeMs = 100;

// Round to the nearest integer, halves to the even neighbour (the default rounding mode).
double RoundEven(double v) {
    return std::nearbyint(v);
}

// A decoding stream for the file, with a whole-file scan when the user asked for exact lengths.
// Hardware mixing means nothing to our engine: DisableHardwareMixing is stored and shown only.
std::unique_ptr<audio::Decoder> OpenDecodingStream(const QString& FileName) {
    if (FileName.isEmpty()) {
        return nullptr;
    }
    // The file's own bytes, also for a name that is not valid UTF-8.
    return audio::Decoder::open(EncodeFileName(FileName).toStdString(), PrescanEnabled);
}

} // namespace

std::uint32_t BitrateOf(std::int64_t FileBytes, double Seconds) {
    const double bits = static_cast<double>(FileBytes) * 8.0;
    const double r = RoundEven(bits / Seconds + 0.5);
    if (!(r >= 0.0) || r >= 9.2e18) {
        return 0; // only a broken length gets here; GetFileInfo has refused zero already
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(r)); // kept as 32 bits
}

bool GetFileInfo(const QString& FileName, std::uint32_t& Bitrate, std::uint32_t& Freq, std::uint32_t& Chans,
                 std::int64_t& LengthMs) {
    const std::unique_ptr<audio::Decoder> stream = OpenDecodingStream(FileName);
    if (!stream) {
        return false;
    }
    Freq = static_cast<std::uint32_t>(stream->sampleRate());
    Chans = static_cast<std::uint32_t>(stream->channels());
    const double seconds =
        stream->sampleRate() > 0 ? static_cast<double>(stream->lengthFrames()) / stream->sampleRate() : 0.0;
    LengthMs = static_cast<std::int64_t>(RoundEven(seconds * 1000.0));
    const std::int64_t bytes = stream->fileSize();
    if (!(seconds > 0.0)) {
        return false;
    }
    Bitrate = BitrateOf(bytes, seconds);
    return true;
}

void SeekMs(TChannelHandle Channel, std::int64_t Ms) {
    audio::seek(Channel, static_cast<double>(Ms) / 1000.0);
}

void SetVolume(TChannelHandle Channel, std::uint32_t Percent) {
    audio::setVolume(Channel, static_cast<float>(Percent) / 100.0f);
}

void SetFreq(TChannelHandle Channel, std::uint32_t Hz) {
    audio::setRate(Channel, static_cast<float>(Hz));
}

void SetTempo(TChannelHandle Channel, double Factor) {
    audio::setTempo(Channel, static_cast<float>((Factor - 1.0) * 100.0));
}

void SetPitch(TChannelHandle Channel, double Semitones) {
    audio::setPitch(Channel, static_cast<float>(Semitones));
}

bool OpenAndPlay(TChannelHandle& Channel, const QString& FileName, std::uint32_t Volume, std::int64_t PosMs,
                 std::uint32_t Freq, double Tempo, double Pitch) {
    std::unique_ptr<audio::Decoder> stream = OpenDecodingStream(FileName);
    if (!stream) {
        Channel = 0;
        return false;
    }
    // The channel takes the decoding stream; when it cannot be made, the stream goes with it.
    Channel = audio::createChannel(std::move(stream));
    if (Channel == 0) {
        return false;
    }
    SeekMs(Channel, PosMs);
    SetVolume(Channel, 0);
    SetFreq(Channel, Freq);
    SetTempo(Channel, Tempo);
    SetPitch(Channel, Pitch);
    // The fade-in is asked for before the start: it moves with what is heard, so it begins with the
    // first sample, however long this thread is held up between the two calls.
    audio::slideVolume(Channel, static_cast<float>(Volume) / 100.0f, kFadeMs);
    audio::play(Channel);
    PlaybackState = psStarting;
    return true;
}

void PausePlayback(TChannelHandle Channel) {
    audio::pause(Channel);
    PlaybackState = psPaused;
}

void ResumePlayback(TChannelHandle Channel) {
    audio::play(Channel);
    PlaybackState = psPlaying;
}

void FadeOutAndStop(TChannelHandle Channel) {
    audio::slideVolume(Channel, -1.0f, kFadeMs);
}

bool CheckStopped(TChannelHandle Channel) {
    if (audio::activity(Channel) != audio::Activity::Stopped) {
        return false;
    }
    audio::freeChannel(Channel);
    PlaybackState = psStopped;
    return true;
}

bool CheckPlaying(TChannelHandle Channel) {
    if (audio::activity(Channel) != audio::Activity::Playing) {
        return false;
    }
    PlaybackState = psPlaying;
    return true;
}

std::int64_t GetPositionMs(TChannelHandle Channel) {
    return static_cast<std::int64_t>(RoundEven(audio::position(Channel) * 1000.0));
}

void SetChannelStopListener(std::function<void()> Listener) {
    audio::setStopListener(std::move(Listener));
}

void FreeStream(TChannelHandle Channel) {
    audio::freeChannel(Channel);
}

QString InitSoundOutput() {
    std::string error;
    if (audio::openOutput(error)) {
        return QString();
    }
    QString text = QString::fromStdString(error);
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

void FreeSoundOutput() {
    audio::closeOutput();
}

namespace {

TLibraryVersionCheck ToCheck(const audio::LibraryVersion& v) {
    TLibraryVersionCheck c;
    c.Ok = v.compatible;
    c.Library = QString::fromStdString(v.name);
    c.Required = QString::fromStdString(v.required());
    c.Found = QString::fromStdString(v.found());
    return c;
}

} // namespace

void BeginLoadingDecoderLibraries() {
    audio::beginLoadingDecoderLibraries();
}

TLibraryVersionCheck CheckDecoderLibraryVersion() {
    const auto versions = audio::decoderLibraryVersions();
    for (const audio::LibraryVersion& v : versions) {
        if (!v.compatible) {
            return ToCheck(v);
        }
    }
    TLibraryVersionCheck c = ToCheck(versions.front());
    c.Library = QStringLiteral("FFmpeg");
    return c;
}

TLibraryVersionCheck CheckTempoLibraryVersion() {
    return ToCheck(audio::tempoLibraryVersion());
}

} // namespace velmora
