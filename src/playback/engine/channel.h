#pragma once

#include "playback/engine/spsc.h"
#include "playback/engine/tempo_stage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct SwrContext;

namespace velmora::audio {

class Decoder;

inline constexpr int kOutputRate = 44100;
// Frames the device asks for at a time (about 23 ms). Every block wakes the device's thread, so a larger
// block costs less processor time while a book plays; but a seek waits for the next block, half a block on
// average, and SDL rounds a block up to a power of two: the next size, 2048, would put a seek's median
// near 24 ms and its worst case near 47 ms.
inline constexpr int kOutputBlockFrames = 1024;
// Every cut the engine makes itself (a skip, a pause and its resume, a mute, an underrun, a change of
// tempo joined late) is ramped over this many frames (5 ms): heard at once, but never as a click.
inline constexpr std::uint32_t kRampFrames = 220;

enum class Activity : std::uint8_t { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

// Told on the engine's decode thread, soon after a playing channel stops (at its end, or when the stop
// after a fade-out falls due): whoever waits for the stop need not ask every few milliseconds. A stop
// that falls due while paused is seen only by asking (activity()). The listener must only pass the news
// on; it may not call into the engine. Setting another one (or none) waits for a call under way.
void setStopListener(std::function<void()> listener);

// One playable stream: decoder -> tempo stage -> resampler to 44100 -> ring -> volume -> mix to stereo.
//
// Three threads meet here, each with its own set of members:
//   - the caller (the user-interface thread): play, pause, seek, attributes, activity, position;
//   - the engine's decode thread: service() keeps the ring topped up;
//   - the output callback: mix() takes frames from the ring, applies volume slides, publishes what
//     is heard. It never blocks, never allocates and takes no lock.
// They share only atomics, the SPSC ring and marker queue, and two sequence-locked records.
class Channel {
public:
    Channel(std::unique_ptr<Decoder> decoder, std::atomic<std::uint32_t>& wakeCounter);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // --- caller thread ---
    int sampleRate() const { return m_sampleRate; }
    // Starts an idle channel or resumes a paused one; a stopped channel stays stopped.
    void play();
    void pause();
    // Playing, or fading out for a pause: the output device has to run for it.
    bool playing() const {
        const std::uint8_t s = m_state.load(std::memory_order_acquire);
        return s == kPlaying || s == kPausing;
    }
    // False (and nothing happens) for a negative position or one beyond the known length.
    bool seek(double seconds);
    // Volume 0..1 at once (ramped over kRampFrames while the channel is heard); ignored outside that
    // range.
    void setVolume(float volume);
    // Slides from the current volume to `target` over `ms`. A negative target slides to silence and
    // then stops the channel, also while it is paused.
    void slideVolume(float target, std::uint32_t ms);
    // Out-of-range values are ignored, as a call that names nothing would be.
    void setTempo(float percent);
    void setPitch(float semitones);
    void setRate(float hz);
    Activity activity() const;
    // Seconds into the file of what is heard now.
    double position() const;
    // Microseconds from the last seek request to the first frame after it reaching the device; -1 none.
    std::int64_t lastSeekLatencyUs() const { return m_seekLatencyUs.load(std::memory_order_relaxed); }

    // --- decode thread ---
    void service();

    // --- output callback ---
    void mix(float* out, int frames, std::int64_t nowNs) noexcept;

private:
    // kIdle: made, never started. Only an idle or a paused channel can be (re)started: one that has
    // stopped (at its end, or after a fade-out) stays stopped until it is freed. kPausing: paused by
    // the caller, and the callback has yet to fade the sound out; it then moves on to kPaused.
    enum State : std::uint8_t { kStopped = 0, kPlaying = 1, kPaused = 2, kIdle = 3, kPausing = 4 };
    static constexpr std::uint32_t kNoStop = 0xFFFFFFFFu;
    static constexpr std::uint32_t kNoEpoch = 0xFFFFFFFFu;

    struct Marker {
        std::uint32_t frames = 0;
        std::uint32_t epoch = 0;
        double sourceStart = 0.0; // seconds into the file of the first frame
        double sourcePerFrame = 0.0;
    };
    struct PendingPiece {
        std::size_t begin = 0; // frames into m_pending
        std::size_t end = 0;
        double sourceStart = 0.0;
        double sourcePerFrame = 0.0;
    };
    // A run of frames the decode thread queued: where it lies in the ring and what it plays.
    struct QueuedRun {
        std::uint64_t first = 0;
        std::uint32_t frames = 0;
        double sourceStart = 0.0;
        double sourcePerFrame = 0.0;
    };
    struct SourceSegment {
        std::int64_t first = 0; // index of the first resampler input frame
        double sourceStart = 0.0;
        double sourcePerFrame = 0.0;
    };
    struct SwrDeleter {
        void operator()(SwrContext* s) const;
    };

    void notifyDecoder();
    // decode thread: tells the stop listener once.
    void reportStop();
    void setParameter(std::atomic<float>& parameter, float value);
    void postVolume(float start, float target, std::uint32_t ms, std::uint32_t stopAfterMs);

