// The one slider for tempo, pitch and playback rate: the mappings both ways, the labels, switching the
// quantity, Speed Up and Slow Down and what the book's row holds (what the sound output plays is in
// tst_tempoheard).

#include "audiocapture.h"
#include "windowfixture.h"

#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/transport/tempocontrol.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace velmora;
using namespace velmora::test;

// Each test starts the window with a book of one tone file and the tempo, pitch and rate it is
// given. It then moves the single slider by hand or by program, or runs a menu command. It checks
// the slider position, the label, the player state in memory and the book's database row.
class TestTempo : public QObject {
    Q_OBJECT

    WindowFixture w;
    // Installed on the fixture's home directory in init, before each test starts the window.
    OutputCapture m_output;
    // Id of the book added by the last StartBook; Stored and PlantStored address the row with it,
    // so they need StartBook to have run first.
    std::int32_t m_book = 0;

    // Adds a book with one generated tone file and the given quantities, and makes it the last
    // book so that Start opens it; returns whether the window started.
    bool StartBook(double tempo, double pitch, double rate) {
        m_book = w.AddBook({.name = QStringLiteral("Tempo"),
                            .files = {MakeToneWav(w.home(), 20, 0.5)},
                            .tempo = tempo,
                            .pitch = pitch,
                            .rate = rate,
                            .currentFile = 0});
        w.SetLastAbook(m_book);
        return w.Start();
    }

    SkinSlider& slider() const { return *w.panel().ssPlaybackTempoAndPitch; }
    QString Label() const { return w.panel().sslPlaybackTempoAndPitch->text(); }
    // Tag of the up/down control: 0 tempo, 1 pitch, 2 rate, which is also the quantity the slider
    // currently shows.
    int Shown() const { return w.panel().sudTempoAndPitchControls->Tag(); }
    // Reads a column of the book's row back from the database, not from memory.
    double Stored(const char* column) const { return w.BookField(m_book, QLatin1String(column)).toDouble(); }

    // Shows quantity tag (0 tempo, 1 pitch, 2 rate) by clicking the up button.
    void ShowQuantity(int tag) {
        // Up cycles 0, 1, 2, 0, so at most two clicks reach any tag; a tag outside 0 to 2 never
        // matches and the loop never ends.
        while (Shown() != tag) {
            QTest::mouseClick(w.panel().sudTempoAndPitchControls->upButton(), Qt::LeftButton);
        }
    }

    // Writes values behind the window's back, so that a test sees whether the window stores anything.
    void PlantStored(double tempo, double pitch, double rate) {
        // Runs the window's own update queries directly, so memory and the slider keep their
        // values; a later read finds these numbers unless the window wrote the row itself.
        Query& t = dmMain->acrqUpdateTempoOfBook;
        t.setParam(QStringLiteral("TempoScaling"), tempo);
        t.setParam(QStringLiteral("AbookID"), m_book);
        t.execSQL();
        Query& p = dmMain->acrqUpdatePitchOfBook;
        p.setParam(QStringLiteral("PitchShifting"), pitch);
        p.setParam(QStringLiteral("AbookID"), m_book);
        p.execSQL();
        Query& r = dmMain->acrqUpdatePlaybackRateOfBook;
        r.setParam(QStringLiteral("PlaybackRate"), rate);
        r.setParam(QStringLiteral("AbookID"), m_book);
        r.execSQL();
    }

    // The value the player holds in memory for the quantity with this tag.
    double Value(int tag) const {
        return tag == 0   ? w.state().Player.TempoFactor
               : tag == 1 ? w.state().Player.PitchSemitones
                          : w.state().Player.RateFactor;
    }
    static const char* Column(int tag) {
        return tag == 0 ? "AbookTempoScaling" : tag == 1 ? "AbookPitchShifting" : "AbookPlaybackRate";
    }

private slots:
    // Each test function gets a freshly set-up window fixture, torn down again in cleanup.
    void init() {
        w.SetUp();
        m_output.Install(w.home());
    }
    void cleanup() { w.TearDown(); }

    void userChange_data();
    void userChange();
    void firstChangeAfterLoadingAtTheSamePlace();
    void positioning_data();
    void positioning();
    void switching_data();
    void switching();
    void speedUpSlowDown_data();
    void speedUpSlowDown();
    void rateFreq_data();
    void rateFreq();
};

