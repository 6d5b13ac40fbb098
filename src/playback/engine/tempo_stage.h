#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace velmora::audio {

// How SoundTouch cuts and splices the signal. Zero for the sequence and seek window lets SoundTouch
// pick them from the tempo.
struct StretchSettings {
    int sequenceMs = 0;
    int seekWindowMs = 0;
    int overlapMs = 8;
    bool quickSeek = false;
};

// SoundTouch's own defaults, kept for comparison.
StretchSettings defaultStretchSettings();
// What we play with: tuned for the spoken word (see bench/stretch for the figures behind it).
StretchSettings speechStretchSettings();

// A run of output frames and the source frame that its first frame comes from. Source positions
// advance by `sourcePerFrame` source frames per output frame.
struct TaggedFrames {
    const float* data = nullptr;
    std::int64_t frames = 0;
    double sourceStart = 0.0;
    double sourcePerFrame = 1.0;
};

// The tempo and pitch stage: SoundTouch at the file's own sample rate and channel count, bypassed
// entirely while tempo and pitch are neutral (SoundTouch's output is not the input even then).
// SoundTouch only ever stretches time here. A pitch shift by the factor p is a stretch by tempo / p
// followed by playing p times faster, and that last step is left to the caller's resampler
// (resampleFactor()), which does it better and cheaper than SoundTouch's own interpolator.
// Every output run is tagged with its source position, so that what is heard can be placed exactly.
// One thread at a time.
class TempoStage {
public:
    TempoStage(int sampleRate, int channels, const StretchSettings& settings = speechStretchSettings());
    ~TempoStage();
    TempoStage(const TempoStage&) = delete;
    TempoStage& operator=(const TempoStage&) = delete;

    // Tempo change in percent (0 = unchanged, 50 = 1.5 times as fast), pitch in semitones. Returns
    // true when the stage has just become bypassed while SoundTouch still held input: the caller
    // must then take its source back to nextSourceFrame() and call reset() there, or that stretch
    // of sound is lost.
    bool setParameters(double tempoPercent, double pitchSemitones);
    bool bypassed() const { return m_bypassed; }
    // How much faster than its own rate the output is to be played: 2^(semitones / 12).
    double resampleFactor() const { return m_pitchFactor; }

    // Forgets everything held; the next input starts at `sourceFrame`.
    void reset(std::int64_t sourceFrame);
    // Feeds `frames` frames whose first is source frame `firstSourceFrame`, returns what is ready.
    // The returned data stays valid until the next call.
    TaggedFrames process(const float* in, std::int64_t frames, std::int64_t firstSourceFrame);
    // At the end of the source: everything still held.
    TaggedFrames flush();
    // The source frame that the next output frame comes from.
    double nextSourceFrame() const { return m_next; }

private:
    TaggedFrames collect();

    int m_channels;
    std::unique_ptr<soundtouch::SoundTouch> m_st;
    std::vector<float> m_out;
    double m_stretch = 1.0; // the tempo SoundTouch runs at
    double m_pitchFactor = 1.0;
    double m_next = 0.0;
    bool m_bypassed = true;
};

} // namespace velmora::audio
