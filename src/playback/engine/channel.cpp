#include "playback/engine/channel.h"

#include "playback/engine/blockclock.h"
#include "playback/engine/decoder.h"
#include "playback/engine/ffapi.h"
#include "playback/engine/join.h"
#include "playback/engine/mixkernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace velmora::audio {

namespace {

// At most this much is queued ahead of the listener (about 3 s at 44100 Hz). A change of tempo, pitch
// or rate is not heard after all of it: the queue is played again from kSwitchLeadFrames ahead of the
// listener (switchAhead). The ring holds twice as much, so that after a seek or a switch the new sound
// can be queued at once beside the old, which the callback drops: a seek is heard at the next
// callback, not the one after.
constexpr std::size_t kQueueFrames = 131072;
constexpr std::size_t kRingFrames = 2 * kQueueFrames;
// The callback wakes the decode thread when less than this is queued (about 1.5 s): a read that a
// network share or a disk waking up holds for a second is not heard. The decode thread then queues
// about 1.5 s at once, so it still wakes only once for every second and a half that is heard.
constexpr std::size_t kRefillFrames = 65536;
// How far ahead of the listener a change of parameters is heard (about 70 ms): time enough for the
// decode thread to play the source again from there.
constexpr std::uint64_t kSwitchLeadFrames = 3072;
// A switch whose cut the listener has come this close to while it was prepared is joined further on
// (about 46 ms: two output blocks, so that a callback running meanwhile is still before the cut).
constexpr std::uint64_t kSwitchMarginFrames = 2 * kOutputBlockFrames;
// How much of the new take is made before a switch is published (about 370 ms): after the join the
// listener hears the new take only, and this much of it covers a decode thread that a busy machine
// holds up meanwhile. Made before the cut is fixed, so a slow decode moves the join later rather than
// letting the queue run dry after it.
constexpr std::int64_t kSwitchReadyFrames = 16384;
constexpr std::int64_t kSwitchJoinFrames = std::int64_t(kOutputRate) * kJoinMs / 1000;
constexpr std::int64_t kSwitchSearchFrames = std::int64_t(kOutputRate) * kJoinSearchMs / 1000;
constexpr std::int64_t kDecodeFrames = 2048; // decoded per step
constexpr std::size_t kSmallestPush = 1024;  // keeps markers few when the ring is nearly full
constexpr float kMinRateHz = 500.0f;
constexpr float kMaxRateHz = 1000000.0f;

std::int64_t msToFrames(std::uint32_t ms) {
    return static_cast<std::int64_t>(ms) * kOutputRate / 1000;
}

// The gain of a ramp's frame, counted by the frames of the ramp still to come, this one included: a
// fade-in of kRampFrames, and a fade-out of `length` frames.
float FadeInGain(std::uint32_t left) {
    const auto ramp = static_cast<float>(kRampFrames);
    return (ramp - static_cast<float>(left) + 0.5f) / ramp;
}
float FadeOutGain(std::uint32_t left, std::uint32_t length) {
    return (static_cast<float>(left) - 0.5f) / static_cast<float>(length);
}

std::mutex& stopListenerMutex() {
    static std::mutex m;
    return m;
}

std::function<void()>& stopListener() {
    static std::function<void()> listener;
    return listener;
}

} // namespace

void setStopListener(std::function<void()> listener) {
    std::lock_guard lock(stopListenerMutex());
    stopListener() = std::move(listener);
}

void Channel::SwrDeleter::operator()(SwrContext* s) const {
    ff::swr_free(&s);
}

Channel::Channel(std::unique_ptr<Decoder> decoder, std::atomic<std::uint32_t>& wakeCounter)
    : m_sampleRate(decoder->sampleRate()), m_channels(decoder->outputChannels()),
      m_lengthFrames(decoder->lengthFrames()), m_wake(wakeCounter),
      m_rateHz(static_cast<float>(decoder->sampleRate())), m_ring(kRingFrames, m_channels),
      m_decoder(std::move(decoder)), m_tempo(m_sampleRate, m_channels),
      m_appliedRate(m_rateHz.load(std::memory_order_relaxed)) {
    m_decodeBuf.resize(static_cast<std::size_t>(kDecodeFrames) * static_cast<std::size_t>(m_channels));
    rebuildResampler(m_sampleRate);
    m_decoder->indexInBackground();
}

Channel::~Channel() = default;

// ---------------------------------------------------------------------------------------------------
// Caller thread

void Channel::notifyDecoder() {
    m_wake.fetch_add(1, std::memory_order_release);
    m_wake.notify_one();
}

void Channel::play() {
    // A channel that a fade-out has stopped must not come back: its volume is spent at zero, and
    // whoever faded it out is waiting to see it stopped.
    std::uint8_t s = m_state.load(std::memory_order_acquire);
    while (s == kIdle || s == kPaused || s == kPausing) {
        if (m_state.compare_exchange_weak(s, kPlaying, std::memory_order_acq_rel)) {
            notifyDecoder();
            return;
        }
    }
}

void Channel::pause() {
    // The callback fades the sound out first; a channel that is not heard yet pauses at once.
    std::uint8_t expected = kPlaying;
    m_state.compare_exchange_strong(expected, kPausing, std::memory_order_acq_rel);
}

bool Channel::seek(double seconds) {
    if (!(seconds >= 0.0)) {
        return false;
    }
    const double frame = std::nearbyint(seconds * m_sampleRate);
    if (frame > 9.0e18 || (m_lengthFrames > 0 && frame > static_cast<double>(m_lengthFrames))) {
        return false;
    }
    m_seekTarget.store(static_cast<std::int64_t>(frame), std::memory_order_relaxed);
    m_seekRequestNs.store(steadyNs(), std::memory_order_relaxed);
    m_requestedEpoch.fetch_add(1, std::memory_order_release);
    notifyDecoder();
    return true;
}

