// The output thread's clock against a clock of the test's own: what it carries forward between readings
// of the system's clock stays on that clock's scale, across the first readings, steady blocks, a long
// pause, a reading held up and a counter that starts again; and it reads the system's clock only as
// seldom as it says.
#include "playback/engine/blockclock.h"

#include <QtTest>

#include <cmath>

// The clock reads the time it should, or the test fails saying what it read.
#define VERIFY_READS(clock, what)                                                                            \
    do {                                                                                                     \
        const QString problem = wrongReading(clock, what);                                                   \
        QVERIFY2(problem.isEmpty(), qPrintable(problem));                                                    \
    } while (false)

using namespace velmora::audio;

namespace {

// The time the test sets, read as the system's clock and as a counter that runs ticksPerNs to the
// nanosecond from tickBase.
struct TestTime {
    struct State {
        bool counterIsTheClock = true;
        std::int64_t ns = 5'000'000'000;
        double ticksPerNs = 3.0;
        std::uint64_t tickBase = 1'000'000'000;
        // How long the thread is held up between reading the counter and reading the clock.
        std::int64_t heldUpNs = 0;
        int clockReads = 0;
    };
    State* state = nullptr;

    bool counterIsTheClock() const { return state->counterIsTheClock; }
    std::int64_t clockNs() noexcept {
        ++state->clockReads;
        state->ns += state->heldUpNs;
        return state->ns;
    }
    std::uint64_t counter() noexcept {
        return state->tickBase +
               static_cast<std::uint64_t>(std::llround(static_cast<double>(state->ns) * state->ticksPerNs));
    }
};

using TestClock = BasicBlockClock<TestTime>;

constexpr std::int64_t kBlockNs = 23'219'955; // 1,024 frames at 44.1 kHz
// What rounding the counter to whole ticks leaves in a rate measured over a tenth of a second, carried
// for two seconds; a reading off by more was carried from a wrong anchor or rate.
constexpr std::int64_t kToleranceNs = 100;

} // namespace

class TestBlockClock : public QObject {
    Q_OBJECT

    TestTime::State m_time;

    // What is wrong with the clock's next reading: empty when it is the time, give or take rounding.
    QString wrongReading(TestClock& clock, const char* what) {
        const std::int64_t reading = clock.now();
        const std::int64_t expected = m_time.ns;
        if (std::llabs(reading - expected) <= kToleranceNs) {
            return {};
        }
        return QStringLiteral("%1: read %2 ns, the time is %3 ns")
            .arg(QLatin1String(what))
            .arg(reading)
            .arg(expected);
    }

    // Steady blocks until the clock has measured the counter's rate, counted in blocks; what was wrong
    // with a reading on the way, if anything.
    QString measureTheRate(TestClock& clock, int* blocks = nullptr) {
        int count = 0;
        for (std::int64_t start = m_time.ns; m_time.ns - start < TestClock::kShortestSpanNs + kBlockNs;
             m_time.ns += kBlockNs) {
            const QString wrong = wrongReading(clock, "before the rate is known");
            if (!wrong.isEmpty()) {
                return wrong;
            }
            ++count;
        }
        if (blocks != nullptr) {
            *blocks = count;
        }
        return {};
    }

private slots:
    void init() { m_time = TestTime::State(); }

    // Where the counter is not the clock, every reading is the clock's.
    void withoutTheCounterEveryReadingIsTheClock() {
        m_time.counterIsTheClock = false;
        TestClock clock(TestTime{&m_time});
        QVERIFY(!clock.carriesForward());
        for (int i = 0; i < 100; ++i) {
            VERIFY_READS(clock, "block");
            m_time.ns += kBlockNs;
        }
        QCOMPARE(m_time.clockReads, 100);
    }

    // Readings too close together to measure a rate by are all the clock's.
    void readingsCloseTogetherReadTheClock() {
        TestClock clock(TestTime{&m_time});
        QVERIFY(clock.carriesForward());
        for (int i = 0; i < 100; ++i) {
            VERIFY_READS(clock, "back to back");
            m_time.ns += 1000;
        }
        QCOMPARE(m_time.clockReads, 100);
    }