// Slider positions run from 0 to 200, with the original at 100; each row gives the value and label
// one position yields.
void TestTempo::userChange_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");

    // Tempo above 100 is position/100, so 125 gives 1.25. Below 100 it is 1/((200 -
    // position)/100), so 75 gives 1/1.25 = 0.8, shown as the 1.25X brake.
    QTest::newRow("tempo 125") << 0 << 125 << 1.25 << "Tempo: 1.25X speed up";
    QTest::newRow("tempo 75 slows by 1.25") << 0 << 75 << 0.8 << "Tempo: 1.25X brake";
    QTest::newRow("tempo 100") << 0 << 100 << 1.0 << "Tempo: original";
    QTest::newRow("tempo 0") << 0 << 0 << 0.5 << "Tempo: 2.00X brake";
    QTest::newRow("tempo 200") << 0 << 200 << 2.0 << "Tempo: 2.00X speed up";
    QTest::newRow("tempo 107") << 0 << 107 << 1.07 << "Tempo: 1.07X speed up";
    // Pitch is (position - 100)/10 semitones, so 85 gives -1.5 and 183 gives +8.3, with one
    // decimal in the label.
    QTest::newRow("pitch 120") << 1 << 120 << 2.0 << "Pitch: +2.0 semitones";
    QTest::newRow("pitch 85") << 1 << 85 << -1.5 << "Pitch: -1.5 semitones";
    QTest::newRow("pitch 100") << 1 << 100 << 0.0 << "Pitch: original";
    QTest::newRow("pitch 0") << 1 << 0 << -10.0 << "Pitch: -10.0 semitones";
    QTest::newRow("pitch 183") << 1 << 183 << 8.3 << "Pitch: +8.3 semitones";
    // Rate above 100 is 1 + (position - 100)/50, so 150 gives 2.0. Below 100 it is the reciprocal
    // of 1 + (100 - position)/50, so 0 gives 1/3.
    QTest::newRow("rate 150") << 2 << 150 << 2.0 << "Playback rate: 2.00X speed up";
    QTest::newRow("rate 0") << 2 << 0 << 1.0 / 3.0 << "Playback rate: 3.00X brake";
    QTest::newRow("rate 125") << 2 << 125 << 1.5 << "Playback rate: 1.50X speed up";
    QTest::newRow("rate 75") << 2 << 75 << 1.0 / 1.5 << "Playback rate: 1.50X brake";
    QTest::newRow("rate 100") << 2 << 100 << 1.0 << "Playback rate: original";
    QTest::newRow("rate 200") << 2 << 200 << 3.0 << "Playback rate: 3.00X speed up";
}

void TestTempo::userChange() {
    QFETCH(int, tag);
    QFETCH(int, position);
    QFETCH(double, value);
    QFETCH(QString, label);

    // The book's own values put the slider away from every position of the table.
    QVERIFY(StartBook(1.5, 5.0, 1.2));
    ShowQuantity(tag);
    // The book's values sit at tempo 150, pitch 150 and rate 110, none of which is a table
    // position, so SetValue really changes the slider and reaches the change handler.
    QVERIFY(slider().Value() != position);

    slider().SetValue(position); // any change the program did not announce is the user's

    QCOMPARE(Value(tag), value);
    QCOMPARE(Label(), label);
    QCOMPARE(Stored(Column(tag)), value);
    // Only the shown quantity is stored.
    for (int other = 0; other < 3; ++other) {
        if (other != tag) {
            // The other two columns still hold the book's starting values 1.5, 5.0 and 1.2.
            QCOMPARE(Stored(Column(other)), other == 0 ? 1.5 : other == 1 ? 5.0 : 1.2);
        }
    }
}

void TestTempo::firstChangeAfterLoadingAtTheSamePlace() {
    // The stored tempo puts the slider where it stood at design: no change event at loading.
    QVERIFY(StartBook(1.0, 0.0, 1.0));
    // A tempo of 1.0 maps to position 100, so loading leaves the slider where it was. The test
    // then checks that the program-set flag is clear and that the next hand move is stored.
    QCOMPARE(slider().Value(), 100);
    QVERIFY(!w.fm().tempo().TempoSliderSetByProgram);
    slider().SetValue(125);
    QCOMPARE(Stored("AbookTempoScaling"), 1.25);
    QCOMPARE(Label(), QStringLiteral("Tempo: 1.25X speed up"));
}

