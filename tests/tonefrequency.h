#pragma once

// Reading back the tone of a test file from samples that reached the output.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmora::test {

// The frequency of the tone in frames [from, to) of one channel played at rate, from its rising zero
// crossings (interpolated between samples); 0 when there are fewer than two.
inline double toneFrequency(const std::vector<float>& s, std::ptrdiff_t from, std::ptrdiff_t to,
                            double rate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    const auto end = std::min<std::ptrdiff_t>(to, static_cast<std::ptrdiff_t>(s.size()));
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(1, from); i < end; ++i) {
        const float a = s[static_cast<std::size_t>(i - 1)];
        const float b = s[static_cast<std::size_t>(i)];
        if (a < 0.0f && b >= 0.0f) {
            const double at =
                static_cast<double>(i - 1) + static_cast<double>(-a) / static_cast<double>(b - a);
            if (first < 0.0) {
                first = at;
            }
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

} // namespace velmora::test