void Channel::postVolume(float start, float target, std::uint32_t ms, std::uint32_t stopAfterMs) {
    // The callback only ever sees the latest command. When the previous one has not been taken yet,
    // fold what it would have done into this one: "silent, then fade in" must not lose its silence,
    // and a pending stop must not be lost to a volume change.
    const std::uint32_t seq = m_volSeq.load(std::memory_order_relaxed);
    if (m_volTaken.load(std::memory_order_acquire) != seq) {
        if (std::isnan(start)) {
            start = m_lastStart;
        }
        if (stopAfterMs == kNoStop) {
            stopAfterMs = m_lastStopMs;
        }
    }
    m_lastStart = start;
    m_lastStopMs = stopAfterMs;

    // Sequence lock without fences: each field is stored with release, so a reader that sees any of
    // the new values also sees the odd sequence number written before it.
    m_volSeq.store(seq + 1, std::memory_order_relaxed);
    m_volStart.store(start, std::memory_order_release);
    m_volTarget.store(target, std::memory_order_release);
    m_volMs.store(ms, std::memory_order_release);
    m_volStopMs.store(stopAfterMs, std::memory_order_release);
    m_volSeq.store(seq + 2, std::memory_order_release);
}

void Channel::setVolume(float volume) {
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        return;
    }
    postVolume(volume, volume, 0, kNoStop);
}

void Channel::slideVolume(float target, std::uint32_t ms) {
    if (std::isnan(target) || target > 1.0f) {
        return;
    }
    if (target < 0.0f) {
        // Fade to silence over the whole time, then stop: the listener hears the fade, not a cut.
        postVolume(std::numeric_limits<float>::quiet_NaN(), 0.0f, ms, ms);
        std::int64_t none = 0;
        m_stopDueNs.compare_exchange_strong(none, steadyNs() + static_cast<std::int64_t>(ms) * 1000000,
                                            std::memory_order_acq_rel);
    } else {
        postVolume(std::numeric_limits<float>::quiet_NaN(), target, ms, kNoStop);
    }
}

// The decode thread picks a new value up when it sees the serial move on. The caller is the only
// writer: a value that does not change builds no switch.
void Channel::setParameter(std::atomic<float>& parameter, float value) {
    if (parameter.load(std::memory_order_relaxed) == value) {
        return;
    }
    parameter.store(value, std::memory_order_relaxed);
    m_parameterSerial.fetch_add(1, std::memory_order_release);
    notifyDecoder();
}

void Channel::setTempo(float percent) {
    if (percent >= -95.0f && percent <= 5000.0f) {
        setParameter(m_tempoPercent, percent);
    }
}

void Channel::setPitch(float semitones) {
    if (semitones >= -60.0f && semitones <= 60.0f) {
        setParameter(m_pitch, semitones);
    }
}

void Channel::setRate(float hz) {
    if (hz == 0.0f) {
        hz = static_cast<float>(m_sampleRate); // 0 stands for the file's own rate
    }
    if (hz >= kMinRateHz && hz <= kMaxRateHz) {
        setParameter(m_rateHz, hz);
    }
}

Activity Channel::activity() const {
    std::uint8_t s = m_state.load(std::memory_order_acquire);
    if (s == kPaused || s == kPausing) {
        // Nothing is heard while paused, and the device may be closed: the stop comes by the clock.
        const std::int64_t due = m_stopDueNs.load(std::memory_order_acquire);
        if (due != 0 && steadyNs() >= due) {
            m_state.compare_exchange_strong(s, kStopped, std::memory_order_acq_rel);
            s = m_state.load(std::memory_order_acquire);
        }
    }
    switch (s) {
    case kPlaying:
        return m_starved.load(std::memory_order_relaxed) ? Activity::Stalled : Activity::Playing;
    case kPaused:
    case kPausing:
        return Activity::Paused;
    default:
        return Activity::Stopped;
    }
}

double Channel::position() const {
    const std::uint32_t want = m_requestedEpoch.load(std::memory_order_acquire);
    std::uint32_t epoch = 0;
    double next = 0.0;
    double perFrame = 0.0;
    std::int32_t block = 0;
    std::int64_t blockNs = 0;
    for (;;) {
        const std::uint32_t s1 = m_heardSeq.load(std::memory_order_acquire);
        if ((s1 & 1u) != 0) {
            std::this_thread::yield();
            continue;
        }
        epoch = m_heardEpoch.load(std::memory_order_acquire);
        next = m_heardNext.load(std::memory_order_acquire);
        perFrame = m_heardPerFrame.load(std::memory_order_acquire);
        block = m_heardBlockFrames.load(std::memory_order_acquire);
        blockNs = m_heardBlockNs.load(std::memory_order_acquire);
        if (m_heardSeq.load(std::memory_order_relaxed) == s1) {
            break;
        }
    }
    if (epoch != want) {
        // Nothing from after the last seek has been heard yet: the listener is, as far as anyone
        // can tell, at the place asked for.
        return static_cast<double>(m_seekTarget.load(std::memory_order_relaxed)) / m_sampleRate;
    }
    if (activity() == Activity::Playing) {
        // The last block handed to the device is being heard now: place the listener inside it.
        const double elapsedFrames = static_cast<double>(steadyNs() - blockNs) * kOutputRate / 1e9;
        const double behind = static_cast<double>(block) - elapsedFrames;
        if (behind > 0.0) {
            next -= behind * perFrame;
        }
    }
    return std::max(0.0, next);
}

