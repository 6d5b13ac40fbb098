#include "playback/engine/tempo_stage.h"

#include "playback/engine/join.h"
#include "playback/engine/stretcher_abi.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora::audio {

namespace {

constexpr int kDrainChunk = 128;
constexpr int kMaxDrainChunks = 200;

} // namespace

StretchSettings defaultStretchSettings() {
    return StretchSettings{};
}

StretchSettings speechStretchSettings() {
    // Speech has short voiced stretches and fast transitions: a short sequence keeps syllables from
    // doubling or vanishing, a narrow seek window keeps the search cheap, and quick seek trades a
    // little of the search for a fraction of the cost. Chosen by bench/stretch --quality.
    StretchSettings s;
    s.sequenceMs = 40;
    s.seekWindowMs = 15;
    s.overlapMs = 8;
    s.quickSeek = true;
    return s;
}

void TempoStage::StretcherDeleter::operator()(soundtouch::TDStretch* s) const {
    delete static_cast<soundtouch::FIFOSamplePipe*>(s); // the library's own destructor, virtually
}

TempoStage::TempoStage(int sampleRate, int channels, const StretchSettings& settings)
    : m_rate(sampleRate), m_channels(channels), m_joinFrames(std::int64_t(sampleRate) * kJoinMs / 1000),
      m_searchFrames(std::int64_t(sampleRate) * kJoinSearchMs / 1000) {
    try {
        m_st.reset(soundtouch::TDStretch::newInstance());
        m_st->setChannels(channels);
        m_st->setParameters(sampleRate, settings.sequenceMs, settings.seekWindowMs, settings.overlapMs);
        m_st->enableQuickSeek(settings.quickSeek);
    } catch (const std::exception&) {
        // A rate SoundTouch refuses (above 192 kHz): such a file plays, only unstretched.
        m_st.reset();
    }
}

TempoStage::~TempoStage() = default;

bool TempoStage::setParameters(double tempoPercent, double pitchSemitones) {
    m_pitchFactor = std::pow(2.0, pitchSemitones / 12.0);
    const double stretch = (1.0 + tempoPercent / 100.0) / m_pitchFactor;
    const bool neutral = !m_st || std::fabs(stretch - 1.0) < 1e-9;
    if (!neutral) {
        m_stretch = stretch;
        m_st->setTempo(stretch);
    }
    if (neutral == m_bypassed) {
        return false;
    }
    if (!neutral) {
        // Into the stretcher.
        m_bypassed = false;
        clearStretcher();
        if (m_joining) {
            // Back before the plain source was heard: the stretched tail is still what follows on
            // from the output, and the stretcher starts again where that output ended.
            m_new.clear();
            m_oldFromInput = false;
            return true;
        }
        startJoin();
        m_oldFromInput = true; // the plain source from here on is what would have followed
        return false;
    }
    // Out of the stretcher.
    m_bypassed = true;
    if (m_joining) {
        // Nothing stretched has been heard yet: the plain source simply goes on where it was.
        m_joining = false;
        m_old.clear();
        m_new.clear();
        clearStretcher();
        m_stretch = 1.0;
        return true;
    }
    // What the stretcher still holds is what would have followed: the join fades from it.
    // Only as far as the input it holds reaches: past that comes the silence pushed in behind it.
    startJoin();
    const std::int64_t held = std::max<std::int64_t>(std::llround(m_expectedOut) - m_takenOut, 0);
    const std::int64_t tail = std::min(held, m_joinFrames);
    drainStretcher(m_old, tail);
    m_old.resize(std::min<std::size_t>(m_old.size(), std::size_t(tail * m_channels)));
    clearStretcher();
    m_stretch = 1.0;
    return true;
}

void TempoStage::reset(std::int64_t sourceFrame) {
    if (m_st) {
        clearStretcher();
    }
    m_joining = false;
    m_oldFromInput = false;
    m_old.clear();
    m_new.clear();
    m_next = static_cast<double>(sourceFrame);
}

void TempoStage::rejoin(std::int64_t sourceFrame) {
    m_next = static_cast<double>(sourceFrame);
}

void TempoStage::startJoin() {
    m_joining = true;
    m_oldFromInput = false;
    m_old.clear();
    m_new.clear();
}

TaggedFrames TempoStage::process(const float* in, std::int64_t frames, std::int64_t firstSourceFrame) {
    if (m_bypassed) {
        if (m_joining) {
            return joinWith(in, frames, static_cast<double>(firstSourceFrame), 1.0, false);
        }
        m_next = static_cast<double>(firstSourceFrame + frames);
        return TaggedFrames{in, frames, static_cast<double>(firstSourceFrame), 1.0};
    }
    if (m_joining && m_oldFromInput) {
        const auto want = std::size_t(m_joinFrames * m_channels);
        const auto take =
            std::min<std::size_t>(want - std::min(want, m_old.size()), std::size_t(frames * m_channels));
        m_old.insert(m_old.end(), in, in + take);
    }
    putStretcher(in, frames);
    m_out.clear();
    const std::int64_t got = takeStretched(m_out);
    if (m_joining) {
        return joinWith(m_out.data(), got, m_next, m_stretch, false);
    }
    TaggedFrames t{m_out.data(), got, m_next, m_stretch};
    m_next += static_cast<double>(got) * m_stretch;
    return t;
}

