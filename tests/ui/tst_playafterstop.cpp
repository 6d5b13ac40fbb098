// Play pressed right after Stop, Next or Previous, while the fade-out of the command ends: the command's
// action is carried out once, and the window never shows "playing" over silence.

#include "audiocapture.h"
#include "windowfixture.h"

#include "playback/uplayback.h"

#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr double kToneAmplitude = 0.5;

} // namespace

class TestPlayAfterStop : public QObject {
    Q_OBJECT

    WindowFixture w;
    OutputCapture m_output;

private slots:
    void init() {
        w.SetUp();
        m_output.Install(w.home());
    }
    void cleanup() { w.TearDown(); }

    void playRightAfterACommand_data();
    void playRightAfterACommand();
};

void TestPlayAfterStop::playRightAfterACommand_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("endsOn"); // the place of the current file once the command has run
    for (const int delay : {20, 100, 150, 200, 250}) {
        QTest::addRow("stop, play after %d ms", delay) << QStringLiteral("actStop") << delay << 1;
        QTest::addRow("next, play after %d ms", delay) << QStringLiteral("actNext") << delay << 2;
        QTest::addRow("previous, play after %d ms", delay) << QStringLiteral("actPrevious") << delay << 0;
    }
}

void TestPlayAfterStop::playRightAfterACommand() {
    QFETCH(QString, command);
    QFETCH(int, delayMs);
    QFETCH(int, endsOn);

    const QString tone = MakeToneWav(w.home(), 20, kToneAmplitude);
    const std::int32_t id = w.AddBook(
        {.name = QStringLiteral("Tones"), .files = {tone, tone, tone}, .currentFile = 1, .posMs = 2000});
    w.SetLastAbook(id);
    QVERIFY(w.Start());
    QVERIFY(w.PlayAndWait());
    QTest::qWait(300);

    w.action(command)->trigger();
    QTest::qWait(delayMs);
    w.action(QStringLiteral("actPlayPause"))->trigger();

    // The command's action runs once, at the stop of the faded channel, whatever Play did meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!w.state().Pending.AnyRaised() && PlaybackState != psStarting, 5000);
    QTest::qWait(300);
    QVERIFY(!w.state().Pending.AnyRaised());
    QCOMPARE(w.state().Player.CurFileID, w.FileIDs(id).at(endsOn));
    if (PlaybackState == psPlaying) {
        // "Playing" is heard: the output goes on, at the book's volume.
        QVERIFY(CheckPlaying(w.state().Player.Channel));
        const qint64 before = m_output.Frames();
        const float peak = m_output.RecentPeak();
        QVERIFY2(m_output.Frames() > before, "the output stood still while the window showed playing");
        QVERIFY2(peak > kToneAmplitude * 0.8, qPrintable(QString::number(peak)));
    }
}

QTEST_MAIN(TestPlayAfterStop)
#include "tst_playafterstop.moc"