// ---------------------------------------------------------------------------------------------------
// Decode thread

void Channel::service() {
    m_wantsData.store(false, std::memory_order_relaxed);
    const std::uint8_t state = m_state.load(std::memory_order_acquire);
    if (state == kStopped) {
        reportStop();
        return;
    }
    if (state == kIdle) {
        return;
    }
    for (;;) {
        const std::uint32_t want = m_requestedEpoch.load(std::memory_order_acquire);
        if (want != m_workEpoch) {
            restart(want);
        }
        // A change waits while the last switch has not been heard yet: the callback wakes us then.
        if (m_parameterSerial.load(std::memory_order_acquire) != m_parametersSeen && !switchWaiting()) {
            applyParameters();
        }
        if (!pushPending()) {
            return; // the ring is full; the callback asks for more when it runs low
        }
        if (m_sourceDone) {
            if (!m_eofPublished) {
                m_eofEpoch.store(m_workEpoch, std::memory_order_release);
                m_eofPublished = true;
            }
            return;
        }
        produce();
    }
}

void Channel::reportStop() {
    if (m_stopReported) {
        return;
    }
    m_stopReported = true;
    std::lock_guard lock(stopListenerMutex());
    if (stopListener()) {
        stopListener()();
    }
}

void Channel::restart(std::uint32_t epoch) {
    m_workEpoch = epoch;
    m_epochStart = m_ring.writeIndex();
    m_pending.clear();
    m_pieces.clear();
    m_pieceIndex = 0;
    m_queued.clear();
    m_switchWaiting = false; // the callback drops a switch of an earlier epoch
    m_sourceDone = false;
    m_eofPublished = false;
    const bool positioned = m_decoder->seek(m_seekTarget.load(std::memory_order_relaxed));
    m_tempo.reset(m_decoder->position());
    rebuildResampler(m_resampleFrom);
    if (!positioned) {
        m_sourceDone = true;
    }
}

void Channel::applyParameters() {
    m_parametersSeen = m_parameterSerial.load(std::memory_order_acquire);
    const double tempo = m_tempoPercent.load(std::memory_order_relaxed);
    const double pitch = m_pitch.load(std::memory_order_relaxed);
    const double rate = m_rateHz.load(std::memory_order_relaxed);
    if (tempo == m_appliedTempo && pitch == m_appliedPitch && rate == m_appliedRate) {
        return; // changed and changed back before we got here: what is queued is right
    }
    m_appliedTempo = tempo;
    m_appliedPitch = pitch;
    m_appliedRate = rate;
    if (switchAhead(tempo, pitch, rate)) {
        return;
    }
    if (m_tempo.setParameters(tempo, pitch)) {
        // The stretcher held input that is not heard yet: read the source again from where the
        // heard output ended; the stage joins the two.
        if (!m_sourceDone) {
            m_decoder->seek(std::llround(m_tempo.nextSourceFrame()));
        }
        m_tempo.rejoin(m_decoder->position());
    }
    // The playback rate and the pitch both come down to playing the stretched sound faster.
    const int hz = static_cast<int>(std::lround(rate * m_tempo.resampleFactor()));
    if (hz != m_resampleFrom) {
        drainResampler();
        rebuildResampler(hz);
    }
}

bool Channel::pushPending() {
    forgetQueuedBefore(m_ring.consumedIndex()); // only what is not heard yet can be played again
    while (m_pieceIndex < m_pieces.size()) {
        PendingPiece& p = m_pieces[m_pieceIndex];
        const std::size_t left = p.end - p.begin;
        // Only what was queued since the last seek counts against the queue: the rest is dropped.
        const std::size_t free = m_ring.freeFrames();
        const std::uint64_t written = m_ring.writeIndex();
        const std::uint64_t read = written - (m_ring.capacity() - free);
        const std::uint64_t queued = written - std::max(read, m_epochStart);
        const std::size_t room =
            std::min<std::size_t>(free, kQueueFrames - std::min<std::uint64_t>(queued, kQueueFrames));
        if (room < std::min(left, kSmallestPush) || m_markers.full()) {
            return false;
        }
        const std::size_t n = std::min(room, left);
        m_queued.push_back(
            QueuedRun{written, static_cast<std::uint32_t>(n), p.sourceStart, p.sourcePerFrame});
        m_ring.write(&m_pending[p.begin * static_cast<std::size_t>(m_channels)], n);
        m_markers.push(Marker{static_cast<std::uint32_t>(n), m_workEpoch, p.sourceStart, p.sourcePerFrame});
        m_markedEnd.store(written + n, std::memory_order_release);
        p.begin += n;
        p.sourceStart += static_cast<double>(n) * p.sourcePerFrame;
        if (p.begin < p.end) {
            return false;
        }
        ++m_pieceIndex;
    }
    m_pending.clear();
    m_pieces.clear();
    m_pieceIndex = 0;
    return true;
}

void Channel::forgetQueuedBefore(std::uint64_t index) {
    while (!m_queued.empty() && m_queued.front().first + m_queued.front().frames <= index) {
        m_queued.pop_front();
    }
}

bool Channel::switchWaiting() {
    if (m_switchWaiting && m_switchMade.load(std::memory_order_acquire) == m_switchPublished) {
        m_switchWaiting = false;
    }
    return m_switchWaiting;
}

std::int64_t Channel::pendingFrames() const {
    return static_cast<std::int64_t>(m_pending.size() / static_cast<std::size_t>(m_channels));
}

