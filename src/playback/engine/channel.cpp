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

// At most this much is queued ahead of the listener (about 1.5 s at 44100 Hz): the decode thread wakes
// once for every second or so that is heard. A change of tempo, pitch or rate is not heard after all
// of it: the queue is played again from kSwitchLeadFrames ahead of the listener (switchAhead). The
// ring holds twice as much, so that after a seek or a switch the new sound can be queued at once
// beside the old, which the callback drops: a seek is heard at the next callback, not the one after.
constexpr std::size_t kQueueFrames = 65536;
constexpr std::size_t kRingFrames = 2 * kQueueFrames;
// The callback wakes the decode thread when less than this is queued (about 186 ms): what is left
// covers a decode thread that is slow to be scheduled or to read, and beside the queue it costs only
// one wake in twenty.
constexpr std::size_t kRefillFrames = 8192;
// How far ahead of the listener a change of parameters is heard (about 70 ms): time enough for the
// decode thread to play the source again from there.
constexpr std::uint64_t kSwitchLeadFrames = 3072;
constexpr std::int64_t kSwitchJoinFrames = std::int64_t(kOutputRate) * kJoinMs / 1000;
constexpr std::int64_t kSwitchSearchFrames = std::int64_t(kOutputRate) * kJoinSearchMs / 1000;
constexpr std::int64_t kDecodeFrames = 2048; // decoded per step
constexpr std::size_t kSmallestPush = 1024;  // keeps markers few when the ring is nearly full
constexpr float kMinRateHz = 500.0f;
constexpr float kMaxRateHz = 1000000.0f;

