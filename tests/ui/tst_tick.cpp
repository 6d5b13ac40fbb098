// The progress tick while the library refuses the time played: one box, no time counted twice, the
// position still stored; and the time label and the slider left alone while the shown second stays.

#include "common/clock.h"
#include "common/commonfuncs.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"
#include "windowfixture.h"

#include <QAction>
#include <QLabel>
#include <QtTest>

using namespace velmora;
using velmora::test::Fixture;

namespace {

const QString Long = QStringLiteral("tone_long_44100_1.mp3"); // 20 s

// Counts the events of one kind (paints unless told) a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget, QEvent::Type type = QEvent::Paint) : m_type(type) {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == m_type) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
};

} // namespace

class TestTick : public QObject {
    Q_OBJECT
    velmora::test::WindowFixture w;

    std::int32_t StartWithLongBook(std::int64_t posMs) {
        const std::int32_t id = w.AddBook(
            {.name = QStringLiteral("Book"), .files = {Fixture(Long)}, .currentFile = 0, .posMs = posMs});
        w.SetLastAbook(id);
        if (!w.Start()) {
            qWarning("the window did not start");
        }
        return id;
    }
    qint64 BookTimePlayed(std::int32_t id) const { return w.BookField(id, "AbookTimePlayed").toLongLong(); }
    qint64 BookPos(std::int32_t id) const { return w.BookField(id, "AbookPos").toLongLong(); }
    qsizetype ErrorBoxes() const {
        qsizetype boxes = 0;
        for (const DialogRequest& request : w.Asked()) {
            boxes += request.kind == DialogKind::Message && request.type == MsgType::Error ? 1 : 0;
        }
        return boxes;
    }

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void failingTickShowsOneBoxAndCountsOnce_data();
    void failingTickShowsOneBoxAndCountsOnce();
    void labelAndSliderRepaintOnlyOnANewSecond();
    void newSecondRepaintsTheTimeAlone();
    void timeOfADayWidensTheLabel();
    void timeFromCachedGlyphsLooksLaidOut_data();
    void timeFromCachedGlyphsLooksLaidOut();
};

void TestTick::failingTickShowsOneBoxAndCountsOnce_data() {
    QTest::addColumn<QString>("total");
    QTest::newRow("letters") << "abc";
    QTest::newRow("a number and words") << "12 minutes";
    QTest::newRow("empty") << "";
}

void TestTick::failingTickShowsOneBoxAndCountsOnce() {
    QFETCH(QString, total);
    const std::int32_t id = StartWithLongBook(1000);
    TestClock clock;
    QVERIFY(w.PlayAndWait());
    w.DbExec(QStringLiteral("UPDATE GlobalParams SET GlobalParamValue = '%1' "
                            "WHERE GlobalParamName = 'total_time_played'")
                 .arg(total));
    QCOMPARE(BookTimePlayed(id), qint64(0));

    // The first tick after a slice of 300 ms fails: one box; the book's part of the slice stays.
    clock.Advance(300);
    QTRY_COMPARE(ErrorBoxes(), qsizetype(1));
    QCOMPARE(BookTimePlayed(id), qint64(300));
    const qint64 posAtBox = BookPos(id);

    // Later ticks fail the same way: no further box, each slice counted once, the position stored on.
    clock.Advance(400);
    QTRY_COMPARE(BookTimePlayed(id), qint64(700));
    QTRY_VERIFY(BookPos(id) >= posAtBox + 900);
    QCOMPARE(BookTimePlayed(id), qint64(700));
    QCOMPARE(ErrorBoxes(), qsizetype(1));
    QCOMPARE(PlaybackState, psPlaying);
    QCOMPARE(
        w.DbValue("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'total_time_played'"),
        total);

    // Pausing still stores the position and shows the paused look; its own failure is reported.
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QCOMPARE(PlaybackState, psPaused);
    QCOMPARE(w.action(QStringLiteral("actPlayPause"))->text(), QStringLiteral("&Play"));
    QCOMPARE(BookPos(id), GetPositionMs(w.state().Player.Channel));
    QCOMPARE(ErrorBoxes(), qsizetype(2));
    QCOMPARE(BookTimePlayed(id), qint64(700));
}

