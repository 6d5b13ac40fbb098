/*
 * Gives the engine's nanosecond steady-clock time and decides, once per BasicBlockClock built,
 * whether the processor's time-stamp counter may carry that time forward.
 */
#include "playback/engine/blockclock.h"

#include <chrono>
#include <fstream>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace velmora::audio {

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SystemTime::counterIsTheClock() {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Extended leaf 0x80000007, EDX bit 8, reports an invariant counter; __get_cpuid returns 0
    // when the processor lacks that leaf.
    if (__get_cpuid(0x80000007u, &a, &b, &c, &d) == 0 || (d & (1u << 8)) == 0) {
        return false; // the counter's rate may change with the processor's
    }
    std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    // A file that cannot be read gives false, so every reading falls back to the steady clock.
    return static_cast<bool>(source >> name) && name == "tsc";
#else
    return false;
#endif
}

} // namespace velmora::audio