void Channel::dropPendingFront(std::int64_t frames) {
    if (frames <= 0) {
        return;
    }
    const auto n = static_cast<std::size_t>(frames);
    m_pending.erase(m_pending.begin(),
                    m_pending.begin() + std::ptrdiff_t(n * static_cast<std::size_t>(m_channels)));
    std::vector<PendingPiece> kept;
    for (PendingPiece p : m_pieces) {
        if (p.end <= n) {
            continue;
        }
        if (p.begin < n) {
            p.sourceStart += static_cast<double>(n - p.begin) * p.sourcePerFrame;
            p.begin = n;
        }
        p.begin -= n;
        p.end -= n;
        kept.push_back(p);
    }
    m_pieces = std::move(kept);
}

bool Channel::queuedSourceAt(std::uint64_t index, double& seconds, double& perFrame) const {
    for (const QueuedRun& run : m_queued) {
        if (index >= run.first && index < run.first + run.frames) {
            seconds = run.sourceStart + static_cast<double>(index - run.first) * run.sourcePerFrame;
            perFrame = run.sourcePerFrame;
            return true;
        }
    }
    return false;
}

std::int64_t Channel::pendingFrameAt(double seconds, std::int64_t after) {
    for (;;) {
        std::int64_t at = -1;
        for (const PendingPiece& p : m_pieces) {
            const auto frames = static_cast<std::int64_t>(p.end - p.begin);
            if (p.sourceStart + static_cast<double>(frames) * p.sourcePerFrame > seconds) {
                const double k =
                    p.sourcePerFrame > 0.0 ? std::ceil((seconds - p.sourceStart) / p.sourcePerFrame) : 0.0;
                at = static_cast<std::int64_t>(p.begin) +
                     std::clamp<std::int64_t>(static_cast<std::int64_t>(k), 0, frames - 1);
                break;
            }
        }
        if ((at >= 0 && pendingFrames() >= at + after) || m_sourceDone) {
            return at;
        }
        produce();
    }
}

bool Channel::switchAhead(double tempo, double pitch, double rate) {
    if (m_sourceDone) {
        return false; // the end is queued: the join there will do
    }
    const std::uint64_t written = m_ring.writeIndex();
    std::uint64_t cut = std::max(m_ring.consumedIndex(), m_epochStart) + kSwitchLeadFrames;
    double sourceSeconds = 0.0;
    double perFrame = 0.0;
    if (cut + static_cast<std::uint64_t>(kSwitchJoinFrames) > written ||
        !queuedSourceAt(cut, sourceSeconds, perFrame)) {
        return false; // little is queued: what comes next is heard about as soon
    }

    // The source again from the cut's place, the new way.
    const bool positioned = m_decoder->seek(std::llround(sourceSeconds * m_sampleRate));
    m_tempo.setParameters(tempo, pitch);
    m_tempo.reset(m_decoder->position());
    rebuildResampler(static_cast<int>(std::lround(rate * m_tempo.resampleFactor())));
    m_pending.clear();
    m_pieces.clear();
    m_pieceIndex = 0;
    m_sourceDone = !positioned;
    static_assert(kSwitchReadyFrames >= kSwitchJoinFrames + kSwitchSearchFrames);
    std::int64_t from = pendingFrameAt(sourceSeconds, kSwitchReadyFrames);

    // Seeking and decoding may have taken long (a network share, a disk waking up, a busy machine).
    // When the listener has come close to the cut meanwhile, join further on, at the place the new
    // take has reached too, so that the join is still made where its cross-fade is prepared.
    const std::uint64_t read = m_ring.consumedIndex();
    if (read + kSwitchMarginFrames > cut) {
        const std::uint64_t later = read + kSwitchLeadFrames;
        double laterSeconds = 0.0;
        if (later + static_cast<std::uint64_t>(kSwitchJoinFrames) <= written &&
            queuedSourceAt(later, laterSeconds, perFrame)) {
            if (const std::int64_t at = pendingFrameAt(laterSeconds, kSwitchReadyFrames); at >= 0) {
                cut = later;
                from = at;
            }
        }
    }
    dropPendingFront(std::max<std::int64_t>(from, 0));
    m_queued.clear();

    // What is queued from the cut on, for the new sound to fade in over.
    m_joinOld.resize(static_cast<std::size_t>(kSwitchJoinFrames) * static_cast<std::size_t>(m_channels));
    m_ring.copyOut(cut, static_cast<std::size_t>(kSwitchJoinFrames), m_joinOld.data());
    const std::int64_t have = pendingFrames();
    const std::int64_t fade = std::min(kSwitchJoinFrames, have);
    const std::int64_t shift = BestJoinShift(m_joinOld.data(), m_pending.data(), m_channels, fade,
                                             std::clamp<std::int64_t>(have - fade, 0, kSwitchSearchFrames));
    dropPendingFront(shift);
    CrossFadeInto(m_pending.data(), m_joinOld.data(), m_channels, fade);
    const double newPerFrame = m_pieces.empty() ? perFrame : m_pieces.front().sourcePerFrame;

    // Queued from here on: the new sound, which counts against the queue from its start. The switch is
    // told before any of it is queued: a callback that ran on past the old sound must not play the new
    // one straight after it, as if no switch had been asked for.
    const std::uint64_t resume = m_ring.writeIndex();
    m_epochStart = resume;
    const std::uint32_t seq = m_switchSeq.load(std::memory_order_relaxed);
    m_switchSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_switchEpoch.store(m_workEpoch, std::memory_order_relaxed);
    m_switchCut.store(cut, std::memory_order_relaxed);
    m_switchResume.store(resume, std::memory_order_relaxed);
    m_switchPerFrame.store(newPerFrame, std::memory_order_relaxed);
    m_switchSeq.store(seq + 2, std::memory_order_release);
    m_switchPublished = seq + 2;
    m_switchWaiting = true;
    pushPending();
    return true;
}

