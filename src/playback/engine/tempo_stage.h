#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class TDStretch;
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

// The tempo and pitch stage: SoundTouch's time stretcher at the file's own sample rate and channel
// count, bypassed entirely while tempo and pitch are neutral (its output is not the input even then).
// It only ever stretches time. A pitch shift by the factor p is a stretch by tempo / p followed by
// playing p times faster, and that last step is left to the caller's resampler (resampleFactor()).
// Every output run is tagged with its source position, so that what is heard can be placed exactly.
//
// Going into or out of the stretcher while playing would put two unrelated waveforms side by side (a
// click): the stage cross-fades the old way's continuation into the new way's output instead, after
// shifting the new one by up to a few milliseconds to where the two are most alike.
// One thread at a time.
class TempoStage {
public:
    TempoStage(int sampleRate, int channels, const StretchSettings& settings = speechStretchSettings());
    ~TempoStage();
    TempoStage(const TempoStage&) = delete;
    TempoStage& operator=(const TempoStage&) = delete;

    // Tempo change in percent (0 = unchanged, 50 = 1.5 times as fast), pitch in semitones. True when
    // the caller must take its source back to nextSourceFrame() and call rejoin() there (the stretcher
    // held input that is not heard yet), or that stretch of sound is lost.
    bool setParameters(double tempoPercent, double pitchSemitones);
    bool bypassed() const { return m_bypassed; }
    // How much faster than its own rate the output is to be played: 2^(semitones / 12).
    double resampleFactor() const { return m_pitchFactor; }

    // After a seek: forgets everything held; the next input starts at `sourceFrame`.
    void reset(std::int64_t sourceFrame);
    // After setParameters() asked for it: the next input starts at `sourceFrame`, joined to what
    // came out before.
    void rejoin(std::int64_t sourceFrame);
    // Feeds `frames` frames whose first is source frame `firstSourceFrame`, returns what is ready.
    // The returned data stays valid until the next call.
    TaggedFrames process(const float* in, std::int64_t frames, std::int64_t firstSourceFrame);
    // At the end of the source: everything still held.
    TaggedFrames flush();
    // The source frame that the next output frame comes from.
    double nextSourceFrame() const { return m_next; }

private:
    struct StretcherDeleter {
        void operator()(soundtouch::TDStretch* s) const;
    };

    void putStretcher(const float* in, std::int64_t frames);
    // Takes what the stretcher has ready onto the end of `into`; its count.
    std::int64_t takeStretched(std::vector<float>& into);
    // Everything the stretcher still holds, as it would come out with silence after it.
    void drainStretcher(std::vector<float>& into, std::int64_t atLeast);
    void clearStretcher();
    void startJoin();
    // New-way output for the join (tagged from `sourceStart`); returns the joined output once there
    // is enough of it, or nothing yet.
    TaggedFrames joinWith(const float* in, std::int64_t frames, double sourceStart, double perFrame,
                          bool last);
    TaggedFrames emitJoin(bool last);

    int m_rate;
    int m_channels;
    std::unique_ptr<soundtouch::TDStretch, StretcherDeleter> m_st;
    std::vector<float> m_out;
    double m_stretch = 1.0; // the tempo the stretcher runs at
    double m_pitchFactor = 1.0;
    double m_next = 0.0;
    bool m_bypassed = true;
    double m_expectedOut = 0.0; // frames the input fed since the last clear comes to when stretched
    std::int64_t m_takenOut = 0;

    // The join: the old way's continuation, and the new way's output gathered until there is enough
    // to choose the best place and cross-fade.
    const std::int64_t m_joinFrames;   // length of the cross-fade
    const std::int64_t m_searchFrames; // how far the new way may be shifted
    bool m_joining = false;
    bool m_oldFromInput = false; // the old way is the plain source: taken from the input as it comes
    std::vector<float> m_old;
    std::vector<float> m_new;
    double m_newStart = 0.0;
    double m_newPerFrame = 1.0;
};

} // namespace velmora::audio