std::int64_t msToFrames(std::uint32_t ms) {
    return static_cast<std::int64_t>(ms) * kOutputRate / 1000;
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
      m_decoder(std::move(decoder)), m_tempo(m_sampleRate, m_channels) {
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
    while (s == kIdle || s == kPaused) {
        if (m_state.compare_exchange_weak(s, kPlaying, std::memory_order_acq_rel)) {
            notifyDecoder();
            return;
        }
    }
}

void Channel::pause() {
    std::uint8_t expected = kPlaying;
    m_state.compare_exchange_strong(expected, kPaused, std::memory_order_acq_rel);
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

// The decode thread picks a new value up when it sees the serial move on.
void Channel::setParameter(std::atomic<float>& parameter, float value) {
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
    if (s == kPaused) {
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

bool Channel::switchAhead(double tempo, double pitch, double rate) {
    if (m_sourceDone) {
        return false; // the end is queued: the join there will do
    }
    const std::uint64_t read = m_ring.consumedIndex();
    const std::uint64_t written = m_ring.writeIndex();
    const std::uint64_t cut = std::max(read, m_epochStart) + kSwitchLeadFrames;
    if (cut + static_cast<std::uint64_t>(kSwitchJoinFrames) > written) {
        return false; // little is queued: what comes next is heard about as soon
    }
    forgetQueuedBefore(cut);
    if (m_queued.empty() || m_queued.front().first > cut) {
        return false;
    }
    const QueuedRun& run = m_queued.front();
    const double sourceSeconds = run.sourceStart + static_cast<double>(cut - run.first) * run.sourcePerFrame;

    // What is queued from the cut on, for the new sound to fade in over.
    m_joinOld.resize(static_cast<std::size_t>(kSwitchJoinFrames) * static_cast<std::size_t>(m_channels));
    m_ring.copyOut(cut, static_cast<std::size_t>(kSwitchJoinFrames), m_joinOld.data());

    // The source again from the cut's place, the new way.
    const bool positioned = m_decoder->seek(std::llround(sourceSeconds * m_sampleRate));
    m_tempo.setParameters(tempo, pitch);
    m_tempo.reset(m_decoder->position());
    rebuildResampler(static_cast<int>(std::lround(rate * m_tempo.resampleFactor())));
    m_pending.clear();
    m_pieces.clear();
    m_pieceIndex = 0;
    m_queued.clear();
    m_sourceDone = !positioned;
    while (!m_sourceDone && pendingFrames() < kSwitchJoinFrames + kSwitchSearchFrames) {
        produce();
    }
    const std::int64_t have = pendingFrames();
    const std::int64_t fade = std::min(kSwitchJoinFrames, have);
    const std::int64_t shift = BestJoinShift(m_joinOld.data(), m_pending.data(), m_channels, fade,
                                             std::clamp<std::int64_t>(have - fade, 0, kSwitchSearchFrames));
    dropPendingFront(shift);
    CrossFadeInto(m_pending.data(), m_joinOld.data(), m_channels, fade);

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

void Channel::takeVolumeCommand() noexcept {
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
    if (!std::isnan(start)) {
        m_vol = start;
    }
    const std::int64_t frames = msToFrames(ms);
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

void Channel::mixSpan(float* dst, const float* src, std::uint32_t frames) noexcept {
    const bool mono = m_ring.channels() == 1;
    if (m_volRemain == 0) {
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
    // A slide: the volume moves with every frame.
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float g = std::max(0.0f, m_vol);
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
    m_switchArmedEpoch = switchEpoch;
    m_switchCutAt = cut;
    m_switchResumeAt = resume;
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

void Channel::mix(float* out, int frames, std::int64_t nowNs) noexcept {
    takeVolumeCommand();
    const std::uint8_t state = m_state.load(std::memory_order_acquire);
    if (state == kStopped || state == kIdle) {
        return;
    }
    int done = 0;
    if (state == kPlaying) {
        const std::uint32_t want = m_requestedEpoch.load(std::memory_order_acquire);
        const bool ended = m_eofEpoch.load(std::memory_order_acquire) == want;
        takeSwitch(want);
        if (m_switchArmed && m_switchArmedEpoch != want) {
            m_switchArmed = false; // a seek replaced it
            m_switchMade.store(m_switchSeen, std::memory_order_release);
        }

        // Whatever was queued before the last seek is never heard.
        bool dropped = false;
        while (Marker* m = m_markers.front()) {
            if (m->epoch == want) {
                break;
            }
            m_ring.release(m->frames - m_frontOffset);
            m_frontOffset = 0;
            m_markers.pop();
            dropped = true;
        }
        if (dropped) {
            m_starved.store(true, std::memory_order_relaxed);
        }

        // After a start, a seek or an underrun, wait for a whole block rather than stutter.
        const bool waiting = m_starved.load(std::memory_order_relaxed) && !ended &&
                             m_ring.availableFrames() < static_cast<std::size_t>(frames);
        double next = 0.0;
        double perFrame = 0.0;
        while (!waiting && done < frames) {
            Marker* m = m_markers.front();
            if (m == nullptr) {
                break;
            }
            if (m->epoch != want) { // queued after our check but before the decoder saw the seek
                m_ring.release(m->frames - m_frontOffset);
                m_frontOffset = 0;
                m_markers.pop();
                continue;
            }
            std::uint32_t n =
                std::min<std::uint32_t>(m->frames - m_frontOffset, static_cast<std::uint32_t>(frames - done));
            if (m_switchArmed) {
                const std::uint64_t at = m_ring.readIndex();
                if (at >= m_switchCutAt) {
                    // The cut: what follows it was played again the new way, starting at the resume.
                    skipTo(m_switchResumeAt);
                    m_switchArmed = false;
                    m_switchMade.store(m_switchSeen, std::memory_order_release);
                    notifyDecoder(); // a change that waited for this one can go ahead
                    continue;
                }
                n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, m_switchCutAt - at));
            }
            std::uint64_t at = m_ring.readIndex();
            std::uint32_t left = n;
            float* dst = out + static_cast<std::ptrdiff_t>(done) * 2;
            while (left > 0) {
                const auto span =
                    static_cast<std::uint32_t>(std::min<std::size_t>(left, m_ring.contiguousFrom(at)));
                mixSpan(dst, m_ring.frame(at), span);
                at += span;
                dst += static_cast<std::ptrdiff_t>(span) * 2;
                left -= span;
            }
            m_ring.release(n);
            m_frontOffset += n;
            done += static_cast<int>(n);
            next = m->sourceStart + m_frontOffset * m->sourcePerFrame;
            perFrame = m->sourcePerFrame;
            if (m_frontOffset == m->frames) {
                m_markers.pop();
                m_frontOffset = 0;
            }
        }
        if (done > 0) {
            if (m_lastHeardEpoch != want) {
                m_lastHeardEpoch = want;
                m_seekLatencyUs.store((nowNs - m_seekRequestNs.load(std::memory_order_relaxed)) / 1000,
                                      std::memory_order_relaxed);
            }
            publishHeard(next, perFrame, done, nowNs);
        }
        if (done < frames) {
            if (ended && m_markers.front() == nullptr) {
                std::uint8_t expected = kPlaying;
                if (m_state.compare_exchange_strong(expected, kStopped, std::memory_order_acq_rel)) {
                    notifyDecoder(); // it tells whoever waits for the end
                }
            } else {
                m_starved.store(true, std::memory_order_relaxed);
            }
        } else {
            m_starved.store(false, std::memory_order_relaxed);
        }
        if (!ended && m_ring.availableFrames() <= kRefillFrames &&
            !m_wantsData.exchange(true, std::memory_order_acq_rel)) {
            notifyDecoder();
        }
    }
    // A slide moves with what is heard, so a fade-in is not spent while the first data is still on
    // its way; while paused it moves with the clock. The stop after a fade-out always runs on the
    // clock, so that it comes whatever the channel is doing.
    if (state == kPaused) {
        advanceVolume(frames);
    }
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
