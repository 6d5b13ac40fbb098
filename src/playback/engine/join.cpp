#include "playback/engine/join.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velmora::audio {

namespace {

// How much `fresh`, shifted by `shift` frames, looks like `old` over `fade` frames: their correlation,
// normalised by the shifted run's energy, taking every `stride`-th frame.
double JoinScore(const float* old, const float* fresh, std::size_t channels, std::int64_t fade,
                 std::int64_t shift, std::int64_t stride) {
    const float* b = fresh + static_cast<std::size_t>(shift) * channels;
    double dot = 0.0;
    double energy = 1e-12;
    for (std::int64_t i = 0; i < fade; i += stride) {
        const std::size_t at = static_cast<std::size_t>(i) * channels;
        for (std::size_t c = 0; c < channels; ++c) {
            dot += double(old[at + c]) * double(b[at + c]);
            energy += double(b[at + c]) * double(b[at + c]);
        }
    }
    return dot / std::sqrt(energy);
}

} // namespace

std::int64_t BestJoinShift(const float* old, const float* fresh, int channels, std::int64_t fade,
                           std::int64_t maxShift) {
    if (fade <= 0) {
        return 0;
    }
    const auto ch = static_cast<std::size_t>(channels);
    // Coarse first, every 4th shift over every 2nd frame, then every shift around the best of those:
    // a join is made while the listener waits for it, and this costs a tenth of trying every shift in
    // full. Voices and music have little above 5 kHz, so a place 4 frames apart finds the same peak.
    constexpr std::int64_t kCoarse = 4;
    std::int64_t shift = 0;
    double best = -1e300;
    for (std::int64_t d = 0; d <= maxShift; d += kCoarse) {
        const double score = JoinScore(old, fresh, ch, fade, d, 2);
        if (score > best) {
            best = score;
            shift = d;
        }
    }
    const std::int64_t from = std::max<std::int64_t>(0, shift - (kCoarse - 1));
    const std::int64_t to = std::min(maxShift, shift + (kCoarse - 1));
    best = -1e300;
    for (std::int64_t d = from; d <= to; ++d) {
        const double score = JoinScore(old, fresh, ch, fade, d, 1);
        if (score > best) {
            best = score;
            shift = d;
        }
    }
    return shift;
}

void CrossFadeInto(float* fresh, const float* old, int channels, std::int64_t fade) {
    const auto ch = static_cast<std::size_t>(channels);
    for (std::int64_t i = 0; i < fade; ++i) {
        const float w = (static_cast<float>(i) + 0.5f) / static_cast<float>(fade);
        for (std::size_t c = 0; c < ch; ++c) {
            float& s = fresh[static_cast<std::size_t>(i) * ch + c];
            s = old[static_cast<std::size_t>(i) * ch + c] * (1.0f - w) + s * w;
        }
    }
}

} // namespace velmora::audio
