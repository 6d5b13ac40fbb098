#pragma once

#include <cstdint>

namespace velmora::audio {

inline constexpr int kJoinMs = 20; // long enough to hide the seam, short enough not to be heard as an echo
inline constexpr int kJoinSearchMs = 25; // a whole period of the lowest voice

// Joining two takes of the same sound without a click: the new take is shifted by up to `maxShift`
// frames to where it looks most like the old one's continuation (normalised cross-correlation over
// `fade` frames), then faded in over it.
//
// The shift, in frames, at which `fresh` best continues `old`; `fresh` must hold fade + maxShift frames.
std::int64_t BestJoinShift(const float* old, const float* fresh, int channels, std::int64_t fade,
                           std::int64_t maxShift);
// fresh[i] = old[i] * (1 - w) + fresh[i] * w over `fade` frames, w rising from 0 to 1.
void CrossFadeInto(float* fresh, const float* old, int channels, std::int64_t fade);

} // namespace velmora::audio
