#include "common/clock.h"

#include <atomic>
#include <chrono>

namespace velmora {

namespace {

// The installed test clock, if any. Atomic only so that a stray read from another thread is defined;
// test clocks themselves are installed and moved on the user-interface thread.
std::atomic<TestClock*> g_testClock{nullptr};

std::uint32_t RealTickCount() {
    // steady_clock is CLOCK_MONOTONIC here: it counts from boot and never jumps with the wall clock.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

} // namespace

QDateTime Now() {
    if (const TestClock* clock = g_testClock.load())
        return clock->now();
    return QDateTime::currentDateTime();
}

std::uint32_t GetTickCount() {
    if (const TestClock* clock = g_testClock.load())
        return clock->tickCount();
    return RealTickCount();
}

TestClock::TestClock() : TestClock(QDateTime::currentDateTime(), RealTickCount()) {}

TestClock::TestClock(const QDateTime& now, std::uint32_t tickCount)
    : m_now(now), m_tickCount(tickCount), m_previous(g_testClock.exchange(this)) {}

TestClock::~TestClock() {
    g_testClock.store(m_previous);
}

void TestClock::Advance(std::int64_t ms) {
    m_now = m_now.addMSecs(ms);
    m_tickCount = static_cast<std::uint32_t>(m_tickCount + static_cast<std::uint64_t>(ms));
}

} // namespace velmora
