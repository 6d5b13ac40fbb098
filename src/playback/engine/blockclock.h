#pragma once

#include <cstdint>

namespace velmora::audio {

// std::chrono::steady_clock's time in nanoseconds, the scale every engine time is kept on.
std::int64_t steadyNs();

// The time at which the output thread hands a block to the device, read once per block. The system's
// clock is cheap on a busy thread, but on one that has just woken its data page is cold and a reading
// costs microseconds, on a thread that wakes 43 times a second. Where the processor's time-stamp counter
// is what the system's clock itself counts (invariant, and chosen by the kernel as its clock source), the
// time is carried forward from the counter and the system's clock is read only every kReadEvery blocks,
// which also measures the counter's rate. Anywhere else every call reads the system's clock.
class BlockClock {
public:
    BlockClock();
    // False where every reading is the system's clock.
    bool carriesForward() const { return m_counter; }
    // Nanoseconds on std::chrono::steady_clock's scale. One thread only.
    std::int64_t now() noexcept;

    static constexpr int kReadEvery = 32; // about 0.75 s of 23 ms blocks
    static constexpr double kLongestCarryNs = 2e9;
    static constexpr std::int64_t kShortestSpanNs = 100'000'000;
    static constexpr std::uint64_t kTightestPairTicks = 50'000; // 10 to 50 us at today's rates

private:
    bool m_counter = false;
    std::int64_t m_anchorNs = 0;
    std::uint64_t m_anchorTicks = 0;
    double m_nsPerTick = 0.0; // 0 until two readings have measured it
    int m_sinceRead = 0;
};

} // namespace velmora::audio