void TestTick::labelAndSliderRepaintOnlyOnANewSecond() {
    const std::int32_t id = StartWithLongBook(3000);
    QVERIFY(id > 0);
    QVERIFY(w.PlayAndWait());
    Transport& transport = w.fm().transport();
    transport.tmrProgress.stop(); // the test runs the ticks itself
    QLabel* label = w.panel().sslProgressTime;
    SkinSlider* slider = w.panel().ssTrackPos;

    // Pause, so the position stands still: ticks then show one and the same second.
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QCOMPARE(PlaybackState, psPaused);
    QTest::qWait(100);
    PaintCounter labelPaints(label);
    PaintCounter sliderPaints(slider);
    for (int i = 0; i < 5; ++i) {
        transport.tmrProgressTimer();
        QCoreApplication::processEvents();
    }
    QCOMPARE(labelPaints.count, 0);
    QCOMPARE(sliderPaints.count, 0);

    // A new second repaints both.
    w.action(QStringLiteral("miForward"))->trigger();
    QTRY_VERIFY(labelPaints.count > 0);
    QTRY_VERIFY(sliderPaints.count > 0);
    QCOMPARE(label->text(), FormatSeconds(slider->Value()));
}

// The time changes every second while playing: only the label is painted again, neither the display
// behind it nor the panel's layout has anything to do.
void TestTick::newSecondRepaintsTheTimeAlone() {
    QVERIFY(StartWithLongBook(3000) > 0);
    QVERIFY(w.PlayAndWait());
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QCOMPARE(PlaybackState, psPaused);
    QLabel* label = w.panel().sslProgressTime;
    auto* display = w.fm().findChild<QWidget*>(QStringLiteral("spDisplay"));
    QVERIFY(display != nullptr);
    QTest::qWait(100);
    const QString before = label->text();
    const QRect place = label->geometry();
    PaintCounter labelPaints(label);
    PaintCounter displayPaints(display);
    PaintCounter displayLayouts(display, QEvent::LayoutRequest);
    PaintCounter panelLayouts(&w.panel(), QEvent::LayoutRequest);

    w.action(QStringLiteral("miForward"))->trigger();
    QVERIFY(label->text() != before);
    QTRY_VERIFY(labelPaints.count > 0);
    QCoreApplication::processEvents();
    QCOMPARE(displayPaints.count, 0);
    QCOMPARE(displayLayouts.count, 0);
    QCOMPARE(panelLayouts.count, 0);
    QCOMPARE(label->geometry(), place);
}

// A file of a day or more shows days in front of the time: the label makes room for them.
void TestTick::timeOfADayWidensTheLabel() {
    QVERIFY(StartWithLongBook(3000) > 0);
    QLabel* label = w.panel().sslProgressTime;
    const int width = label->width();
    QVERIFY(label->fontMetrics().horizontalAdvance(FormatSeconds(-86399)) <= label->contentsRect().width());

    label->setText(FormatSeconds(-100000));
    QTRY_VERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    QVERIFY(label->width() > width);
}

void TestTick::timeFromCachedGlyphsLooksLaidOut_data() {
    QTest::addColumn<int>("skin");
    for (int skin = 1; skin <= 5; ++skin) {
        QTest::addRow("skin %d", skin) << skin;
    }
}

// The time label draws its text from glyphs kept since the first paint: pixel for pixel what the
// label draws when it lays the text out every time, in every skin.
void TestTick::timeFromCachedGlyphsLooksLaidOut() {
    QFETCH(int, skin);
    QVERIFY(w.Start());
    w.action(QStringLiteral("miSkin%1").arg(skin))->trigger();
    QCoreApplication::processEvents();
    TimeLabel* label = w.panel().sslProgressTime;
    const int before = label->PaintsFromGlyphs();
    for (const char* text :
         {"0:00:00", "1:23:45", "-2:46:57", "10:08:19", "-0:00:01", "23:59:59", "-9:37:26"}) {
        label->setText(QString::fromLatin1(text));
        label->SetGlyphCacheEnabled(true);
        const QImage cached = label->grab().toImage();
        label->SetGlyphCacheEnabled(false);
        const QImage laidOut = label->grab().toImage();
        label->SetGlyphCacheEnabled(true);
        QCOMPARE(cached.size(), laidOut.size());
        QVERIFY2(cached == laidOut, text);
        // The text is there: more than the background's colour.
        QSet<QRgb> colours;
        for (int y = 0; y < cached.height(); ++y) {
            for (int x = 0; x < cached.width(); ++x) {
                colours.insert(cached.pixel(x, y));
            }
        }
        QVERIFY2(colours.size() > 2, text);
    }
    QCOMPARE(label->PaintsFromGlyphs(), before + 7);
}

QTEST_MAIN(TestTick)
#include "tst_tick.moc"