void Channel::produce() {
    const std::int64_t first = m_decoder->position();
    const std::int64_t got = m_decoder->read(m_decodeBuf.data(), kDecodeFrames);
    if (got <= 0) {
        toOutput(m_tempo.flush());
        drainResampler();
        m_sourceDone = true;
        return;
    }
    toOutput(m_tempo.process(m_decodeBuf.data(), got, first));
}

void Channel::toOutput(const TaggedFrames& t) {
    if (t.frames <= 0) {
        return;
    }
    if (!m_swr) {
        appendFrames(t.data, t.frames, t.sourceStart / m_sampleRate, t.sourcePerFrame / m_sampleRate);
        return;
    }
    m_segments.push_back(SourceSegment{m_swrIn, t.sourceStart, t.sourcePerFrame});
    m_swrIn += t.frames;
    resample(t.data, t.frames);
}

void Channel::resample(const float* data, std::int64_t frames) {
    const int room = ff::swr_get_out_samples(m_swr.get(), static_cast<int>(frames));
    if (room <= 0) {
        return;
    }
    m_resampleBuf.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(m_channels));
    auto* out = reinterpret_cast<std::uint8_t*>(m_resampleBuf.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(data);
    const int got = ff::swr_convert(m_swr.get(), &out, room, data ? &in : nullptr, static_cast<int>(frames));
    if (got <= 0) {
        return;
    }
    // The resampler's output is aligned in time with its input: output frame b is input frame
    // b * from / 44100. Look that input frame up among the tagged runs fed in.
    const double ratio = static_cast<double>(m_resampleFrom) / kOutputRate;
    const double a = static_cast<double>(m_swrOut) * ratio;
    auto seg = m_segments.begin();
    while (std::next(seg) != m_segments.end() && static_cast<double>(std::next(seg)->first) <= a) {
        ++seg;
    }
    m_segments.erase(m_segments.begin(), seg);
    const SourceSegment& s = m_segments.front();
    const double source = s.sourceStart + (a - static_cast<double>(s.first)) * s.sourcePerFrame;
    appendFrames(m_resampleBuf.data(), got, source / m_sampleRate, s.sourcePerFrame * ratio / m_sampleRate);
    m_swrOut += got;
}

void Channel::drainResampler() {
    if (!m_swr || m_segments.empty()) {
        return;
    }
    for (int guard = 0; guard < 16 && ff::swr_get_out_samples(m_swr.get(), 0) > 0; ++guard) {
        const std::int64_t before = m_swrOut;
        resample(nullptr, 0);
        if (m_swrOut == before) {
            break;
        }
    }
}

void Channel::rebuildResampler(int inputRate) {
    m_swr.reset();
    m_resampleFrom = inputRate;
    m_swrIn = 0;
    m_swrOut = 0;
    m_segments.clear();
    if (inputRate == kOutputRate) {
        return;
    }
    // Same channel count in and out: a mono source stays mono until the callback widens it.
    AVChannelLayout layout;
    ff::av_channel_layout_default(&layout, m_channels);
    SwrContext* s = nullptr;
    if (ff::swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_FLT, kOutputRate, &layout, AV_SAMPLE_FMT_FLT,
                                inputRate, 0, nullptr) >= 0 &&
        ff::swr_init(s) >= 0) {
        m_swr.reset(s);
    } else {
        ff::swr_free(&s);
        m_resampleFrom = kOutputRate; // cannot happen for sane rates; play unresampled rather than not
    }
    ff::av_channel_layout_uninit(&layout);
}

void Channel::appendFrames(const float* data, std::int64_t frames, double sourceStart,
                           double sourcePerFrame) {
    const auto channels = static_cast<std::size_t>(m_channels);
    const std::size_t begin = m_pending.size() / channels;
    const auto n = static_cast<std::size_t>(frames);
    m_pending.insert(m_pending.end(), data, data + n * channels);
    m_pieces.push_back(PendingPiece{begin, begin + n, sourceStart, sourcePerFrame});
}

// ---------------------------------------------------------------------------------------------------
// Output callback

void Channel::takeVolumeCommand(bool heard) noexcept {
    const std::uint32_t s1 = m_volSeq.load(std::memory_order_acquire);
    if (s1 == m_volSeen || (s1 & 1u) != 0) {
        return;
    }
    const float start = m_volStart.load(std::memory_order_acquire);
    const float target = m_volTarget.load(std::memory_order_acquire);
    const std::uint32_t ms = m_volMs.load(std::memory_order_acquire);
    const std::uint32_t stopMs = m_volStopMs.load(std::memory_order_acquire);
    if (m_volSeq.load(std::memory_order_relaxed) != s1) {
        return; // being rewritten right now: take it next time
    }
    m_volSeen = s1;
    m_volTaken.store(s1, std::memory_order_release);
    // While the channel is heard the volume never jumps: a change at once (a mute, a step of the
    // volume bar) is a ramp, and a slide starts from where the volume is.
    if (!std::isnan(start) && !heard) {
        m_vol = start;
    }
    std::int64_t frames = msToFrames(ms);
    if (frames <= 0 && heard && target != m_vol) {
        frames = kRampFrames;
    }
    if (frames <= 0) {
        m_vol = target;
        m_volRemain = 0;
    } else {
        m_volGoal = target;
        m_volStep = (target - m_vol) / static_cast<float>(frames);
        m_volRemain = frames;
    }
    // A stop once asked for stays asked for: nothing but freeing the channel calls it off.
    if (stopMs != kNoStop && m_stopCountdown < 0) {
        m_stopCountdown = msToFrames(stopMs);
    }
}