// The reverse mapping takes a value to a position rounded half to even and clamped to 0 to 200.
// valueAfter is the value that position gives back.
void TestTempo::positioning_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("valueAfter"); // what the slider puts back in memory
    QTest::addColumn<QString>("label");

    QTest::newRow("tempo 0.8") << 0 << 0.8 << 75 << 0.8 << "Tempo: 1.25X brake";
    // 3.0 would map to position 300; the clamp to 200 puts 2.0 back in memory.
    QTest::newRow("tempo 3.0 clamps to 200") << 0 << 3.0 << 200 << 2.0 << "Tempo: 2.00X speed up";
    // 0.51 is a 1/0.51 = 1.9608X brake, which lies 96.08 positions below 100. Rounding gives 96,
    // that is position 4, and 1/1.96 back in memory.
    QTest::newRow("tempo 0.51 lies between two places")
        << 0 << 0.51 << 4 << 1.0 / 1.96 << "Tempo: 1.96X brake";
    // 1.125 maps to 112.5, which rounds to the even 112 and gives back 1.12.
    QTest::newRow("tempo 1.125: half a place rounds to even")
        << 0 << 1.125 << 112 << 1.12 << "Tempo: 1.12X speed up";
    QTest::newRow("tempo 0.1 clamps to 0") << 0 << 0.1 << 0 << 0.5 << "Tempo: 2.00X brake";
    // A stored tempo of 0 ends up at position 0, as 0.1 does, and memory gets 0.5.
    QTest::newRow("tempo 0 from a damaged row clamps to 0") << 0 << 0.0 << 0 << 0.5 << "Tempo: 2.00X brake";
    QTest::newRow("rate 0.5") << 2 << 0.5 << 50 << 0.5 << "Playback rate: 2.00X brake";
    QTest::newRow("rate 1.5") << 2 << 1.5 << 125 << 1.5 << "Playback rate: 1.50X speed up";
    // A 1/3 rate is a 3X brake, 100 positions below the middle at 50 positions per unit, so
    // position 0.
    QTest::newRow("rate 1/3") << 2 << 1.0 / 3.0 << 0 << 1.0 / 3.0 << "Playback rate: 3.00X brake";
    QTest::newRow("rate 5.0 clamps to 200") << 2 << 5.0 << 200 << 3.0 << "Playback rate: 3.00X speed up";
    QTest::newRow("pitch -1.5") << 1 << -1.5 << 85 << -1.5 << "Pitch: -1.5 semitones";
    QTest::newRow("pitch 2.0") << 1 << 2.0 << 120 << 2.0 << "Pitch: +2.0 semitones";
    // 0.25 semitones maps to 102.5, which rounds to the even 102 and gives back +0.2.
    QTest::newRow("pitch 0.25: half a place rounds to even")
        << 1 << 0.25 << 102 << 0.2 << "Pitch: +0.2 semitones";
    QTest::newRow("pitch 12 clamps to 200") << 1 << 12.0 << 200 << 10.0 << "Pitch: +10.0 semitones";
}

void TestTempo::positioning() {
    QFETCH(int, tag);
    QFETCH(double, value);
    QFETCH(int, position);
    QFETCH(double, valueAfter);
    QFETCH(QString, label);

    QVERIFY(StartBook(1.0, 0.0, 1.0));
    ShowQuantity(tag);
    // Planted after the start, so any write by the program-set path would replace 1.7, 3.3 or 2.2.
    PlantStored(1.7, 3.3, 2.2);
    TempoControl& tempo = w.fm().tempo();

    if (tag == 0) {
        tempo.SetTempoSlider(value);
    } else if (tag == 1) {
        tempo.SetPitchSlider(value);
    } else {
        tempo.SetRateSlider(value);
    }

    QCOMPARE(slider().Value(), position);
    QCOMPARE(Value(tag), valueAfter);
    QCOMPARE(Label(), label);
    // The flag is cleared again once the program has set the slider, so a later hand move counts
    // as the user's.
    QVERIFY(!tempo.TempoSliderSetByProgram);
    // A setting by program is shown only: nothing is stored.
    QCOMPARE(Stored("AbookTempoScaling"), 1.7);
    QCOMPARE(Stored("AbookPitchShifting"), 3.3);
    QCOMPARE(Stored("AbookPlaybackRate"), 2.2);
}

