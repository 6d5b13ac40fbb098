#pragma once

#include <cstdint>
#include <utility>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace velmora::audio {

// std::chrono::steady_clock's time in nanoseconds, the scale every engine time is kept on.
std::int64_t steadyNs();

// The system's sources of time: its steady clock, and the processor's time-stamp counter.
struct SystemTime {
    // True where the counter runs at one rate whatever the processor does and the kernel keeps its clock
    // by it.
    static bool counterIsTheClock();
    static std::int64_t clockNs() noexcept { return steadyNs(); }
    static std::uint64_t counter() noexcept {
#if defined(__x86_64__)
        return __rdtsc();
#else
        return 0;
#endif
    }
};

// The time at which the output thread hands a block to the device, read once per block. The system's
// clock is cheap on a busy thread, but on one that has just woken its data page is cold and a reading
// costs microseconds, on a thread that wakes 43 times a second. Where the processor's time-stamp counter
// is what the system's clock itself counts (invariant, and chosen by the kernel as its clock source), the
// time is carried forward from the counter and the system's clock is read only every kReadEvery blocks,
// which also measures the counter's rate. Anywhere else every call reads the system's clock.
//
// Time gives clockNs(), counter() and counterIsTheClock(), as SystemTime does.
template <class Time> class BasicBlockClock {
public:
    explicit BasicBlockClock(Time time = Time())
        : m_time(std::move(time)), m_counter(m_time.counterIsTheClock()) {}
    // False where every reading is the system's clock.
    bool carriesForward() const { return m_counter; }

    // Nanoseconds on the system clock's scale. One thread only.
    std::int64_t now() noexcept {
        if (!m_counter) {
            return m_time.clockNs();
        }
        const std::uint64_t ticks = m_time.counter();
        if (m_nsPerTick > 0.0 && ticks >= m_anchorTicks && ++m_sinceRead < kReadEvery) {
            // A rate measured to a few parts in a million still drifts by milliseconds over an hour:
            // after a long pause the clock is read again.
            const double sinceNs = static_cast<double>(ticks - m_anchorTicks) * m_nsPerTick;
            if (sinceNs < kLongestCarryNs) {
                return m_anchorNs + static_cast<std::int64_t>(sinceNs);
            }
        }
        const std::int64_t ns = m_time.clockNs();
        const std::uint64_t after = m_time.counter();
        m_sinceRead = 0;
        if (after < ticks || after - ticks > kTightestPairTicks) {
            return ns; // the thread was held up between the two: the pair measures nothing
        }
        const std::uint64_t at = ticks + (after - ticks) / 2;
        if (m_anchorTicks == 0 || at < m_anchorTicks) {
            m_anchorNs = ns;
            m_anchorTicks = at;
        } else if (ns - m_anchorNs >= kShortestSpanNs) {
            // Only a span that dwarfs the pairs' own width measures the rate.
            m_nsPerTick = static_cast<double>(ns - m_anchorNs) / static_cast<double>(at - m_anchorTicks);
            m_anchorNs = ns;
            m_anchorTicks = at;
        }
        return ns;
    }

    static constexpr int kReadEvery = 32; // about 0.75 s of 23 ms blocks
    static constexpr double kLongestCarryNs = 2e9;
    static constexpr std::int64_t kShortestSpanNs = 100'000'000;
    static constexpr std::uint64_t kTightestPairTicks = 50'000; // 10 to 50 us at today's rates

private:
    Time m_time;
    bool m_counter = false;
    std::int64_t m_anchorNs = 0;
    std::uint64_t m_anchorTicks = 0;
    double m_nsPerTick = 0.0; // 0 until two readings have measured it
    int m_sinceRead = 0;
};

using BlockClock = BasicBlockClock<SystemTime>;

} // namespace velmora::audio