void Channel::advanceVolume(int frames) noexcept {
    if (m_volRemain <= 0 || frames <= 0) {
        return;
    }
    const std::int64_t n = std::min<std::int64_t>(frames, m_volRemain);
    m_volRemain -= n;
    m_vol = m_volRemain == 0 ? m_volGoal : m_vol + m_volStep * static_cast<float>(n);
}

void Channel::publishHeard(double next, double perFrame, int blockFrames, std::int64_t nowNs) noexcept {
    const std::uint32_t s = m_heardSeq.load(std::memory_order_relaxed);
    m_heardSeq.store(s + 1, std::memory_order_relaxed);
    m_heardEpoch.store(m_lastHeardEpoch, std::memory_order_release);
    m_heardNext.store(next, std::memory_order_release);
    m_heardPerFrame.store(perFrame, std::memory_order_release);
    m_heardBlockFrames.store(blockFrames, std::memory_order_release);
    m_heardBlockNs.store(nowNs, std::memory_order_release);
    m_heardSeq.store(s + 2, std::memory_order_release);
}

void Channel::mixSpan(float* dst, const float* src, std::uint32_t frames, std::uint32_t index,
                      std::uint32_t fadeFrom, std::uint32_t fadeEnd) noexcept {
    const bool mono = m_ring.channels() == 1;
    if (m_volRemain == 0 && m_fadeInLeft == 0 && index + frames <= fadeFrom) {
        const float g = std::max(0.0f, m_vol);
        if (g <= 0.0f) {
            return;
        }
        if (mono) {
            kernels::addScaledWidened(dst, src, g, frames);
        } else {
            kernels::addScaled(dst, src, g, static_cast<std::size_t>(frames) * 2);
        }
        return;
    }
    // A slide or a ramp: the gain moves with every frame.
    for (std::uint32_t i = 0; i < frames; ++i) {
        float g = std::max(0.0f, m_vol);
        if (m_fadeInLeft > 0) {
            g *= FadeInGain(m_fadeInLeft);
            --m_fadeInLeft;
        }
        if (index + i >= fadeFrom) {
            g *= FadeOutGain(fadeEnd - (index + i), fadeEnd - fadeFrom);
        }
        const float left = g * src[mono ? i : 2 * i];
        const float right = g * src[mono ? i : 2 * i + 1];
        dst[2 * i] += left;
        dst[2 * i + 1] += right;
        advanceVolume(1);
    }
}

void Channel::takeSwitch(std::uint32_t epoch) noexcept {
    const std::uint32_t s1 = m_switchSeq.load(std::memory_order_acquire);
    if (s1 == m_switchSeen || (s1 & 1u) != 0) {
        return;
    }
    const std::uint32_t switchEpoch = m_switchEpoch.load(std::memory_order_relaxed);
    const std::uint64_t cut = m_switchCut.load(std::memory_order_relaxed);
    const std::uint64_t resume = m_switchResume.load(std::memory_order_relaxed);
    const double perFrame = m_switchPerFrame.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_switchSeq.load(std::memory_order_relaxed) != s1) {
        return; // being rewritten right now: take it next time
    }
    m_switchSeen = s1;
    if (switchEpoch != epoch) {
        m_switchMade.store(s1, std::memory_order_release); // a seek came after it: nothing to do
        return;
    }
    m_switchArmed = true;
    m_switchLate = false;
    m_switchArmedEpoch = switchEpoch;
    m_switchCutAt = cut;
    m_switchResumeAt = resume;
    m_switchPerFrameAt = perFrame;
}

void Channel::skipTo(std::uint64_t index) noexcept {
    while (m_ring.readIndex() < index) {
        Marker* m = m_markers.front();
        if (m == nullptr) {
            return;
        }
        const auto n = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(m->frames - m_frontOffset, index - m_ring.readIndex()));
        m_ring.release(n);
        m_frontOffset += n;
        if (m_frontOffset == m->frames) {
            m_markers.pop();
            m_frontOffset = 0;
        }
    }
}

bool Channel::dropOtherEpochs(std::uint32_t want) noexcept {
    Marker* m = m_markers.front();
    if (m == nullptr || m->epoch == want) {
        return false;
    }
    if (m_audible) {
        takeTail(); // what was heard before the seek fades out over what comes after it
    }
    while ((m = m_markers.front()) != nullptr && m->epoch != want) {
        m_ring.release(m->frames - m_frontOffset);
        m_frontOffset = 0;
        m_markers.pop();
    }
    return true;
}

std::uint64_t Channel::playable() const noexcept {
    const std::uint64_t at = m_ring.readIndex();
    const std::uint64_t written = m_markedEnd.load(std::memory_order_acquire);
    if (!m_switchArmed) {
        return written - at;
    }
    if (!m_switchLate) {
        return (m_switchCutAt - at) + (written - std::min(written, m_switchResumeAt));
    }
    return at < m_switchResumeAt ? m_switchResumeAt - at : 0; // joined late: the old take to its end
}