    // Once the rate is measured, blocks carry the time forward and the clock is read once every
    // kReadEvery blocks, whatever the counter's rate.
    void carriesForwardBetweenReadings_data() {
        QTest::addColumn<double>("ticksPerNs");
        QTest::newRow("3 GHz") << 3.0;
        QTest::newRow("2.1 GHz, not a whole number of ticks") << 2.1;
        QTest::newRow("slower than the nanosecond") << 0.9;
    }
    void carriesForwardBetweenReadings() {
        QFETCH(double, ticksPerNs);
        m_time.ticksPerNs = ticksPerNs;
        TestClock clock(TestTime{&m_time});
        int measuring = 0;
        const QString wrong = measureTheRate(clock, &measuring);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(m_time.clockReads, measuring);
        const int blocks = 10 * TestClock::kReadEvery;
        for (int i = 0; i < blocks; ++i) {
            VERIFY_READS(clock, "steady block");
            m_time.ns += kBlockNs;
        }
        QCOMPARE(m_time.clockReads - measuring, blocks / TestClock::kReadEvery);
    }

    // A pause longer than the clock carries forward reads the clock again; a shorter one does not.
    void readsAgainAfterALongPause_data() {
        QTest::addColumn<std::int64_t>("pauseNs");
        QTest::addColumn<bool>("read");
        const auto longest = static_cast<std::int64_t>(TestClock::kLongestCarryNs);
        QTest::newRow("half a second") << std::int64_t(500'000'000) << false;
        QTest::newRow("just short of the longest carry") << longest - 2 * kBlockNs << false;
        QTest::newRow("longer than the longest carry") << longest + 1'000'000 << true;
        QTest::newRow("an hour") << std::int64_t(3600) * 1'000'000'000 << true;
    }
    void readsAgainAfterALongPause() {
        QFETCH(std::int64_t, pauseNs);
        QFETCH(bool, read);
        TestClock clock(TestTime{&m_time});
        const QString wrong = measureTheRate(clock);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        VERIFY_READS(clock, "the first block carried forward");
        const int reads = m_time.clockReads;
        m_time.ns += pauseNs;
        VERIFY_READS(clock, "after the pause");
        QCOMPARE(m_time.clockReads - reads, read ? 1 : 0);
        for (int i = 0; i < 2 * TestClock::kReadEvery; ++i) {
            m_time.ns += kBlockNs;
            VERIFY_READS(clock, "block after the pause");
        }
    }

    // A reading held up between the counter and the clock gives the clock's time but is neither an
    // anchor nor a measure of the rate: the blocks after it stay on the clock's time.
    void aHeldUpReadingMeasuresNothing_data() {
        QTest::addColumn<int>("heldUpRead"); // which reading of the clock is held up
        QTest::addColumn<std::int64_t>("heldUpNs");
        QTest::newRow("the first, by a millisecond") << 1 << std::int64_t(1'000'000);
        QTest::newRow("the one that would measure the rate") << 6 << std::int64_t(1'000'000);
        QTest::newRow("a later one, by 100 us") << 12 << std::int64_t(100'000);
    }
    void aHeldUpReadingMeasuresNothing() {
        QFETCH(int, heldUpRead);
        QFETCH(std::int64_t, heldUpNs);
        TestClock clock(TestTime{&m_time});
        for (int i = 0; i < 20 * TestClock::kReadEvery; ++i) {
            const bool heldUp = m_time.clockReads + 1 == heldUpRead;
            if (heldUp) {
                m_time.heldUpNs = heldUpNs;
            }
            const int reads = m_time.clockReads;
            VERIFY_READS(clock, "block");
            if (m_time.clockReads != reads) {
                m_time.heldUpNs = 0;
            }
            m_time.ns += kBlockNs;
        }
        QVERIFY(m_time.clockReads >= heldUpRead);
    }

    // A counter that goes back (started again, or read on another processor) is never carried from:
    // the clock is read, and the time goes on from there on the rate measured before.
    void aCounterThatGoesBackStartsAgain() {
        TestClock clock(TestTime{&m_time});
        const QString wrong = measureTheRate(clock);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        VERIFY_READS(clock, "carried forward");
        m_time.tickBase = 0;
        const int reads = m_time.clockReads;
        m_time.ns += kBlockNs;
        VERIFY_READS(clock, "after the counter went back");
        QCOMPARE(m_time.clockReads - reads, 1);
        for (int i = 0; i < 4 * TestClock::kReadEvery; ++i) {
            m_time.ns += kBlockNs;
            VERIFY_READS(clock, "block after the counter went back");
        }
        QCOMPARE(m_time.clockReads - reads, 1 + 4);
    }

    // On the system's own time the first reading is the system clock's.
    void systemTimeStartsOnTheSystemClock() {
        BlockClock clock;
        qInfo() << "carried forward from the time-stamp counter:" << clock.carriesForward();
        const std::int64_t before = steadyNs();
        const std::int64_t now = clock.now();
        const std::int64_t after = steadyNs();
        QVERIFY(before <= now);
        QVERIFY(now <= after);
    }
};

QTEST_GUILESS_MAIN(TestBlockClock)
#include "tst_blockclock.moc"