// Increment is the slider step for the shown quantity. 25 positions is 0.25 of tempo, 10 is one
// semitone of pitch, and 50 is one unit of rate factor.
void TestTempo::switching_data() {
    QTest::addColumn<double>("tempo");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("clicks"); // "u" up, "d" down
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");

    QTest::newRow("tempo to pitch, both at the middle")
        << 1.0 << 0.0 << 1.0 << "u" << 1 << 10 << 100 << "Pitch: original";
    QTest::newRow("up once shows the pitch")
        << 1.25 << -1.5 << 2.0 << "u" << 1 << 10 << 85 << "Pitch: -1.5 semitones";
    QTest::newRow("up twice shows the rate")
        << 1.25 << -1.5 << 2.0 << "uu" << 2 << 50 << 150 << "Playback rate: 2.00X speed up";
    QTest::newRow("up three times comes back to the tempo")
        << 1.25 << -1.5 << 2.0 << "uuu" << 0 << 25 << 125 << "Tempo: 1.25X speed up";
    QTest::newRow("down once from the tempo shows the rate")
        << 1.25 << -1.5 << 2.0 << "d" << 2 << 50 << 150 << "Playback rate: 2.00X speed up";
    QTest::newRow("down twice shows the pitch")
        << 1.25 << -1.5 << 2.0 << "dd" << 1 << 10 << 85 << "Pitch: -1.5 semitones";
    QTest::newRow("up then down is the tempo again")
        << 1.25 << -1.5 << 2.0 << "ud" << 0 << 25 << 125 << "Tempo: 1.25X speed up";
}

// Switching only re-places the slider from memory: the three values in memory are unchanged and
// nothing is written over the planted row.
void TestTempo::switching() {
    QFETCH(double, tempo);
    QFETCH(double, pitch);
    QFETCH(double, rate);
    QFETCH(QString, clicks);
    QFETCH(int, tag);
    QFETCH(int, increment);
    QFETCH(int, position);
    QFETCH(QString, label);

    QVERIFY(StartBook(tempo, pitch, rate));
    // Every start shows the tempo with its step of 25 positions.
    QCOMPARE(Shown(), 0); // the tempo at every start
    QCOMPARE(slider().Increment(), 25);
    PlantStored(1.7, 3.3, 2.2);

    for (const QChar c : clicks) {
        QToolButton* button = c == QLatin1Char('u') ? w.panel().sudTempoAndPitchControls->upButton()
                                                    : w.panel().sudTempoAndPitchControls->downButton();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QCOMPARE(Shown(), tag);
    QCOMPARE(slider().Increment(), increment);
    QCOMPARE(slider().Value(), position);
    QCOMPARE(Label(), label);
    QVERIFY(!w.fm().tempo().TempoSliderSetByProgram);
    QCOMPARE(w.state().Player.TempoFactor, tempo);
    QCOMPARE(w.state().Player.PitchSemitones, pitch);
    QCOMPARE(w.state().Player.RateFactor, rate);
    QCOMPARE(Stored("AbookTempoScaling"), 1.7);
    QCOMPARE(Stored("AbookPitchShifting"), 3.3);
    QCOMPARE(Stored("AbookPlaybackRate"), 2.2);
}

// The commands step the tempo factor by 0.01, in the speed-up or brake direction, within 0.5 to
// 2.0. They act on the tempo whichever quantity the slider shows.
void TestTempo::speedUpSlowDown_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<double>("tempo"); // in memory before the command
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("position"); // the slider afterwards
    QTest::addColumn<QString>("label");

    QTest::newRow("tempo shown at 150: up to 151")
        << 0 << 1.5 << "miSpeedUp" << 1.51 << true << 151 << "Tempo: 1.51X speed up";
    // 1.0 slowed by one step is a 1.01X brake, 1/1.01, whose position is 100 - 1 = 99.
    QTest::newRow("tempo shown at 100: down to 99")
        << 0 << 1.0 << "miSlowDown" << 1.0 / 1.01 << true << 99 << "Tempo: 1.01X brake";
    // At a limit the command leaves memory as it is and writes nothing, so the planted 1.7 stays.
    QTest::newRow("tempo shown at 200: speed up does nothing")
        << 0 << 2.0 << "miSpeedUp" << 2.0 << false << 200 << "Tempo: 2.00X speed up";
    QTest::newRow("tempo shown at 0: slow down does nothing")
        << 0 << 0.5 << "miSlowDown" << 0.5 << false << 0 << "Tempo: 2.00X brake";
    // With the pitch shown, the tempo still changes and is stored, but the slider and label stay
    // on the pitch.
    QTest::newRow("pitch shown: speed up from 1.995 gives 2.0")
        << 1 << 1.995 << "miSpeedUp" << 2.0 << true << 100 << "Pitch: original";
    QTest::newRow("pitch shown: speed up from 1.0")
        << 1 << 1.0 << "miSpeedUp" << 1.01 << true << 100 << "Pitch: original";
    // With the pitch shown, 0.5 is already the slowest and stays 0.5, yet it is written to the
    // row.
    QTest::newRow("pitch shown: slow down from 0.5 stores 0.5 again")
        << 1 << 0.5 << "miSlowDown" << 0.5 << true << 100 << "Pitch: original";
    QTest::newRow("rate shown: slow down from 1.0")
        << 2 << 1.0 << "miSlowDown" << 1.0 / 1.01 << true << 100 << "Playback rate: original";
    // 0.8 is a 1.25X brake; one step slower is a 1.26X brake, 1/1.26.
    QTest::newRow("rate shown: slow down from 0.8")
        << 2 << 0.8 << "miSlowDown" << 1.0 / 1.26 << true << 100 << "Playback rate: original";
}