void Channel::takeLateSwitch(int blockFrames) noexcept {
    if (!m_switchArmed) {
        return;
    }
    const std::uint64_t at = m_ring.readIndex();
    if (at > m_switchCutAt) {
        m_switchLate = true; // taken up after the listener had passed the cut
    }
    if (!m_switchLate || at < m_switchCutAt) {
        return;
    }
    // The listener is at or past the cut: the new take goes on from the same moment, found by how far
    // into the file each take runs per frame, and the old one fades out over it.
    const Marker* m = m_markers.front();
    const double oldPerFrame = m != nullptr ? m->sourcePerFrame : m_switchPerFrameAt;
    const double scale = m_switchPerFrameAt > 0.0 ? oldPerFrame / m_switchPerFrameAt : 1.0;
    std::uint64_t target =
        m_switchResumeAt +
        static_cast<std::uint64_t>(std::llround(static_cast<double>(at - m_switchCutAt) * scale));
    const std::uint64_t written = m_markedEnd.load(std::memory_order_acquire);
    const std::uint64_t need = static_cast<std::uint64_t>(blockFrames) + kRampFrames;
    if (written < target + need) {
        // The new take is not queued that far yet: until the old one runs out, go on with it.
        if (at < m_switchResumeAt) {
            return;
        }
        // It has run out (an underrun, faded out already): wait for the new one, as long as the decode
        // thread still queues more of it; when its queue is full, go on from as far as it got.
        if (written - m_switchResumeAt + kSmallestPush < kQueueFrames || written < m_switchResumeAt + need) {
            return;
        }
        target = written - need;
    }
    // Exactly at the cut, the new take's start is joined to the old sound already.
    if (at > m_switchCutAt) {
        if (at < m_switchResumeAt && m_audible) {
            takeTail();
        }
        m_fadeInLeft = kRampFrames;
    }
    makeSwitch(target);
}

void Channel::makeSwitch(std::uint64_t index) noexcept {
    skipTo(index);
    m_switchArmed = false;
    m_switchMade.store(m_switchSeen, std::memory_order_release);
    notifyDecoder(); // a change that waited for this one can go ahead
}

void Channel::deferSwitchIfNotQueued(std::uint64_t enough) noexcept {
    if (!m_switchArmed || m_switchLate) {
        return;
    }
    // The decode thread tells a switch before it queues the new take; if it is held up in between,
    // the old take, queued past the cut, plays on rather than run dry, and the new one is joined late.
    const std::uint64_t at = m_ring.readIndex();
    const std::uint64_t written = m_markedEnd.load(std::memory_order_acquire);
    if (at <= m_switchCutAt && playable() < enough &&
        m_switchResumeAt - std::min(at, m_switchResumeAt) >= enough && written >= m_switchResumeAt) {
        m_switchLate = true;
    }
}

std::uint32_t Channel::take(float* dst, std::uint32_t count, std::uint32_t fadeOut) noexcept {
    const std::uint32_t fadeFrom = count - fadeOut;
    std::uint32_t done = 0;
    while (done < count) {
        Marker* m = m_markers.front();
        if (m == nullptr) {
            break;
        }
        if (m_switchArmed && !m_switchLate && m_ring.readIndex() == m_switchCutAt) {
            // The cut: what follows it was played again the new way, starting at the resume.
            makeSwitch(m_switchResumeAt);
            continue;
        }
        std::uint64_t at = m_ring.readIndex();
        std::uint32_t n = std::min<std::uint32_t>(m->frames - m_frontOffset, count - done);
        if (m_switchArmed && !m_switchLate && at < m_switchCutAt) {
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, m_switchCutAt - at));
        }
        std::uint32_t left = n;
        std::uint32_t index = done;
        while (left > 0) {
            const auto span =
                static_cast<std::uint32_t>(std::min<std::size_t>(left, m_ring.contiguousFrom(at)));
            mixSpan(dst + static_cast<std::ptrdiff_t>(index) * 2, m_ring.frame(at), span, index, fadeFrom,
                    count);
            at += span;
            index += span;
            left -= span;
        }
        m_ring.release(n);
        m_frontOffset += n;
        done += n;
        m_next = m->sourceStart + m_frontOffset * m->sourcePerFrame;
        m_nextPerFrame = m->sourcePerFrame;
        if (m_frontOffset == m->frames) {
            m_markers.pop();
            m_frontOffset = 0;
        }
    }
    return done;
}

void Channel::takeTail() noexcept {
    // What the listener would hear next of the sound being heard: from the read position on, in the
    // take being played and the epoch at the front, as far as they go. Looked at only: the caller
    // drops it (a skip, a late join) or plays it again when resumed (a pause, which keeps its place).
    const Marker* first = m_markers.front();
    if (first == nullptr) {
        return;
    }
    const std::uint64_t at = m_ring.readIndex();
    const std::uint64_t written = m_markedEnd.load(std::memory_order_acquire);
    std::uint64_t sameEpoch = first->frames - m_frontOffset;
    for (std::size_t i = 1; sameEpoch < written - at; ++i) {
        const Marker* m = m_markers.peek(i);
        if (m == nullptr || m->epoch != first->epoch) {
            break;
        }
        sameEpoch += m->frames;
    }
    std::uint64_t from = at;
    std::uint64_t end = at + sameEpoch;
    if (m_switchArmed && first->epoch == m_switchArmedEpoch) {
        if (m_switchLate) {
            end = std::min(end, m_switchResumeAt); // to be joined late: the old take to its end
        } else if (at < m_switchCutAt) {
            end = std::min(end, m_switchCutAt);
        } else {
            from = m_switchResumeAt; // the cut is here: what is heard next is the new take
        }
    }
    const auto n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kRampFrames, end > from ? end - from : 0));
    if (n == 0) {
        return;
    }
    // What is left of an earlier tail, moved to the front, is heard over this one.
    const std::uint32_t left = m_tailFrames - m_tailDone;
    if (m_tailDone > 0) {
        // Copied forwards onto an earlier place: the overlap is read before it is written.
        std::copy(m_tail.begin() + 2 * m_tailDone, m_tail.begin() + 2 * m_tailFrames, m_tail.begin());
    }
    std::fill(m_tail.begin() + 2 * left, m_tail.end(), 0.0f);
    const bool mono = m_ring.channels() == 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        float g = std::max(0.0f, m_vol) * FadeOutGain(n - i, n);
        if (i < m_fadeInLeft) {
            g *= FadeInGain(m_fadeInLeft - i);
        }
        const float* src = m_ring.frame(from + i);
        m_tail[2 * i] += g * src[0];
        m_tail[2 * i + 1] += g * src[mono ? 0 : 1];
    }
    m_tailFrames = std::max(n, left);
    m_tailDone = 0;
}

