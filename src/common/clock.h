#pragma once

#include <QDateTime>
#include <cstdint>

// The one place where the program reads the time. Everything that needs the local date-time or the
// millisecond tick count asks here, so that a test can hold the clock still or move it at will.
namespace velmora {

// The local date-time.
QDateTime Now();

// Milliseconds from a monotonic clock, cut to 32 bits: it wraps to 0 after 2^32 - 1, about every
// 49.7 days, so every difference must go through TicksBetween.
std::uint32_t GetTickCount();

// Milliseconds from `earlier` to `later`, both tick counts, taken modulo 2^32: still the true
// difference when the counter wrapped once in between (4294967000 -> 200 gives 496).
constexpr std::int64_t TicksBetween(std::uint32_t earlier, std::uint32_t later) {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(later - earlier));
}

// A clock a test sets by hand. While one exists, Now() and GetTickCount() answer from it; destroying
// it gives the clock back to whatever answered before (the real one, or an outer TestClock).
// Create and use it on the user-interface thread only.
class TestClock {
public:
    // Starts at the real current values, so that code under test sees plausible times.
    TestClock();
    TestClock(const QDateTime& now, std::uint32_t tickCount);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void SetNow(const QDateTime& now) { m_now = now; }
    void SetTickCount(std::uint32_t tickCount) { m_tickCount = tickCount; }
    // Moves both readings forward by ms (the tick count wraps as the real one does).
    void Advance(std::int64_t ms);

    QDateTime now() const { return m_now; }
    std::uint32_t tickCount() const { return m_tickCount; }

private:
    QDateTime m_now;
    std::uint32_t m_tickCount = 0;
    TestClock* m_previous = nullptr;
};

} // namespace velmora
