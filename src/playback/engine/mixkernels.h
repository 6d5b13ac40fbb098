#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The output callback's inner loops over a block of interleaved stereo floats. Written with SSE where
// the compiler has it: at -O2 GCC leaves these loops scalar, and it would turn the zeroing into a call of
// memset, whose wide-register variants wake the processor's vector unit after every sleep of the thread.
namespace velmora::audio::kernels {

// dst[0..n) = 0
inline void zero(float* dst, std::size_t n) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 z = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(dst + i, z);
    }
#endif
    for (; i < n; ++i) {
        dst[i] = 0.0f;
    }
}

// dst[i] += g * src[i] for the n samples of frames with the same channels.
inline void addScaled(float* dst, const float* src, float g, std::size_t n) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 gain = _mm_set1_ps(g);
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(gain, _mm_loadu_ps(src + i))));
    }
#endif
    for (; i < n; ++i) {
        dst[i] += g * src[i];
    }
}

// Stereo dst += g * mono src, widened: both channels of frame i get src[i].
inline void addScaledWidened(float* dst, const float* src, float g, std::size_t frames) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 gain = _mm_set1_ps(g);
    for (; i + 4 <= frames; i += 4) {
        const __m128 s = _mm_mul_ps(gain, _mm_loadu_ps(src + i));
        float* d = dst + 2 * i;
        _mm_storeu_ps(d, _mm_add_ps(_mm_loadu_ps(d), _mm_unpacklo_ps(s, s)));
        _mm_storeu_ps(d + 4, _mm_add_ps(_mm_loadu_ps(d + 4), _mm_unpackhi_ps(s, s)));
    }
#endif
    for (; i < frames; ++i) {
        const float v = g * src[i];
        dst[2 * i] += v;
        dst[2 * i + 1] += v;
    }
}

// Each sample into [-1, 1]; a NaN becomes -1 rather than reaching the device.
inline void clampUnit(float* dst, std::size_t n) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 lo = _mm_set1_ps(-1.0f);
    const __m128 hi = _mm_set1_ps(1.0f);
    for (; i + 4 <= n; i += 4) {
        // maxps gives its second operand when the first is NaN.
        _mm_storeu_ps(dst + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(dst + i), lo), hi));
    }
#endif
    for (; i < n; ++i) {
        const float v = dst[i];
        dst[i] = v > -1.0f ? (v < 1.0f ? v : 1.0f) : -1.0f;
    }
}

} // namespace velmora::audio::kernels
