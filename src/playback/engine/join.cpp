#include "playback/engine/join.h"

#include <cmath>
#include <cstddef>

namespace velmora::audio {

std::int64_t BestJoinShift(const float* old, const float* fresh, int channels, std::int64_t fade,
                           std::int64_t maxShift) {
    if (fade <= 0) {
        return 0;
    }
    const auto ch = static_cast<std::size_t>(channels);
    const std::size_t n = static_cast<std::size_t>(fade) * ch;
    std::int64_t shift = 0;
    double best = -1e300;
    for (std::int64_t d = 0; d <= maxShift; ++d) {
        const float* b = fresh + static_cast<std::size_t>(d) * ch;
        double dot = 0.0;
        double energy = 1e-12;
        for (std::size_t i = 0; i < n; ++i) {
            dot += double(old[i]) * double(b[i]);
            energy += double(b[i]) * double(b[i]);
        }
        const double score = dot / std::sqrt(energy);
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