TaggedFrames TempoStage::flush() {
    if (m_bypassed) {
        if (m_joining) {
            return joinWith(nullptr, 0, m_next, 1.0, true);
        }
        return TaggedFrames{nullptr, 0, m_next, 1.0};
    }
    // As much as the input comes to when stretched: the silence pushed in behind it is not wanted.
    const std::int64_t need = std::max<std::int64_t>(std::llround(m_expectedOut) - m_takenOut, 0);
    m_out.clear();
    drainStretcher(m_out, need);
    m_out.resize(std::min<std::size_t>(m_out.size(), std::size_t(need * m_channels)));
    const auto got = static_cast<std::int64_t>(m_out.size() / std::size_t(m_channels));
    clearStretcher();
    if (m_joining) {
        return joinWith(m_out.data(), got, m_next, m_stretch, true);
    }
    TaggedFrames t{m_out.data(), got, m_next, m_stretch};
    m_next += static_cast<double>(got) * m_stretch;
    return t;
}

void TempoStage::putStretcher(const float* in, std::int64_t frames) {
    if (frames > 0) {
        m_st->putSamples(in, static_cast<unsigned>(frames));
        m_expectedOut += static_cast<double>(frames) / m_stretch;
    }
}

std::int64_t TempoStage::takeStretched(std::vector<float>& into) {
    const unsigned ready = m_st->numSamples();
    if (ready == 0) {
        return 0;
    }
    const std::size_t at = into.size();
    into.resize(at + std::size_t(ready) * std::size_t(m_channels));
    const unsigned got = m_st->receiveSamples(into.data() + at, ready);
    into.resize(at + std::size_t(got) * std::size_t(m_channels));
    m_takenOut += got;
    return got;
}

void TempoStage::drainStretcher(std::vector<float>& into, std::int64_t atLeast) {
    // The stretcher gives out what it holds only as more comes in behind it: push silence through.
    const std::vector<float> silence(std::size_t(kDrainChunk) * std::size_t(m_channels), 0.0f);
    for (int i = 0; i < kMaxDrainChunks && std::int64_t(m_st->numSamples()) < atLeast; ++i) {
        m_st->putSamples(silence.data(), kDrainChunk);
    }
    takeStretched(into);
}

void TempoStage::clearStretcher() {
    m_st->clear();
    m_expectedOut = 0.0;
    m_takenOut = 0;
}

TaggedFrames TempoStage::joinWith(const float* in, std::int64_t frames, double sourceStart, double perFrame,
                                  bool last) {
    if (m_new.empty()) {
        m_newStart = sourceStart;
        m_newPerFrame = perFrame;
    }
    if (frames > 0) {
        m_new.insert(m_new.end(), in, in + frames * m_channels);
    }
    const auto newFrames = static_cast<std::int64_t>(m_new.size() / std::size_t(m_channels));
    const auto oldFrames = static_cast<std::int64_t>(m_old.size() / std::size_t(m_channels));
    if (!last &&
        (newFrames < m_joinFrames + m_searchFrames || (m_oldFromInput && oldFrames < m_joinFrames))) {
        return TaggedFrames{nullptr, 0, m_next, perFrame};
    }
    return emitJoin(last);
}

TaggedFrames TempoStage::emitJoin(bool /*last*/) {
    const std::size_t ch = std::size_t(m_channels);
    const auto newFrames = static_cast<std::int64_t>(m_new.size() / ch);
    const auto oldFrames = static_cast<std::int64_t>(m_old.size() / ch);
    const std::int64_t fade = std::min({m_joinFrames, oldFrames, newFrames});
    const std::int64_t maxShift = std::clamp<std::int64_t>(newFrames - fade, 0, m_searchFrames);

    const std::int64_t shift = BestJoinShift(m_old.data(), m_new.data(), m_channels, fade, maxShift);
    m_out.assign(m_new.begin() + std::ptrdiff_t(std::size_t(shift) * ch), m_new.end());
    CrossFadeInto(m_out.data(), m_old.data(), m_channels, fade);
    const TaggedFrames t{m_out.data(), newFrames - shift,
                         m_newStart + static_cast<double>(shift) * m_newPerFrame, m_newPerFrame};
    m_next = t.sourceStart + static_cast<double>(t.frames) * t.sourcePerFrame;
    m_joining = false;
    m_oldFromInput = false;
    m_old.clear();
    m_new.clear();
    return t;
}

} // namespace velmora::audio
