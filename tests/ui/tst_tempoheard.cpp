// What the sound output plays with the tempo, pitch and playback-rate slider moved: the tone's
// frequency and how fast the file runs per second of output, set while playing or before the start.

#include "audiocapture.h"
#include "windowfixture.h"

#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/transport/tempocontrol.h"

#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace velmora;
using namespace velmora::test;

class TestTempoHeard : public QObject {
    Q_OBJECT

    WindowFixture w;
    OutputCapture m_output;

    bool StartBook(double tempo, double pitch, double rate) {
        const std::int32_t book = w.AddBook({.name = QStringLiteral("Tempo"),
                                             .files = {MakeToneWav(w.home(), 20, 0.5)},
                                             .tempo = tempo,
                                             .pitch = pitch,
                                             .rate = rate,
                                             .currentFile = 0});
        w.SetLastAbook(book);
        return w.Start();
    }

    SkinSlider& slider() const { return *w.panel().ssPlaybackTempoAndPitch; }
    int Shown() const { return w.panel().sudTempoAndPitchControls->Tag(); }

    // Shows quantity tag (0 tempo, 1 pitch, 2 rate) by clicking the up button.
    void ShowQuantity(int tag) {
        while (Shown() != tag) {
            QTest::mouseClick(w.panel().sudTempoAndPitchControls->upButton(), Qt::LeftButton);
        }
    }

private slots:
    void init() {
        w.SetUp();
        m_output.Install(w.home());
    }
    void cleanup() { w.TearDown(); }

    void appliedToTheStream_data();
    void appliedToTheStream();
};

void TestTempoHeard::appliedToTheStream_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("whilePlaying"); // false: set while stopped, used by the next start
    QTest::addColumn<double>("frequency");  // of the 440 Hz tone at the output
    QTest::addColumn<double>("speed");      // seconds of the file per second of output

    QTest::newRow("rate 1.5 while playing") << 2 << 125 << true << 660.0 << 1.5;
    QTest::newRow("rate 1.5 set while stopped") << 2 << 125 << false << 660.0 << 1.5;
    QTest::newRow("pitch +2 semitones while playing")
        << 1 << 120 << true << 440.0 * std::pow(2.0, 2.0 / 12.0) << 1.0;
    QTest::newRow("tempo 2.0 while playing") << 0 << 200 << true << 440.0 << 2.0;
    QTest::newRow("tempo 1.25X brake set while stopped") << 0 << 75 << false << 440.0 << 0.8;
}

void TestTempoHeard::appliedToTheStream() {
    QFETCH(int, tag);
    QFETCH(int, position);
    QFETCH(bool, whilePlaying);
    QFETCH(double, frequency);
    QFETCH(double, speed);

    QVERIFY(StartBook(1.0, 0.0, 1.0));
    QCOMPARE(w.state().Player.OrigFreq, 44100u);
    ShowQuantity(tag);
    if (whilePlaying) {
        QVERIFY(w.PlayAndWait());
        slider().SetValue(position);
    } else {
        slider().SetValue(position);
        QVERIFY(w.PlayAndWait());
    }

    // What was queued before the change is heard first: wait until the output has come round to it.
    double heard = 0.0;
    const bool reached = WindowFixture::WaitFor(
        [&] {
            heard = m_output.RecentFrequency();
            return std::fabs(heard - frequency) < frequency * 0.015;
        },
        30000);
    QVERIFY2(reached, qPrintable(QStringLiteral("the output plays %1 Hz").arg(heard)));

    // The file's position against the output's length, a second at a time, until what was queued
    // before the change has been heard.
    double measured = 0.0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 frames0 = m_output.Frames();
        const std::int64_t pos0 = GetPositionMs(w.state().Player.Channel);
        // A second of output, however long the machine takes to play it.
        QVERIFY(WindowFixture::WaitFor([&] { return m_output.Frames() - frames0 >= OutputCapture::Rate; },
                                       30000));
        const double outputSeconds = static_cast<double>(m_output.Frames() - frames0) / OutputCapture::Rate;
        measured =
            static_cast<double>(GetPositionMs(w.state().Player.Channel) - pos0) / 1000.0 / outputSeconds;
        if (std::fabs(measured - speed) < speed * 0.08) {
            break;
        }
    }
    QVERIFY2(std::fabs(measured - speed) < speed * 0.08,
             qPrintable(QStringLiteral("the file runs at %1 s per second of output").arg(measured)));
}

QTEST_MAIN(TestTempoHeard)
#include "tst_tempoheard.moc"