void TestTempo::speedUpSlowDown() {
    QFETCH(int, tag);
    QFETCH(double, tempo);
    QFETCH(QString, command);
    QFETCH(double, expected);
    QFETCH(bool, stored);
    QFETCH(int, position);
    QFETCH(QString, label);

    QVERIFY(StartBook(tempo, 0.0, 1.0));
    ShowQuantity(tag);
    // A value in memory that no slider place gives, as a stored tempo keeps it until the tempo is shown.
    w.state().Player.TempoFactor = tempo;
    // Tempo 1.7 shows whether the command stored anything; pitch 0 and rate 1 match the book.
    PlantStored(1.7, 0.0, 1.0);

    // The command is looked up by its action name and triggered the way a menu or shortcut would
    // trigger it.
    w.action(command)->trigger();

    QCOMPARE(w.state().Player.TempoFactor, expected);
    QCOMPARE(Stored("AbookTempoScaling"), stored ? expected : 1.7);
    QCOMPARE(slider().Value(), position);
    QCOMPARE(Label(), label);
}

// RateFreq multiplies the source frequency by the rate and rounds half to even: 44100 × 1.5 =
// 66150 and 22050 × 1.02 = 22491.
void TestTempo::rateFreq_data() {
    QTest::addColumn<std::uint32_t>("origFreq");
    QTest::addColumn<double>("rate");
    QTest::addColumn<std::uint32_t>("hz");

    QTest::newRow("44,100 Hz at 1.5") << 44100u << 1.5 << 66150u;
    QTest::newRow("44,100 Hz at 1/3") << 44100u << 1.0 / 3.0 << 14700u;
    QTest::newRow("22,050 Hz at 1.02") << 22050u << 1.02 << 22491u;
    // 5 × 1.5 = 7.5 rounds to the even 8, while 3 × 1.5 = 4.5 rounds to the even 4.
    QTest::newRow("a half rounds to even: 5 Hz at 1.5") << 5u << 1.5 << 8u;
    QTest::newRow("a half rounds to even: 3 Hz at 1.5") << 3u << 1.5 << 4u;
    // 7 × 1.5 = 10.5 goes to the even 10, not up to 11.
    QTest::newRow("7 Hz at 1.5 rounds down to even") << 7u << 1.5 << 10u;
}

// Calls the function directly; no book is started for these rows.
void TestTempo::rateFreq() {
    QFETCH(std::uint32_t, origFreq);
    QFETCH(double, rate);
    QFETCH(std::uint32_t, hz);
    QCOMPARE(RateFreq(origFreq, rate), hz);
}

QTEST_MAIN(TestTempo)
#include "tst_tempo.moc"