void Channel::emitTail(float* out, int frames) noexcept {
    const auto n = std::min<std::uint32_t>(m_tailFrames - m_tailDone, static_cast<std::uint32_t>(frames));
    if (n == 0) {
        return;
    }
    kernels::addScaled(out, m_tail.data() + 2 * m_tailDone, 1.0f, 2 * static_cast<std::size_t>(n));
    m_tailDone += n;
    if (m_tailDone == m_tailFrames) {
        m_tailFrames = 0;
        m_tailDone = 0;
    }
}

void Channel::playBlock(float* out, int frames, std::int64_t nowNs) noexcept {
    const std::uint32_t want = m_requestedEpoch.load(std::memory_order_acquire);
    const bool ended = m_eofEpoch.load(std::memory_order_acquire) == want;
    takeSwitch(want);
    if (m_switchArmed && m_switchArmedEpoch != want) {
        m_switchArmed = false; // a seek replaced it
        m_switchMade.store(m_switchSeen, std::memory_order_release);
    }
    // Whatever was queued before the last seek is never heard, but for the few milliseconds of it
    // that fade out.
    if (dropOtherEpochs(want)) {
        m_starved.store(true, std::memory_order_relaxed);
        m_fadeInLeft = kRampFrames;
    }
    takeLateSwitch(frames);
    const std::uint64_t enough = static_cast<std::uint64_t>(frames) + kRampFrames;
    deferSwitchIfNotQueued(enough);

    // After a start, a seek or an underrun, wait for a whole block and a ramp rather than stutter. When
    // the queue is about to run dry, what is left fades out: an underrun is heard as a short fade, not
    // as a cut, and what follows it fades in.
    const std::uint64_t have = playable();
    const bool waiting = m_starved.load(std::memory_order_relaxed) && !ended && have < enough;
    std::uint32_t done = 0;
    std::uint32_t fadeOut = 0;
    if (!waiting) {
        done = static_cast<std::uint32_t>(std::min<std::uint64_t>(have, static_cast<std::uint64_t>(frames)));
        fadeOut = !ended && have < enough ? std::min(kRampFrames, done) : 0;
        done = take(out, done, fadeOut);
    }
    if (done > 0) {
        if (m_lastHeardEpoch != want) {
            m_lastHeardEpoch = want;
            m_seekLatencyUs.store((nowNs - m_seekRequestNs.load(std::memory_order_relaxed)) / 1000,
                                  std::memory_order_relaxed);
        }
        publishHeard(m_next, m_nextPerFrame, static_cast<int>(done), nowNs);
    }
    m_audible = done == static_cast<std::uint32_t>(frames) && fadeOut == 0;
    if (m_audible) {
        m_starved.store(false, std::memory_order_relaxed);
    } else if (ended && m_markers.front() == nullptr) {
        std::uint8_t expected = kPlaying;
        if (m_state.compare_exchange_strong(expected, kStopped, std::memory_order_acq_rel)) {
            notifyDecoder(); // it tells whoever waits for the end
        }
    } else {
        m_starved.store(true, std::memory_order_relaxed);
        if (done > 0) {
            m_fadeInLeft = kRampFrames; // faded out: what comes next fades in
        }
    }
    if (!ended && m_ring.availableFrames() <= kRefillFrames &&
        !m_wantsData.exchange(true, std::memory_order_acq_rel)) {
        notifyDecoder();
    }
}

void Channel::mix(float* out, int frames, std::int64_t nowNs) noexcept {
    const std::uint8_t state = m_state.load(std::memory_order_acquire);
    takeVolumeCommand(m_audible && (state == kPlaying || state == kPausing));
    if (state == kPlaying && m_lastState != kPlaying) {
        m_fadeInLeft = kRampFrames; // started or resumed: from silence
    }
    m_lastState = state;
    if (state == kStopped || state == kIdle) {
        m_audible = false;
        emitTail(out, frames);
        return;
    }
    if (state == kPlaying) {
        playBlock(out, frames, nowNs);
    } else {
        if (state == kPausing) {
            // Paused: what would be heard next fades out over a few milliseconds. It is played again,
            // fading in, when resumed: the listener's place stays where the pause found it.
            if (m_audible) {
                takeTail();
            }
            std::uint8_t expected = kPausing;
            if (m_state.compare_exchange_strong(expected, kPaused, std::memory_order_acq_rel)) {
                notifyDecoder(); // the engine lets the output device rest
            }
        }
        m_audible = false;
        // A slide moves with what is heard, so a fade-in is not spent while the first data is still
        // on its way; while paused it moves with the clock.
        advanceVolume(frames);
    }
    emitTail(out, frames);
    // The stop after a fade-out always runs on the clock, so that it comes whatever the channel is doing.
    if (m_stopCountdown >= 0) {
        m_stopCountdown -= frames;
        if (m_stopCountdown <= 0) {
            m_stopCountdown = -1;
            std::uint8_t s = m_state.load(std::memory_order_acquire);
            while (s != kStopped && !m_state.compare_exchange_weak(s, kStopped, std::memory_order_acq_rel)) {
            }
            if (s != kStopped) {
                notifyDecoder();
            }
        }
    }
}

} // namespace velmora::audio