    // decode thread
    void restart(std::uint32_t epoch);
    void applyParameters();
    // Plays the queued sound again from a little ahead of the listener with the new parameters; false
    // when too little is queued for that to come sooner than what is queued.
    bool switchAhead(double tempo, double pitch, double rate);
    // Where the queued run holding ring index `index` lies in the file (seconds, and per frame).
    bool queuedSourceAt(std::uint64_t index, double& seconds, double& perFrame) const;
    // The first pending frame whose place in the file is at or after `seconds`, decoding on until one
    // is pending with `after` frames behind it (or the source ends); -1 when there is none.
    std::int64_t pendingFrameAt(double seconds, std::int64_t after);
    // A switch was published and the callback has not yet made it.
    bool switchWaiting();
    std::int64_t pendingFrames() const;
    // Drops the record of queued runs that end at or before ring index `index`.
    void forgetQueuedBefore(std::uint64_t index);
    void dropPendingFront(std::int64_t frames);
    bool pushPending();
    void produce();
    void toOutput(const TaggedFrames& t);
    void appendFrames(const float* data, std::int64_t frames, double sourceStart, double sourcePerFrame);
    void resample(const float* data, std::int64_t frames);
    void rebuildResampler(int inputRate);
    void drainResampler();

    // output callback
    // `heard`: the channel is being heard now, so a change at once is ramped instead.
    void takeVolumeCommand(bool heard) noexcept;
    // Adds `frames` frames of the ring to the stereo block at the channel's volume, faded in where a
    // fade-in is under way and faded out where the frame's index `index` in the take is at or past
    // `fadeFrom` (down to nothing at `fadeEnd`).
    void mixSpan(float* dst, const float* src, std::uint32_t frames, std::uint32_t index,
                 std::uint32_t fadeFrom, std::uint32_t fadeEnd) noexcept;
    void advanceVolume(int frames) noexcept;
    void publishHeard(double next, double perFrame, int blockFrames, std::int64_t nowNs) noexcept;
    // Takes up a switch the decode thread published for this epoch.
    void takeSwitch(std::uint32_t epoch) noexcept;
    // Drops what lies between the read position and `index`: the sound a switch replaced.
    void skipTo(std::uint64_t index) noexcept;
    // Drops what was queued for another epoch than `want` at the front of the ring.
    bool dropOtherEpochs(std::uint32_t want) noexcept;
    // Frames of the current take that can be played from the read position on.
    std::uint64_t playable() const noexcept;
    // A switch that the listener has passed the cut of: joined now, a little later, or waited for.
    void takeLateSwitch(int blockFrames) noexcept;
    // The armed switch is made: the new take goes on from ring index `index`.
    void makeSwitch(std::uint64_t index) noexcept;
    // When too little of a switch's new take is queued for the next block, it is joined late instead.
    void deferSwitchIfNotQueued(std::uint64_t enough) noexcept;
    // Plays `count` frames (no more than playable()) into `dst`, fading out the last `fadeOut` of them;
    // what is played is released from the ring. Leaves the place of the last frame in the file in
    // m_next and m_nextPerFrame.
    // Returns the count played: fewer only when the ring holds less than it was told.
    std::uint32_t take(float* dst, std::uint32_t count, std::uint32_t fadeOut) noexcept;
    // Up to kRampFrames of what the listener would hear next, fading out, to be heard over whatever
    // follows: the old sound of a cut. Leaves the ring as it is.
    void takeTail() noexcept;
    // What is left of the faded-out tail, into the block.
    void emitTail(float* out, int frames) noexcept;
    void playBlock(float* out, int frames, std::int64_t nowNs) noexcept;

    // Fixed at creation, read by everyone.
    const int m_sampleRate;
    const int m_channels; // 1 or 2: what the decoder and the tempo stage carry
    const std::int64_t m_lengthFrames;
    std::atomic<std::uint32_t>& m_wake;

    // Caller -> everyone. Mutable: activity() carries out a stop that fell due while paused.
    mutable std::atomic<std::uint8_t> m_state{kIdle};
    // When a fade-out's stop falls due by the clock (steady ns; 0: none asked for). A paused channel
    // may have no output device running to count the stop down, so the caller side checks this.
    std::atomic<std::int64_t> m_stopDueNs{0};
    std::atomic<std::uint32_t> m_requestedEpoch{0};
    std::atomic<std::int64_t> m_seekTarget{0};
    std::atomic<std::int64_t> m_seekRequestNs{0};
    std::atomic<float> m_tempoPercent{0.0f};
    std::atomic<float> m_pitch{0.0f};
    std::atomic<float> m_rateHz;
    std::atomic<std::uint32_t> m_parameterSerial{0};

