// The output thread's clock: whatever it carries forward between readings of the system's clock must
// stay on the system clock's scale, across the first readings, steady blocks and a long pause.
#include "playback/engine/blockclock.h"

#include <QtTest>

#include <chrono>
#include <thread>

using namespace velmora::audio;

namespace {

// Every reading falls between the system clock's readings just before and just after it, give or take
// what a rate measured over the blocks so far can drift.
void checkReadings(BlockClock& clock, int count, std::chrono::microseconds between) {
    constexpr std::int64_t kToleranceNs = 200'000;
    for (int i = 0; i < count; ++i) {
        const std::int64_t before = steadyNs();
        const std::int64_t now = clock.now();
        const std::int64_t after = steadyNs();
        QVERIFY2(
            now >= before - kToleranceNs && now <= after + kToleranceNs,
            qPrintable(
                QStringLiteral("reading %1: %2 ns outside [%3, %4]").arg(i).arg(now).arg(before).arg(after)));
        std::this_thread::sleep_for(between);
    }
}

} // namespace

class TestBlockClock : public QObject {
    Q_OBJECT
private slots:
    void followsTheSystemClock() {
        BlockClock clock;
        qInfo() << "carried forward from the time-stamp counter:" << clock.carriesForward();
        // Back-to-back calls first: too close together to measure a rate by.
        checkReadings(clock, 50, std::chrono::microseconds(0));
        // Blocks a few milliseconds apart, over several readings of the system's clock.
        checkReadings(clock, 4 * BlockClock::kReadEvery, std::chrono::microseconds(3000));
    }

    void readsAgainAfterALongPause() {
        BlockClock clock;
        checkReadings(clock, 2 * BlockClock::kReadEvery, std::chrono::microseconds(15000));
        // A pause longer than the clock carries forward, then blocks again.
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(static_cast<std::int64_t>(BlockClock::kLongestCarryNs)) +
            std::chrono::milliseconds(100));
        checkReadings(clock, 10, std::chrono::microseconds(2000));
    }
};

QTEST_GUILESS_MAIN(TestBlockClock)
#include "tst_blockclock.moc"
