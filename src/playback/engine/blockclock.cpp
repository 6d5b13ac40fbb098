#include "playback/engine/blockclock.h"

#include <chrono>
#include <fstream>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#define VELMORA_HAVE_TSC 1
#endif

namespace velmora::audio {

namespace {

bool counterIsTheClock() {
#ifdef VELMORA_HAVE_TSC
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000007u, &a, &b, &c, &d) == 0 || (d & (1u << 8)) == 0) {
        return false; // the counter's rate may change with the processor's
    }
    std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    return static_cast<bool>(source >> name) && name == "tsc";
#else
    return false;
#endif
}

} // namespace

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

BlockClock::BlockClock() : m_counter(counterIsTheClock()) {}

std::int64_t BlockClock::now() noexcept {
#ifdef VELMORA_HAVE_TSC
    if (m_counter) {
        const std::uint64_t ticks = __rdtsc();
        if (m_nsPerTick > 0.0 && ticks >= m_anchorTicks && ++m_sinceRead < kReadEvery) {
            // A rate measured to a few parts in a million still drifts by milliseconds over an hour:
            // after a long pause the clock is read again.
            const double sinceNs = static_cast<double>(ticks - m_anchorTicks) * m_nsPerTick;
            if (sinceNs < kLongestCarryNs) {
                return m_anchorNs + static_cast<std::int64_t>(sinceNs);
            }
        }
        const std::int64_t ns = steadyNs();
        const std::uint64_t after = __rdtsc();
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
#endif
    return steadyNs();
}

} // namespace velmora::audio