    // Volume mailbox, caller -> callback, under a sequence lock (the caller is the only writer).
    std::atomic<std::uint32_t> m_volSeq{0};
    std::atomic<float> m_volStart{0.0f}; // NaN: from wherever the volume is
    std::atomic<float> m_volTarget{1.0f};
    std::atomic<std::uint32_t> m_volMs{0};
    std::atomic<std::uint32_t> m_volStopMs{kNoStop};
    std::atomic<std::uint32_t> m_volTaken{0}; // the last sequence number the callback took
    float m_lastStart = 0.0f;                 // caller's copy of the last command posted
    std::uint32_t m_lastStopMs = kNoStop;

    // Decode thread -> callback.
    FrameRing m_ring;
    SpscQueue<Marker, 256> m_markers;
    // The ring index up to which markers are queued: frames are written before their marker, so
    // what can be played ends here, not at the ring's write index.
    std::atomic<std::uint64_t> m_markedEnd{0};
    std::atomic<std::uint32_t> m_eofEpoch{kNoEpoch};
    // A switch, under a sequence lock (odd while written): in epoch m_switchEpoch the callback plays up
    // to ring index m_switchCut, then goes on at m_switchResume, where the sound played again begins.
    std::atomic<std::uint32_t> m_switchSeq{0};
    std::atomic<std::uint32_t> m_switchEpoch{0};
    std::atomic<std::uint64_t> m_switchCut{0};
    std::atomic<std::uint64_t> m_switchResume{0};
    std::atomic<double> m_switchPerFrame{0.0}; // of the new take: a late join finds its place with it

    // Callback -> caller and decode thread.
    std::atomic<bool> m_starved{true};
    std::atomic<bool> m_wantsData{false};
    std::atomic<std::int64_t> m_seekLatencyUs{-1};
    std::atomic<std::uint32_t> m_heardSeq{0};
    std::atomic<std::uint32_t> m_heardEpoch{0};
    std::atomic<double> m_heardNext{0.0};
    std::atomic<double> m_heardPerFrame{0.0};
    std::atomic<std::int32_t> m_heardBlockFrames{0};
    std::atomic<std::int64_t> m_heardBlockNs{0};
    std::atomic<std::uint32_t> m_switchMade{0}; // the last switch sequence number the callback took up

    // Decode thread only.
    std::unique_ptr<Decoder> m_decoder;
    TempoStage m_tempo;
    std::unique_ptr<SwrContext, SwrDeleter> m_swr;
    int m_resampleFrom = kOutputRate; // playback rate times pitch factor; kOutputRate needs no resampler
    std::int64_t m_swrIn = 0;
    std::int64_t m_swrOut = 0;
    std::vector<SourceSegment> m_segments;
    std::vector<float> m_decodeBuf;
    std::vector<float> m_resampleBuf;
    std::vector<float> m_pending; // frames at 44100 waiting for room in the ring
    std::vector<PendingPiece> m_pieces;
    std::size_t m_pieceIndex = 0;
    std::uint32_t m_workEpoch = 0;
    std::uint64_t m_epochStart = 0; // the ring's write index when the work epoch (or a switch) began
    std::deque<QueuedRun> m_queued; // this epoch's queued runs, oldest first, trimmed as they are heard
    std::vector<float> m_joinOld;   // the queued continuation a switch fades from
    std::uint32_t m_switchPublished = 0;
    bool m_switchWaiting = false;
    std::uint32_t m_parametersSeen = 0;
    // What the queued sound is made with: a change back to these builds no switch.
    double m_appliedTempo = 0.0;
    double m_appliedPitch = 0.0;
    double m_appliedRate = 0.0;
    bool m_sourceDone = false;
    bool m_eofPublished = false;
    bool m_stopReported = false;

    // Callback only.
    std::uint32_t m_frontOffset = 0;
    std::uint32_t m_volSeen = 0;
    float m_vol = 1.0f;
    float m_volStep = 0.0f;
    float m_volGoal = 1.0f;
    std::int64_t m_volRemain = 0;
    std::int64_t m_stopCountdown = -1;
    std::uint32_t m_lastHeardEpoch = 0;
    std::uint32_t m_switchSeen = 0;
    bool m_switchArmed = false;
    bool m_switchLate = false; // the old take plays on past the cut: the new one is joined late
    std::uint32_t m_switchArmedEpoch = 0;
    std::uint64_t m_switchCutAt = 0;
    std::uint64_t m_switchResumeAt = 0;
    double m_switchPerFrameAt = 0.0;
    std::uint8_t m_lastState = kIdle;
    // The last block played this channel to its end unfaded: a cut now has a sound to fade out.
    bool m_audible = false;
    std::uint32_t m_fadeInLeft = 0; // frames of the fade-in after a cut still to come
    double m_next = 0.0;            // where the last frame taken lies in the file, in seconds
    double m_nextPerFrame = 0.0;
    // The faded-out tail of the sound before a cut, stereo, heard over what follows it.
    std::array<float, 2 * kRampFrames> m_tail{};
    std::uint32_t m_tailFrames = 0;
    std::uint32_t m_tailDone = 0;
};

} // namespace velmora::audio
