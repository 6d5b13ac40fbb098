#include "playback/engine/tempo_stage.h"

#include <soundtouch/SoundTouch.h>

#include <cmath>

namespace velmora::audio {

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

TempoStage::TempoStage(int sampleRate, int channels, const StretchSettings& settings)
    : m_channels(channels), m_st(std::make_unique<soundtouch::SoundTouch>()) {
    m_st->setSampleRate(static_cast<unsigned>(sampleRate));
    m_st->setChannels(static_cast<unsigned>(channels));
    if (settings.sequenceMs > 0) {
        m_st->setSetting(SETTING_SEQUENCE_MS, settings.sequenceMs);
    }
    if (settings.seekWindowMs > 0) {
        m_st->setSetting(SETTING_SEEKWINDOW_MS, settings.seekWindowMs);
    }
    m_st->setSetting(SETTING_OVERLAP_MS, settings.overlapMs);
    m_st->setSetting(SETTING_USE_QUICKSEEK, settings.quickSeek ? 1 : 0);
    // SoundTouch passes everything through its rate transposer even at rate 1, where the
    // anti-alias filter only costs time (half of all the stretching work).
    m_st->setSetting(SETTING_USE_AA_FILTER, 0);
}

TempoStage::~TempoStage() = default;

bool TempoStage::setParameters(double tempoPercent, double pitchSemitones) {
    m_pitchFactor = std::pow(2.0, pitchSemitones / 12.0);
    m_stretch = (1.0 + tempoPercent / 100.0) / m_pitchFactor;
    const bool neutral = std::fabs(m_stretch - 1.0) < 1e-9;
    m_st->setTempo(m_stretch);
    if (neutral == m_bypassed) {
        return false;
    }
    m_bypassed = neutral;
    if (!neutral) {
        // Coming out of bypass nothing is held: SoundTouch starts afresh where the bypass ended.
        m_st->clear();
        return false;
    }
    m_stretch = 1.0;
    return true;
}

void TempoStage::reset(std::int64_t sourceFrame) {
    m_st->clear();
    m_next = static_cast<double>(sourceFrame);
}

TaggedFrames TempoStage::process(const float* in, std::int64_t frames, std::int64_t firstSourceFrame) {
    if (m_bypassed) {
        m_next = static_cast<double>(firstSourceFrame + frames);
        return TaggedFrames{in, frames, static_cast<double>(firstSourceFrame), 1.0};
    }
    if (frames > 0) {
        m_st->putSamples(in, static_cast<unsigned>(frames));
    }
    return collect();
}

TaggedFrames TempoStage::flush() {
    if (m_bypassed) {
        return TaggedFrames{nullptr, 0, m_next, 1.0};
    }
    m_st->flush();
    return collect();
}

TaggedFrames TempoStage::collect() {
    // SoundTouch's output advances through the source by its tempo per frame, iteration by
    // iteration, so the running sum is the source position of what comes out (give or take the
    // seek window), without estimating what it holds back.
    const unsigned ready = m_st->numSamples();
    if (m_out.size() < static_cast<std::size_t>(ready) * static_cast<std::size_t>(m_channels)) {
        m_out.resize(static_cast<std::size_t>(ready) * static_cast<std::size_t>(m_channels));
    }
    const unsigned got = ready > 0 ? m_st->receiveSamples(m_out.data(), ready) : 0;
    TaggedFrames t{m_out.data(), static_cast<std::int64_t>(got), m_next, m_stretch};
    m_next += static_cast<double>(got) * m_stretch;
    return t;
}

} // namespace velmora::audio
