// The skin-layer widgets, the dialog wrappers with their answerer, and the clock.

#include "common/clock.h"
#include "common/messagebox.h"
#include "modaldriver.h"
#include "testhome.h"
#include "ui/kit/dialogseam.h"
#include "ui/kit/filedialogs.h"
#include "ui/kit/skininputdialog.h"
#include "ui/kit/skinmessagebox.h"
#include "ui/kit/skins.h"
#include "ui/kit/skinslider.h"
#include "ui/kit/skintrackbar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>
#include <type_traits>

using namespace velmora;

// Exercises the skinned slider and track bar widgets, the message box, input query and file and
// folder dialog wrappers, the scripted dialog answerer and the overridable clock in one Qt Test
// executable. Each widget test builds its own control, puts it into a Setup state with Arrange,
// records its notifications with SliderRecorder and then drives it with synthetic mouse, key and
// wheel events or program calls. Dialog tests either let a ModalDriver act on the real modal
// dialog once it opens, or queue answers on a DialogAnswerer and keep a closing ModalDriver as a
// guard so that no real dialog can stall the run. initTestCase shows an owner widget that later
// tests pass as the dialogs' parent, and cleanup checks after every test that no modal widget is
// left active. The message enums are declared as metatypes so that data rows can carry them, and
// main also runs as a child process for the termination check.
Q_DECLARE_METATYPE(velmora::MsgButtons)
Q_DECLARE_METATYPE(velmora::MsgCaption)
Q_DECLARE_METATYPE(velmora::MsgType)
Q_DECLARE_METATYPE(velmora::MsgResult)

namespace {

// Counts what a slider tells its listeners, and the value it had at each OnChange.
struct SliderRecorder {
    // Holds the value read back inside each OnChange, in order, so a SetValue made from another
    // handler during a notification shows up as a further entry right after the first.
    QList<int> changes;
    // Counts OnChanged, which the tests expect once whenever a user interaction (press, drag, held
    // key) ends and not at all for program calls to SetValue.
    int changed = 0;

    // The slider is the context object of both connections. Qt runs direct connections in the
    // order they were made, so watching before a test adds its own handler lets the recorder log
    // each value before that handler can change it.
    void Watch(SkinSliderBase* slider) {
        QObject::connect(slider, &SkinSliderBase::OnChange, slider,
                         [this, slider] { changes.append(slider->Value()); });
        // Only a SkinSlider is connected for OnChanged; for a track bar the qobject_cast gives
        // null, and changed stays 0.
        if (auto* s = qobject_cast<SkinSlider*>(slider))
            QObject::connect(s, &SkinSlider::OnChanged, s, [this] { ++changed; });
    }
};

using velmora::test::ModalDriver;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The counter has no parent and lives as a local; Qt drops an event filter when its object is
    // destroyed, so the filter ends with the counter's scope.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    // Counts the paint and returns the base result, which is false, so the paint still reaches the
    // widget and counting never suppresses a repaint.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// How a test's slider or track bar stands before the test acts: range, increment (sliders only; 0 keeps
// the default), value and width. Mouse tests need it shown on screen.
struct Setup {
    int minValue = 0;
    int maxValue = 100;
    int increment = 0;
    int value = 0;
    // Arrange resizes to this width and a fixed height of 30, so tests can use y 15 as the
    // vertical middle, as trackBarDragFollowsPointer does.
    int width = 400;
    // When true, Arrange shows the control as a top-level window and waits for exposure; positions
    // taken from ThumbRect and synthetic mouse events need that.
    bool shown = false;
};

// Puts s into the state of setup; false when it was to be shown and did not come on screen.
template <class S> bool Arrange(S& s, const Setup& setup) {
    // Size first, so that a shown control is laid out at the requested width when ThumbRect is
    // read.
    s.resize(setup.width, 30);
    // The range is set before the value, so the value is clamped only against the requested range;
    // the minimum goes first, which with min 2 and max 100 keeps the range ordered throughout.
    s.SetMinValue(setup.minValue);
    s.SetMaxValue(setup.maxValue);
    // The if constexpr branch is compiled only when S derives from SkinSlider, so the same
    // template also instantiates for SkinTrackBar.
    if constexpr (std::is_base_of_v<SkinSlider, S>) {
        // An increment of 0 leaves the control's own default in place.
        if (setup.increment > 0)
            s.SetIncrement(setup.increment);
    }
    s.SetValue(setup.value);
    if (!setup.shown)
        return true;
    // Returns the exposure result, so a caller's QVERIFY fails instead of sending mouse events to
    // a window that is not on screen.
    s.show();
    return QTest::qWaitForWindowExposed(&s);
}

// Three pixels left of the thumb at its vertical centre: on the track but outside the thumb, so a
// press there is a track press towards the minimum, or a jump on a track bar. Whether the point
// lies inside the widget is left to the caller.
QPoint LeftOfThumb(const SkinSliderBase& s) {
    const QRect t = s.ThumbRect();
    return {t.left() - 3, t.center().y()};
}

// The mirror point three pixels right of the thumb, for presses towards the maximum;
// sliderTrackClick checks that it falls inside the widget.
QPoint RightOfThumb(const SkinSliderBase& s) {
    const QRect t = s.ThumbRect();
    return {t.right() + 3, t.center().y()};
}

// Pipe-separated filter: names and pattern lists alternate, with patterns separated by semicolons,
// six pairs in all, the first combining every audio pattern. nameFilters, fileDialogsAnswerer and
// openFileDialogShown share it, and the extension table in openFileDialogShown is indexed by the
// position of these pairs.
const QString PlayFilesFilter = QStringLiteral(
    "All Supported Formats|*.mp3;*.ogg;*.aac;*.mp4;*.m4a;*.m4b;*.wav|MP3 Audio (*.mp3)|*.mp3|Ogg Vorbis "
    "(*.ogg)|*.ogg|Advanced Audio Coding (*.aac;*.mp4;*.m4a;*.m4b)|*.aac;*.mp4;*.m4a;*.m4b|Waveform Audio "
    "(*.wav)|*.wav|All Files (*.*)|*.*");

} // namespace

// Qt Test runs the private slots in declaration order, and each slot ending in _data fills the
// rows for the slot of the same name, which then runs once per row.
class TestKit : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test and prepares the shared home folder and owner window.
    void initTestCase();
    // Runs after every test function and after every data row.
    void cleanup();

    // clock
    void clockOverride();
    void tickWrap_data();
    void tickWrap();

    // skinned slider
    void sliderProgramSet_data();
    void sliderProgramSet();
    void sliderRangeChangeClamps();
    void sliderHandlerSetsValue_data();
    void sliderHandlerSetsValue();
    void sliderTrackClick_data();
    void sliderTrackClick();
    void sliderTrackRepeatWhileHeld();
    void sliderDragThumb();
    void sliderClickOnThumbOnlyEnds();
    void sliderKeyStep_data();
    void sliderKeyStep();
    void sliderHeldKeyIsOneInteraction();
    void sliderProgramSetDuringInteraction();
    void sliderDisabledDuringInteraction();
    void sliderIgnoresWheel();
    void sliderRepaintsWhenTheThumbMoves_data();
    void sliderRepaintsWhenTheThumbMoves();
    void sliderThumbFollowsEveryValue_data();
    void sliderThumbFollowsEveryValue();

    // skinned track bar
    void trackBarClickJumps_data();
    void trackBarClickJumps();
    void trackBarDragFollowsPointer();
    void trackBarProgramSetAndTag();
    void trackBarTakesNoFocus();
    void pressTakenByModalBox_data();
    void pressTakenByModalBox();

    // message box
    void messageBoxShown_data();
    void messageBoxShown();
    void messageBoxAnswerer_data();
    void messageBoxAnswerer();
    void messageBoxesInterface();

    // input query
    void inputQueryShown_data();
    void inputQueryShown();
    void inputQueryAnswerer_data();
    void inputQueryAnswerer();

    // folder and file dialogs
    void nameFilters_data();
    void nameFilters();
    void fileDialogsAnswerer_data();
    void fileDialogsAnswerer();
    void openFileDialogShown();
    void folderDialogShown();

private:
    // Provides the root folder under which openFileDialogShown and folderDialogShown create their
    // Books and Library folders.
    std::unique_ptr<TestHome> m_home;
    // The parent handed to every dialog wrapper; messageBoxShown checks that the box reports it as
    // its parent widget.
    std::unique_ptr<QWidget> m_owner;
};

void TestKit::initTestCase() {
    m_home = std::make_unique<TestHome>();
    m_owner = std::make_unique<QWidget>();
    m_owner->setObjectName("owner");
    m_owner->resize(300, 200);
    m_owner->show();
    // The owner must be on screen before any dialog uses it as parent.
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get()));
}

void TestKit::cleanup() {
    // A box left open by a driver that failed to act would block or confuse the following rows, so
    // each test has to end with no active modal widget.
    QVERIFY(!QApplication::activeModalWidget());
}

// ---------------------------------------------------------------------------------------------- clock

void TestKit::clockOverride() {
    // A fixed instant with milliseconds set, far enough from the real date that the checks after
    // the block can tell the override from the system clock.
    const QDateTime set(QDate(2001, 2, 3), QTime(4, 5, 6, 7));
    {
        // While this clock exists, Now and GetTickCount answer from it, starting at the given
        // instant and tick count.
        TestClock clock(set, 1000);
        QCOMPARE(Now(), set);
        QCOMPARE(GetTickCount(), 1000u);

        // Advance moves wall time and tick count by the same milliseconds: tick 1000 + 1500 gives
        // 2500.
        clock.Advance(1500);
        QCOMPARE(Now(), set.addMSecs(1500));
        QCOMPARE(GetTickCount(), 2500u);

        // Tick count and wall time can also be set separately; setting one leaves the other where
        // it was.
        clock.SetTickCount(7);
        clock.SetNow(set.addDays(1));
        QCOMPARE(GetTickCount(), 7u);
        QCOMPARE(Now(), set.addDays(1));

        {
            // A second clock created while the first exists takes over both answers.
            TestClock inner(set.addYears(10), 42);
            QCOMPARE(Now(), set.addYears(10));
            QCOMPARE(GetTickCount(), 42u);
        }
        // The outer clock answers again once the inner one is gone.
        QCOMPARE(Now(), set.addDays(1));
        QCOMPARE(GetTickCount(), 7u);
    }
    // Back on the real clock: today, and a tick count that does not run backwards.
    QVERIFY(Now().date() >= QDate::currentDate().addDays(-1));
    // The overridden date has to be gone, which proves the outer clock stopped answering.
    QVERIFY(Now().date() != set.addDays(1).date());
    const std::uint32_t first = GetTickCount();
    QTest::qWait(20);
    // With qWait(20) a lower bound of 15 allows for coarse timer resolution; a count that went
    // backwards would come out of TicksBetween as a huge wrapped difference and fail the upper
    // bound of 60000.
    const std::int64_t elapsed = TicksBetween(first, GetTickCount());
    QVERIFY2(elapsed >= 15 && elapsed < 60000, qPrintable(QString::number(elapsed)));
}

void TestKit::tickWrap_data() {
    QTest::addColumn<quint32>("earlier");
    QTest::addColumn<quint32>("later");
    QTest::addColumn<qint64>("elapsed");

    QTest::newRow("plain") << 1000u << 1500u << qint64(500);
    QTest::newRow("same tick") << 123456u << 123456u << qint64(0);
    // Modulo 2^32: 4294967296 − 4294967000 = 296 ticks up to the wrap, plus 200 after it, gives
    // 496.
    QTest::newRow("wrapped between two ticks") << 4294967000u << 200u << qint64(496);
    // 4294967295 is the top value, so one tick later the count reads 0.
    QTest::newRow("wrapped exactly to zero") << 4294967295u << 0u << qint64(1);
    // From 1 to 0 only by going all the way round: 2^32 − 1 = 4294967295 ticks.
    QTest::newRow("almost a whole turn") << 1u << 0u << qint64(4294967295);
    // No wrap at all, and the largest difference there can be, which needs the 64-bit result type.
    QTest::newRow("from zero to the top") << 0u << 4294967295u << qint64(4294967295);
}

void TestKit::tickWrap() {
    QFETCH(quint32, earlier);
    QFETCH(quint32, later);
    QFETCH(qint64, elapsed);

    // elapsed is qint64, so even 4294967295 compares without any sign change.
    QCOMPARE(TicksBetween(earlier, later), elapsed);

    // The test clock wraps the same way when it is moved on.
    TestClock clock(QDateTime(QDate(2020, 1, 1), QTime(0, 0)), earlier);
    clock.Advance(elapsed);
    QCOMPARE(GetTickCount(), later);
    QCOMPARE(TicksBetween(earlier, GetTickCount()), elapsed);
}

// --------------------------------------------------------------------------------------------- slider

void TestKit::sliderProgramSet_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("changes");

    // Range 0..100 throughout.
    QTest::newRow("inside the range") << 10 << 50 << 50 << QList<int>{50};
    // Setting the value the slider already has is no change and must not notify.
    QTest::newRow("same value") << 10 << 10 << 10 << QList<int>{};
    QTest::newRow("above the maximum clamps") << 10 << 150 << 100 << QList<int>{100};
    QTest::newRow("below the minimum clamps") << 10 << -5 << 0 << QList<int>{0};
    // 150 clamps to 100, which is already the value, so nothing is told.
    QTest::newRow("clamped to the value it has") << 100 << 150 << 100 << QList<int>{};
    // Going to the minimum from just above it still counts as a change.
    QTest::newRow("to the minimum") << 1 << 0 << 0 << QList<int>{0};
}

void TestKit::sliderProgramSet() {
    QFETCH(int, start);
    QFETCH(int, set);
    QFETCH(int, value);
    QFETCH(QList<int>, changes);

    SkinSlider slider;
    QVERIFY(Arrange(slider, {.value = start}));
    SliderRecorder rec;
    rec.Watch(&slider);

    // A program SetValue may notify OnChange but, in every row, never OnChanged: only user
    // interactions end with OnChanged.
    slider.SetValue(set);

    QCOMPARE(slider.Value(), value);
    QCOMPARE(rec.changes, changes);
    QCOMPARE(rec.changed, 0);
}

void TestKit::sliderRangeChangeClamps() {
    SkinSlider slider;
    QVERIFY(Arrange(slider, {.value = 80}));
    SliderRecorder rec;
    rec.Watch(&slider);

    // Raising the maximum from 100 to 296 leaves 80 inside the range, so nothing is told.
    slider.SetMaxValue(296);
    QCOMPARE(rec.changes, QList<int>{});

    // Lowering the maximum to 50 clamps 80 down to 50 and notifies once.
    slider.SetMaxValue(50);
    QCOMPARE(slider.Value(), 50);
    QCOMPARE(rec.changes, QList<int>{50});

    // A minimum of 60 above the maximum of 50 raises the maximum to 60 as well, and the value 50
    // is clamped up to 60.
    slider.SetMinValue(60);
    QCOMPARE(slider.MaxValue(), 60);
    QCOMPARE(slider.Value(), 60);
    QCOMPARE(rec.changes, (QList<int>{50, 60}));
    QCOMPARE(rec.changed, 0);
}

void TestKit::sliderRepaintsWhenTheThumbMoves_data() {
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("repainted");
    // A three-hour file on a 400-pixel slider: about 28 seconds to a pixel.
    QTest::newRow("a second on, the same pixel") << 10800 << 1 << false;
    // On the 10800 range a step of 60 is more than two pixels' worth, so the thumb has to move.
    QTest::newRow("a minute on") << 10800 << 60 << true;
    // On a range of 100 a step of 1 is several pixels (400 / 100 = 4 before the thumb's width is
    // taken off).
    QTest::newRow("a short file, a second on") << 100 << 1 << true;
}

void TestKit::sliderRepaintsWhenTheThumbMoves() {
    QFETCH(int, maxValue);
    QFETCH(int, step);
    QFETCH(bool, repainted);
    SkinSlider slider;
    QVERIFY(Arrange(slider, {.maxValue = maxValue, .value = maxValue / 2, .shown = true}));
    // Waits until the thumb has a geometry, then flushes pending events so that paints caused by
    // showing the slider are over before counting starts.
    QTRY_VERIFY(slider.ThumbRect().isValid());
    QCoreApplication::processEvents();
    const QRect before = slider.ThumbRect();
    PaintCounter paints(&slider);
    SliderRecorder rec;
    rec.Watch(&slider);

    const int set = slider.Value() + step;
    slider.SetValue(set);
    QCOMPARE(rec.changes, QList<int>{set}); // told all the same
    // The thumb rectangle has to change exactly in the rows that expect a repaint.
    QCOMPARE(slider.ThumbRect() != before, repainted);
    if (repainted) {
        QTRY_VERIFY(paints.count > 0);
    } else {
        // 50 ms gives any queued repaint time to arrive, so a count of 0 means none was scheduled.
        QTest::qWait(50);
        QCOMPARE(paints.count, 0);
    }
}

void TestKit::sliderThumbFollowsEveryValue_data() {
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<bool>("skinned");
    // Rows vary the range against the width, plain against skinned, and normal against inverted
    // appearance.
    QTest::newRow("three hours, plain") << 10800 << 400 << false << false;
    QTest::newRow("three hours, skinned") << 10800 << 400 << false << true;
    QTest::newRow("three hours, skinned, inverted") << 10800 << 333 << true << true;
    QTest::newRow("a short file, skinned") << 37 << 250 << false << true;
    QTest::newRow("a long file, narrow, plain, inverted") << 86399 << 120 << true << false;
}

// Wherever the value goes, the slider is painted again exactly when the thumb has moved: also after
// its size or its look has changed on the way.
void TestKit::sliderThumbFollowsEveryValue() {
    QFETCH(int, maxValue);
    QFETCH(int, width);
    QFETCH(bool, inverted);
    QFETCH(bool, skinned);
    SkinSlider slider;
    if (skinned) {
        // Applies the style sheet of the second built-in skin.
        slider.setStyleSheet(BuiltInSkins().at(1).StyleSheet);
    }
    // With an inverted appearance the thumb runs the other way, so the same values map to other
    // pixels.
    slider.setInvertedAppearance(inverted);
    QVERIFY(Arrange(slider, {.maxValue = maxValue, .value = 0, .width = width, .shown = true}));
    QTRY_VERIFY(slider.ThumbRect().isValid());
    QCoreApplication::processEvents();
    PaintCounter paints(&slider);
    int moves = 0;
    int stays = 0;
    // About a thousand values per direction: 10800 / 997 = 10, 86399 / 997 = 86, and 37 / 997 = 0
    // is raised to 1 so a short range visits every value.
    const int step = std::max(1, maxValue / 997);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            // A new width and look halfway: the thumb's path is another one now.
            const int paintedBefore = paints.count;
            // The width grows by 57 and the look flips: a skinned slider loses its sheet, a plain
            // one gets the fourth built-in skin. Waiting for the resulting paint keeps it from
            // being credited to the first value of this pass.
            slider.resize(width + 57, 30);
            slider.setStyleSheet(skinned ? QString() : BuiltInSkins().at(3).StyleSheet);
            QTRY_VERIFY(paints.count > paintedBefore);
            QCoreApplication::processEvents();
        }
        // Pass 0 counts up from 0, pass 1 down from maxValue; when step does not divide maxValue,
        // pass 0 ends short of it (86399 with step 86 ends at 86344) and pass 1 starts by jumping
        // to the maximum.
        for (int v = pass == 0 ? 0 : maxValue; pass == 0 ? v <= maxValue : v >= 0;
             v += pass == 0 ? step : -step) {
            const QRect before = slider.ThumbRect();
            const int painted = paints.count;
            slider.SetValue(v);
            // Only a changed thumb rectangle requires a paint; the failure message names the value
            // at which the paint was missing.
            if (slider.ThumbRect() != before) {
                ++moves;
                QTRY_VERIFY2(paints.count > painted, qPrintable(QString::number(v)));
            } else {
                ++stays;
            }
            // Delivers the paint now, so it is counted before the next value's snapshot and not
            // credited to that value.
            QCoreApplication::processEvents();
        }
    }
    // The walk saw the thumb move, and on a long range also stay put.
    QVERIFY(moves > 20);
    // When maxValue is at least the width, several values share a pixel and the walk must see the
    // thumb stay; below that every step may move it, as with 37 values on 250 pixels.
    QVERIFY(maxValue < width || stays > 20);
}

void TestKit::sliderHandlerSetsValue_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("changes");

    // The handler below keeps the value at 50 or less, setting it again from inside OnChange.
    QTest::newRow("handler leaves it") << 30 << 30 << QList<int>{30};
    // Setting 70: the recorder logs 70, the handler's same-value SetValue stays silent, then
    // SetValue(50) notifies again from inside: the recorder logs 50, and the handler runs a second
    // time and leaves it. That gives two runs and changes 70, 50.
    QTest::newRow("handler pulls it back once") << 70 << 50 << QList<int>{70, 50};
}

void TestKit::sliderHandlerSetsValue() {
    QFETCH(int, set);
    QFETCH(int, value);
    QFETCH(QList<int>, changes);

    SkinSlider slider;
    QVERIFY(Arrange(slider, {}));
    SliderRecorder rec;
    rec.Watch(&slider);
    int handlerRuns = 0;
    // Connected after Watch, so on each OnChange the recorder has logged the value before this
    // handler can change it.
    connect(&slider, &SkinSlider::OnChange, &slider, [&] {
        ++handlerRuns;
        QVERIFY(handlerRuns < 10); // a loop would run away here
        // Setting the value it already has must not notify again.
        slider.SetValue(slider.Value());
        if (slider.Value() > 50)
            slider.SetValue(50);
    });

    slider.SetValue(set);

    QCOMPARE(slider.Value(), value);
    QCOMPARE(rec.changes, changes);
    // One handler run per notification shows that the same-value SetValue inside the handler never
    // notified.
    QCOMPARE(handlerRuns, changes.size());
    QCOMPARE(rec.changed, 0);
}

void TestKit::sliderTrackClick_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("towardsMax");
    QTest::addColumn<int>("value");

    // The rows fit one increment in the click's direction, rounded down to a multiple of the
    // increment and then clamped: 12 + 5 = 17 gives 15, 12 − 5 = 7 gives 5, 96 + 5 = 101 gives 100
    // and then the maximum 98, 4 − 5 = −1 gives −5 and then the minimum 2.
    QTest::newRow("from 12 up to 15") << 0 << 100 << 5 << 12 << true << 15;
    QTest::newRow("from 12 down to 5") << 0 << 100 << 5 << 12 << false << 5;
    QTest::newRow("from a multiple up") << 0 << 100 << 5 << 10 << true << 15;
    QTest::newRow("from a multiple down") << 0 << 100 << 5 << 10 << false << 5;
    QTest::newRow("up stops at the maximum") << 0 << 98 << 5 << 96 << true << 98;
    QTest::newRow("down stops at the minimum") << 2 << 100 << 5 << 4 << false << 2;
    QTest::newRow("tempo step of 25") << 0 << 200 << 25 << 100 << true << 125;
    QTest::newRow("pitch step of 10 down") << 0 << 200 << 10 << 100 << false << 90;
}

void TestKit::sliderTrackClick() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, increment);
    QFETCH(int, start);
    QFETCH(bool, towardsMax);
    QFETCH(int, value);

    SkinSlider slider;
    // A wide slider leaves room beside the thumb even near the ends; the check below confirms the
    // press point is inside.
    QVERIFY(Arrange(slider, {.minValue = minValue,
                             .maxValue = maxValue,
                             .increment = increment,
                             .value = start,
                             .width = 1000,
                             .shown = true}));
    SliderRecorder rec;
    rec.Watch(&slider);

    const QPoint at = towardsMax ? RightOfThumb(slider) : LeftOfThumb(slider);
    QVERIFY(slider.rect().contains(at));
    // The press steps at once and opens an interaction: the value is told now, the end of the
    // interaction only on release.
    QTest::mousePress(&slider, Qt::LeftButton, {}, at);
    QCOMPARE(slider.Value(), value);
    QCOMPARE(rec.changes, QList<int>{value});
    QCOMPARE(rec.changed, 0);
    QVERIFY(slider.InInteraction());

    // The release ends the interaction with one OnChanged and no further value.
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);
    QCOMPARE(rec.changes, QList<int>{value});
    QCOMPARE(rec.changed, 1);
    QVERIFY(!slider.InInteraction());
}

void TestKit::sliderTrackRepeatWhileHeld() {
    SkinSlider slider;
    // Range 0..100 with an increment of 10, shown so that ThumbRect gives real pixels.
    QVERIFY(Arrange(slider, {.increment = 10, .shown = true}));
    // The pointer rests where the thumb stands at 20.
    slider.SetValue(20);
    const QPoint pointer = slider.ThumbRect().center();
    // Back to 0 before watching, so the recorder sees only the press and the repeat.
    slider.SetValue(0);
    SliderRecorder rec;
    rec.Watch(&slider);

    QTest::mousePress(&slider, Qt::LeftButton, {}, pointer);
    // One step at once; the next only from the repeat timer.
    QCOMPARE(rec.changes, QList<int>{10});

    // The second step comes only from the repeat timer, so the check polls until it lands.
    QTRY_COMPARE(slider.Value(), 20);
    // The thumb has reached the pointer: the repeat stops there.
    QTest::qWait(2 * SkinSlider::TrackRepeatMs + 100);
    QCOMPARE(rec.changes, (QList<int>{10, 20}));
    QCOMPARE(rec.changed, 0);

    QTest::mouseRelease(&slider, Qt::LeftButton, {}, pointer);
    QCOMPARE(rec.changed, 1);
    QCOMPARE(rec.changes, (QList<int>{10, 20}));
}

void TestKit::sliderDragThumb() {
    SkinSlider slider;
    QVERIFY(Arrange(slider, {.increment = 5, .value = 10, .shown = true}));
    SliderRecorder rec;
    rec.Watch(&slider);

    // Pressing on the thumb starts a drag and changes nothing yet.
    QPoint at = slider.ThumbRect().center();
    QTest::mousePress(&slider, Qt::LeftButton, {}, at);
    QCOMPARE(rec.changes, QList<int>{});
    // Four moves of 37 pixels, 148 pixels in all.
    for (int i = 0; i < 4; ++i) {
        at += QPoint(37, 0);
        QTest::mouseMove(&slider, at);
    }
    // Every move changed the value upwards and was told at once; nothing ended yet.
    QCOMPARE(rec.changes.size(), 4);
    for (qsizetype i = 1; i < rec.changes.size(); ++i)
        QVERIFY(rec.changes.at(i) > rec.changes.at(i - 1));
    QCOMPARE(rec.changes.constLast(), slider.Value());
    // 148 pixels on a track no longer than 400 are at least 37 values of the 0..100 range, so from
    // 10 the value passes 40.
    QVERIFY(slider.Value() > 40);
    // The drag keeps the thumb under the pointer.
    QVERIFY(slider.ThumbRect().contains(at));
    QCOMPARE(rec.changed, 0);

    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);
    QCOMPARE(rec.changed, 1);
    QCOMPARE(rec.changes.size(), 4);
}

void TestKit::sliderClickOnThumbOnlyEnds() {
    SkinSlider slider;
    QVERIFY(Arrange(slider, {.value = 40, .shown = true}));
    SliderRecorder rec;
    rec.Watch(&slider);

    // mouseClick presses and releases on the thumb: an interaction that changes nothing still ends
    // with one OnChanged.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.ThumbRect().center());

    QCOMPARE(slider.Value(), 40);
    QCOMPARE(rec.changes, QList<int>{});
    QCOMPARE(rec.changed, 1);
}

void TestKit::sliderKeyStep_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("value");

    // Range 0..100, Increment 5.
    QTest::newRow("Right") << int(Qt::Key_Right) << 50 << 51;
    QTest::newRow("Left") << int(Qt::Key_Left) << 50 << 49;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 50 << 55;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 50 << 45;
    QTest::newRow("Home") << int(Qt::Key_Home) << 50 << 0;
    QTest::newRow("End") << int(Qt::Key_End) << 50 << 100;
    // At the maximum Right changes nothing, yet press and release still make an interaction.
    QTest::newRow("Right at the maximum") << int(Qt::Key_Right) << 100 << 100;
}

void TestKit::sliderKeyStep() {
    QFETCH(int, key);
    QFETCH(int, start);
    QFETCH(int, value);

    SkinSlider slider;
    QVERIFY(Arrange(slider, {.increment = 5, .value = start}));
    SliderRecorder rec;
    rec.Watch(&slider);

    // The press changes the value and opens an interaction; the release closes it.
    QTest::keyPress(&slider, Qt::Key(key));
    QCOMPARE(slider.Value(), value);
    // No notification when the key could not move the value.
    QCOMPARE(rec.changes, value == start ? QList<int>{} : QList<int>{value});
    QCOMPARE(rec.changed, 0);

    QTest::keyRelease(&slider, Qt::Key(key));
    QCOMPARE(rec.changed, 1);
    QCOMPARE(rec.changes.size(), value == start ? 0 : 1);
}

void TestKit::sliderHeldKeyIsOneInteraction() {
    SkinSlider slider;
    QVERIFY(Arrange(slider, {.value = 50}));
    SliderRecorder rec;
    rec.Watch(&slider);

    // A held key as the window system delivers it: auto-repeated presses with releases in between.
    QTest::sendKeyEvent(QTest::Press, &slider, Qt::Key_Right, QString(), Qt::NoModifier);
    for (int i = 0; i < 3; ++i) {
        // The last argument marks these events as auto-repeated; the slider has to treat their
        // releases as part of the hold, so only the final ordinary release ends the interaction.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&slider, &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&slider, &press);
    }
    // One ordinary press and three repeats, each one step of 1 from 50.
    QCOMPARE(rec.changes, (QList<int>{51, 52, 53, 54}));
    QCOMPARE(rec.changed, 0);

    QTest::sendKeyEvent(QTest::Release, &slider, Qt::Key_Right, QString(), Qt::NoModifier);
    QCOMPARE(rec.changed, 1);
}

void TestKit::sliderProgramSetDuringInteraction() {
    SkinSlider slider;
    QVERIFY(Arrange(slider, {.increment = 5, .value = 50, .shown = true}));
    SliderRecorder rec;
    rec.Watch(&slider);

    const QPoint at = slider.ThumbRect().center();
    // A press on the thumb opens an interaction without a change.
    QTest::mousePress(&slider, Qt::LeftButton, {}, at);
    slider.SetValue(70); // the progress tick, say
    // The second identical set is silent; the first notifies, but neither ends the interaction, so
    // changed stays 0 until the release.
    slider.SetValue(70);
    QCOMPARE(rec.changes, QList<int>{70});
    QCOMPARE(rec.changed, 0);

    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);
    QCOMPARE(rec.changed, 1);
}

void TestKit::sliderDisabledDuringInteraction() {
    SkinSlider slider;
    QVERIFY(Arrange(slider, {.value = 50, .shown = true}));
    SliderRecorder rec;
    rec.Watch(&slider);

    const QPoint at = slider.ThumbRect().center();
    QTest::mousePress(&slider, Qt::LeftButton, {}, at);
    // Dragging 40 pixels changes the value while the interaction is open.
    QTest::mouseMove(&slider, at + QPoint(40, 0));
    QCOMPARE(rec.changed, 0);

    // The file ended and the controls were reset: the release will never reach the slider.
    slider.SetEnabled(false);
    // Disabling has to end the interaction by itself: one OnChanged, and the slider no longer
    // down.
    QCOMPARE(rec.changed, 1);
    QVERIFY(!slider.InInteraction());
    QVERIFY(!slider.isSliderDown());

    // The disabled widget does not accept the release and Qt Test warns about it; ignoreMessage
    // declares that warning as expected.
    QTest::ignoreMessage(QtWarningMsg, "Mouse event \"MouseRelease\" not accepted by receiving widget");
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);
    // The late release adds no second OnChanged.
    QCOMPARE(rec.changed, 1);
}

void TestKit::sliderIgnoresWheel() {
    SkinSlider slider;
    QVERIFY(Arrange(slider, {.value = 50}));
    SliderRecorder rec;
    rec.Watch(&slider);

    // One wheel notch (120 units, vertical) at the middle of the control, sent straight to the
    // widget.
    QWheelEvent wheel(QPointF(200, 15), QPointF(200, 15), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);

    QCOMPARE(slider.Value(), 50);
    QCOMPARE(rec.changes, QList<int>{});
    QCOMPARE(rec.changed, 0);
}

// ------------------------------------------------------------------------------------------ track bar

void TestKit::trackBarClickJumps_data() {
    QTest::addColumn<double>("where"); // along the bar, 0 = left edge, 1 = right edge
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");

    // The ends are exact; the inner rows accept a band of five either side of the proportional
    // value.
    QTest::newRow("left end") << 0.0 << 0 << 0;
    QTest::newRow("a quarter") << 0.25 << 20 << 30;
    QTest::newRow("middle") << 0.5 << 45 << 55;
    QTest::newRow("right end") << 1.0 << 100 << 100;
}

void TestKit::trackBarClickJumps() {
    QFETCH(double, where);
    QFETCH(int, lowest);
    QFETCH(int, highest);

    SkinTrackBar bar;
    QVERIFY(Arrange(bar, {.value = 70, .shown = true}));
    SliderRecorder rec;
    rec.Watch(&bar);

    // x is where × width, kept within the last pixel, since 1.0 × width would be one past the
    // widget.
    const QPoint at(qBound(0, int(where * bar.width()), bar.width() - 1), bar.height() / 2);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, at);

    QVERIFY2(bar.Value() >= lowest && bar.Value() <= highest, qPrintable(QString::number(bar.Value())));
    // The bar starts at 70, outside every row's band, so every click is exactly one change.
    QCOMPARE(rec.changes, QList<int>{bar.Value()});
    // Inner clicks must leave the thumb under the pointer; at the ends this is not required.
    if (where > 0.0 && where < 1.0)
        QVERIFY(bar.ThumbRect().contains(at));
}

void TestKit::trackBarDragFollowsPointer() {
    SkinTrackBar bar;
    QVERIFY(Arrange(bar, {.shown = true}));
    SliderRecorder rec;
    rec.Watch(&bar);

    // The press at x 40 jumps (one change), each move follows (two more), and the release adds
    // none: three in all.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(40, 15));
    QTest::mouseMove(&bar, QPoint(200, 15));
    QTest::mouseMove(&bar, QPoint(320, 15));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(320, 15));

    QCOMPARE(rec.changes.size(), 3);
    QCOMPARE(rec.changes.constLast(), bar.Value());
    QVERIFY(bar.ThumbRect().contains(QPoint(320, 15)));
    // The release has ended the drag.
    QVERIFY(!bar.isSliderDown());
}

void TestKit::trackBarProgramSetAndTag() {
    SkinTrackBar bar;
    QVERIFY(Arrange(bar, {.value = 100}));
    SliderRecorder rec;
    rec.Watch(&bar);

    // Same value, no notification.
    bar.SetValue(100);
    QCOMPARE(rec.changes, QList<int>{});
    bar.SetValue(bar.MinValue()); // muting
    QCOMPARE(rec.changes, QList<int>{0});
    // 250 clamps to 100, which differs from 0, so it is told.
    bar.SetValue(250);
    QCOMPARE(bar.Value(), 100);
    QCOMPARE(rec.changes, (QList<int>{0, 100}));

    // Tag round-trips an integer; here it holds the value the program later sets on the disabled
    // bar.
    bar.SetTag(70);
    QCOMPARE(bar.Tag(), 70);
    bar.SetEnabled(false);
    QVERIFY(!bar.Enabled());
    bar.SetValue(bar.Tag()); // the program still sets a disabled bar
    QCOMPARE(rec.changes, (QList<int>{0, 100, 70}));
}

void TestKit::trackBarTakesNoFocus() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* bar = new SkinTrackBar(&window);
    bar->SetMaxValue(100);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(bar);
    window.resize(400, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window must be active for setFocus to give the edit real focus.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    // With Qt::NoFocus neither a click nor Tab can give the bar focus.
    QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
    // A click at three quarters jumps the value above 50 while the edit keeps focus.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    QVERIFY(bar->Value() > 50);
    QVERIFY(edit->hasFocus());
    QVERIFY(!bar->hasFocus());

    // Nor does the keyboard reach it through the focus chain.
    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(!bar->hasFocus());
}

// A press whose change handler opens a modal box (the value could not be stored): the box takes the
// mouse, the release goes to it, and the control must not wait for that release any more.
void TestKit::pressTakenByModalBox_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("track bar") << QStringLiteral("track bar");
    QTest::newRow("slider track") << QStringLiteral("slider track");
    QTest::newRow("slider thumb") << QStringLiteral("slider thumb");
}

void TestKit::pressTakenByModalBox() {
    QFETCH(QString, control);

    QWidget window;
    SkinSliderBase* s = nullptr;
    // Both kinds are handled through the SkinSliderBase pointer; the widget is owned by the
    // window.
    if (control == QLatin1String("track bar")) {
        s = new SkinTrackBar(&window);
    } else {
        s = new SkinSlider(&window);
    }
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(s);
    window.resize(400, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // 50 leaves room on both sides of the thumb for the press points used below.
    s->SetValue(50);
    SliderRecorder rec;
    rec.Watch(s);

    bool boxShown = false;
    // The handler opens a modal box, whose event loop runs inside the press handling. boxShown
    // lets only the first change open a box, so later changes, including the final click's, do
    // not.
    connect(s, &SkinSliderBase::OnChange, &window, [&] {
        if (!boxShown) {
            boxShown = true;
            ShowSkinMessageBox(&window, QStringLiteral("attempt to write a readonly database"),
                               MsgCaption::Error, MsgType::Error, MsgButtons::OK);
        }
    });
    // The driver answers the box with Return as soon as it is up.
    ModalDriver<QMessageBox> driver([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });

    const QPoint thumb = s->ThumbRect().center();
    const QPoint left = LeftOfThumb(*s);
    // A thumb press changes nothing, so the 40-pixel move left brings the first change and the
    // box; a track press or a track bar press changes the value at once.
    if (control == QLatin1String("slider thumb")) {
        QTest::mousePress(s, Qt::LeftButton, {}, thumb);
        QTest::mouseMove(s, thumb - QPoint(40, 0));
    } else {
        QTest::mousePress(s, Qt::LeftButton, {}, left);
    }
    QVERIFY(driver.Acted());
    QVERIFY(!driver.TimedOut());
    // The release went to the box; the control never sees it.
    QVERIFY(!s->isSliderDown());
    // Only a SkinSlider has InInteraction and OnChanged to check.
    if (auto* slider = qobject_cast<SkinSlider*>(s)) {
        QVERIFY(!slider->InInteraction());
        QCOMPARE(rec.changed, 1); // the listener heard the interaction end
    }

    // The next press on it is taken.
    const int before = s->Value();
    // Sixty pixels beyond the right-of-thumb point, further towards the maximum: the value must
    // rise, so the control accepts presses again after the box.
    QTest::mouseClick(s, Qt::LeftButton, {}, RightOfThumb(*s) + QPoint(60, 0));
    QVERIFY2(s->Value() > before, qPrintable(QString::number(s->Value())));
}

// ---------------------------------------------------------------------------------------- message box

void TestKit::messageBoxShown_data() {
    QTest::addColumn<MsgButtons>("buttons");
    QTest::addColumn<MsgCaption>("caption");
    QTest::addColumn<MsgType>("type");
    QTest::addColumn<int>("key"); // 0: the box is closed instead
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("defaultButton");

    // As ints, to match what standardButton of the default button gives in the driver.
    const int ok = QMessageBox::Ok;
    const int yes = QMessageBox::Yes;
    // Enter takes the default button; Escape and closing give OK for an OK box, No for Yes/No and
    // Cancel for Yes/No/Cancel.
    QTest::newRow("OK, Enter") << MsgButtons::OK << MsgCaption::Error << MsgType::Error << int(Qt::Key_Return)
                               << MsgResult::OK << "Error" << int(QMessageBox::Critical) << ok;
    QTest::newRow("OK, Escape") << MsgButtons::OK << MsgCaption::Warning << MsgType::Warning
                                << int(Qt::Key_Escape) << MsgResult::OK << "Warning"
                                << int(QMessageBox::Warning) << ok;
    QTest::newRow("OK, closed") << MsgButtons::OK << MsgCaption::Information << MsgType::Information << 0
                                << MsgResult::OK << "Information" << int(QMessageBox::Information) << ok;
    QTest::newRow("Yes/No, Enter") << MsgButtons::YesNo << MsgCaption::Confirmation << MsgType::Confirmation
                                   << int(Qt::Key_Return) << MsgResult::Yes << "Confirmation"
                                   << int(QMessageBox::Question) << yes;
    // Caption Question with type Confirmation: the title follows the caption and the icon follows
    // the type.
    QTest::newRow("Yes/No, Escape") << MsgButtons::YesNo << MsgCaption::Question << MsgType::Confirmation
                                    << int(Qt::Key_Escape) << MsgResult::No << "Question"
                                    << int(QMessageBox::Question) << yes;
    QTest::newRow("Yes/No, closed") << MsgButtons::YesNo << MsgCaption::Confirmation << MsgType::Confirmation
                                    << 0 << MsgResult::No << "Confirmation" << int(QMessageBox::Question)
                                    << yes;
    QTest::newRow("Yes/No/Cancel, Enter")
        << MsgButtons::YesNoCancel << MsgCaption::Confirmation << MsgType::Confirmation << int(Qt::Key_Return)
        << MsgResult::Yes << "Confirmation" << int(QMessageBox::Question) << yes;
    QTest::newRow("Yes/No/Cancel, Escape")
        << MsgButtons::YesNoCancel << MsgCaption::Confirmation << MsgType::Confirmation << int(Qt::Key_Escape)
        << MsgResult::Cancel << "Confirmation" << int(QMessageBox::Question) << yes;
    QTest::newRow("Yes/No/Cancel, closed")
        << MsgButtons::YesNoCancel << MsgCaption::Confirmation << MsgType::Confirmation << 0
        << MsgResult::Cancel << "Confirmation" << int(QMessageBox::Question) << yes;
}

void TestKit::messageBoxShown() {
    QFETCH(MsgButtons, buttons);
    QFETCH(MsgCaption, caption);
    QFETCH(MsgType, type);
    QFETCH(int, key);
    QFETCH(MsgResult, answer);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(int, defaultButton);

    const QString text = QStringLiteral("Delete <b>these</b> files?");
    QString seenTitle, seenText;
    QWidget* seenParent = nullptr;
    Qt::WindowFlags seenFlags;
    int seenIcon = -1;
    int seenDefault = -1;
    QMessageBox::StandardButtons seenButtons;
    // The driver takes a snapshot of the box as it appears, then answers with the row's key or by
    // closing.
    ModalDriver<QMessageBox> driver([&](QMessageBox* box) {
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenParent = box->parentWidget();
        seenFlags = box->windowFlags();
        seenIcon = box->icon();
        seenButtons = box->standardButtons();
        // -1 when the box has no default button.
        seenDefault = box->defaultButton() ? int(box->standardButton(box->defaultButton())) : -1;
        if (key)
            QTest::keyClick(box, Qt::Key(key));
        else
            box->close();
    });

    SkinMessageBox skmsgMain(m_owner.get());
    // Show runs the box modally and returns only after the driver has answered it.
    const MsgResult result = skmsgMain.Show(text, caption, type, buttons);

    QVERIFY(driver.Acted());
    QVERIFY(!driver.TimedOut());
    QCOMPARE(result, answer);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, text);
    QCOMPARE(seenParent, m_owner.get());
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenDefault, defaultButton);
    const QMessageBox::StandardButtons expectedButtons =
        buttons == MsgButtons::OK      ? QMessageBox::StandardButtons(QMessageBox::Ok)
        : buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                       : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QCOMPARE(seenButtons, expectedButtons);
    // With CustomizeWindowHint set, only the listed hints apply, so the box keeps its title bar
    // but has no close button.
    QVERIFY(!(seenFlags & Qt::WindowCloseButtonHint));
    QVERIFY(seenFlags & Qt::CustomizeWindowHint);
    QVERIFY(seenFlags & Qt::WindowTitleHint);
}

void TestKit::messageBoxAnswerer_data() {
    QTest::addColumn<MsgButtons>("buttons");
    QTest::addColumn<QList<MsgResult>>("queued");
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("pendingAfter");

    // A queued answer that fits the box's buttons is used, and the box is never shown.
    QTest::newRow("queued Yes") << MsgButtons::YesNo << QList<MsgResult>{MsgResult::Yes} << MsgResult::Yes
                                << true << 0;
    QTest::newRow("queued Cancel") << MsgButtons::YesNoCancel << QList<MsgResult>{MsgResult::Cancel}
                                   << MsgResult::Cancel << true << 0;
    QTest::newRow("queued OK, one left")
        << MsgButtons::OK << QList<MsgResult>{MsgResult::OK, MsgResult::No} << MsgResult::OK << true << 1;
    // Without a queued answer the result is the same as closing the box: OK, No or Cancel.
    QTest::newRow("nothing queued, OK")
        << MsgButtons::OK << QList<MsgResult>{} << MsgResult::OK << false << 0;
    QTest::newRow("nothing queued, Yes/No")
        << MsgButtons::YesNo << QList<MsgResult>{} << MsgResult::No << false << 0;
    QTest::newRow("nothing queued, Yes/No/Cancel")
        << MsgButtons::YesNoCancel << QList<MsgResult>{} << MsgResult::Cancel << false << 0;
    // Cancel does not fit a Yes/No box: it is not used, stays pending, and the call returns the
    // default No unanswered.
    QTest::newRow("a button the box lacks")
        << MsgButtons::YesNo << QList<MsgResult>{MsgResult::Cancel} << MsgResult::No << false << 1;
}

void TestKit::messageBoxAnswerer() {
    QFETCH(MsgButtons, buttons);
    QFETCH(QList<MsgResult>, queued);
    QFETCH(MsgResult, answer);
    QFETCH(bool, answered);
    QFETCH(int, pendingAfter);

    // Any real box here would be a failure: close it so that the test cannot hang.
    ModalDriver<QWidget> guard([](QWidget* w) { w->close(); });
    // Records every wrapper request in Asked and answers it from the queue when a fitting answer
    // is there.
    DialogAnswerer answerer;
    for (MsgResult r : queued)
        answerer.AnswerMessage(r);

    const QString text = "Are you sure you want to delete the selected audiobook from the library?";
    const MsgResult result =
        ShowSkinMessageBox(m_owner.get(), text, MsgCaption::Confirmation, MsgType::Confirmation, buttons);

    // The guard never acting shows that no real window was shown.
    QVERIFY(!guard.Acted());
    QCOMPARE(result, answer);
    QCOMPARE(answerer.Pending(), pendingAfter);
    // The request is recorded once whether or not it was answered.
    QCOMPARE(answerer.Asked().size(), 1);
    const DialogRequest& asked = answerer.Asked().constFirst();
    QCOMPARE(asked.kind, DialogKind::Message);
    QCOMPARE(asked.caption, QString("Confirmation"));
    QCOMPARE(asked.text, text);
    QCOMPARE(asked.type, MsgType::Confirmation);
    QCOMPARE(asked.buttons, buttons);
    QCOMPARE(asked.answered, answered);
}

void TestKit::messageBoxesInterface() {
    SkinMessageBox skmsgMain(m_owner.get());
    // Makes this wrapper the target of the common ShowMessageBox, which the answerer then
    // intercepts.
    SetMessageBoxes(&skmsgMain);
    {
        DialogAnswerer answerer;
        answerer.AnswerMessage(MsgResult::OK);
        // The store's boxes reach the user interface through the common interface.
        const MsgResult result =
            ShowMessageBox("Database was successfully updated from the version 1 to 2.",
                           MsgCaption::Information, MsgType::Information, MsgButtons::OK);
        QCOMPARE(result, MsgResult::OK);
        QCOMPARE(answerer.Asked().size(), 1);
        QCOMPARE(answerer.Asked().constFirst().caption, QString("Information"));
        QVERIFY(answerer.Asked().constFirst().answered);
    }

    // Unregistered before the wrapper goes out of scope.
    SetMessageBoxes(nullptr);

    // A start-up failure ends the program as soon as its event loop starts.
    QProcess child;
    // Runs this same executable with the flag, so main goes to TerminationChild. The 30-second
    // wait is longer than its 10-second safety timer, so a hang shows up as exit code 3 and not as
    // a timeout.
    child.start(QCoreApplication::applicationFilePath(), {"--termination-child"});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // 0 means the loop ended at once; 4 means no termination request reached the wrapper, and 3
    // means the safety timer fired.
    QCOMPARE(child.exitCode(), 0);
}

// ---------------------------------------------------------------------------------------- input query

void TestKit::inputQueryShown_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("text");

    QTest::newRow("edited and confirmed") << int(Qt::Key_Return) << true << "My Book (unabridged)";
    // Escape returns not confirmed with empty text, neither the preset nor what was typed.
    QTest::newRow("cancelled with Escape") << int(Qt::Key_Escape) << false << "";
}

void TestKit::inputQueryShown() {
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    QFETCH(QString, text);

    QString seenTitle, seenPrompt, seenPreset;
    ModalDriver<QInputDialog> driver([&](QInputDialog* dialog) {
        seenTitle = dialog->windowTitle();
        seenPrompt = dialog->labelText();
        seenPreset = dialog->textValue();
        auto* edit = dialog->findChild<QLineEdit*>();
        QVERIFY(edit);
        // Selecting everything first makes the typed text replace the preset.
        edit->selectAll();
        QTest::keyClicks(edit, "My Book (unabridged)");
        QTest::keyClick(edit, Qt::Key(key));
    });

    SkinInputDialog sidMain(m_owner.get());
    const InputQueryResult result =
        sidMain.InputQuery("Add to Library", "Enter a name for the audiobook:", "My Book");

    QVERIFY(driver.Acted());
    QVERIFY(!driver.TimedOut());
    QCOMPARE(seenTitle, QString("Add to Library"));
    QCOMPARE(seenPrompt, QString("Enter a name for the audiobook:"));
    QCOMPARE(seenPreset, QString("My Book"));
    QCOMPARE(result.confirmed, confirmed);
    QCOMPARE(result.text, text);
}

void TestKit::inputQueryAnswerer_data() {
    QTest::addColumn<bool>("queue");
    QTest::addColumn<bool>("queuedConfirm");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("answered");

    QTest::newRow("confirmed") << true << true << true << "New Name" << true;
    // An empty text is a valid confirmed answer, told apart from cancelling only by confirmed.
    QTest::newRow("confirmed empty") << true << true << true << "" << true;
    // The cancelled row queues the text "ignored", yet the result text is empty: a cancelled
    // answer's text is dropped.
    QTest::newRow("cancelled") << true << false << false << "" << true;
    // Without a queued answer the call returns not confirmed with empty text, and the request is
    // marked unanswered.
    QTest::newRow("nothing queued") << false << false << false << "" << false;
}

void TestKit::inputQueryAnswerer() {
    QFETCH(bool, queue);
    QFETCH(bool, queuedConfirm);
    QFETCH(bool, confirmed);
    QFETCH(QString, text);
    QFETCH(bool, answered);

    ModalDriver<QWidget> guard([](QWidget* w) { w->close(); });
    DialogAnswerer answerer;
    if (queue)
        answerer.AnswerInput(queuedConfirm, queuedConfirm ? text : QString("ignored"));

    const InputQueryResult result =
        InputQuery(m_owner.get(), "Edit Audiobook", "Enter a new name for the audiobook:", "Old Name");

    QVERIFY(!guard.Acted());
    QCOMPARE(result.confirmed, confirmed);
    QCOMPARE(result.text, text);
    QCOMPARE(answerer.Asked().size(), 1);
    const DialogRequest& asked = answerer.Asked().constFirst();
    QCOMPARE(asked.kind, DialogKind::Input);
    QCOMPARE(asked.caption, QString("Edit Audiobook"));
    QCOMPARE(asked.text, QString("Enter a new name for the audiobook:"));
    QCOMPARE(asked.preset, QString("Old Name"));
    QCOMPARE(asked.answered, answered);
}

// ------------------------------------------------------------------------------- folder and file dialogs

void TestKit::nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qtFilters");

    // Each name and pattern pair becomes "name (patterns)" with semicolons turned into spaces and
    // *.* into *; names that carry their own parentheses therefore show the patterns twice.
    QTest::newRow("audio files") << PlayFilesFilter
                                 << QStringList{
                                        "All Supported Formats (*.mp3 *.ogg *.aac *.mp4 *.m4a *.m4b *.wav)",
                                        "MP3 Audio (*.mp3) (*.mp3)",
                                        "Ogg Vorbis (*.ogg) (*.ogg)",
                                        "Advanced Audio Coding (*.aac;*.mp4;*.m4a;*.m4b) (*.aac *.mp4 "
                                        "*.m4a *.m4b)",
                                        "Waveform Audio (*.wav) (*.wav)",
                                        "All Files (*.*) (*)"};
    QTest::newRow("playlists") << "Audiobook Playlists (*.abook)|*.abook|All Files (*.*)|*.*"
                               << QStringList{"Audiobook Playlists (*.abook) (*.abook)",
                                              "All Files (*.*) (*)"};
    // A trailing name without a pattern part is dropped.
    QTest::newRow("a name without patterns")
        << "Text Documents (*.txt)|*.txt|Dangling" << QStringList{"Text Documents (*.txt) (*.txt)"};
    // An empty filter gives an empty list.
    QTest::newRow("empty") << "" << QStringList{};
}

void TestKit::nameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, qtFilters);
    QCOMPARE(QtNameFilters(filter), qtFilters);
}

void TestKit::fileDialogsAnswerer_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("queue");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("filterIndex");

    const QStringList two{"/books/a.mp3", "/books/b.mp3"};
    // FilterIndex counts from 1: 3 is the third filter.
    QTest::newRow("open: files chosen") << int(DialogKind::OpenFile) << true << true << two << 3;
    // A cancelled open dialog keeps its starting index of 1.
    QTest::newRow("open: cancelled") << int(DialogKind::OpenFile) << true << false << QStringList{} << 1;
    QTest::newRow("open: nothing queued")
        << int(DialogKind::OpenFile) << false << false << QStringList{} << 1;
    QTest::newRow("save: file chosen")
        << int(DialogKind::SaveFile) << true << true << QStringList{"/books/My Book.abook"} << 2;
    // A folder dialog has no filter; the index is not compared for it.
    QTest::newRow("folder: chosen") << int(DialogKind::Folder) << true << true << QStringList{"/books/Saga"}
                                    << 0;
    QTest::newRow("folder: cancelled") << int(DialogKind::Folder) << true << false << QStringList{} << 0;
    QTest::newRow("folder: nothing queued")
        << int(DialogKind::Folder) << false << false << QStringList{} << 0;
}

void TestKit::fileDialogsAnswerer() {
    QFETCH(int, kind);
    QFETCH(bool, queue);
    QFETCH(bool, accepted);
    QFETCH(QStringList, paths);
    QFETCH(int, filterIndex);

    ModalDriver<QWidget> guard([](QWidget* w) { w->close(); });
    DialogAnswerer answerer;
    // The kind travels through the data rows as an int and is cast back here.
    const auto dialogKind = DialogKind(kind);
    if (queue) {
        // A cancel of any kind is queued as Dismissed; otherwise the answer matching the kind is
        // queued.
        if (!accepted)
            answerer.Queue(DialogAnswer::Dismissed(dialogKind));
        else if (dialogKind == DialogKind::OpenFile)
            answerer.Queue(DialogAnswer::OpenFiles(paths, filterIndex));
        else if (dialogKind == DialogKind::SaveFile)
            answerer.Queue(DialogAnswer::SaveFile(paths.value(0), filterIndex));
        else
            answerer.Queue(DialogAnswer::Folder(paths.value(0)));
    }

    bool result = false;
    if (dialogKind == DialogKind::Folder) {
        FolderDialog ssddAddDirectory;
        ssddAddDirectory.Title = "Select directory to scan for supported file formats";
        result = ssddAddDirectory.Execute(m_owner.get());
        // For an empty list, value(0) gives an empty string, so a cancelled or unanswered folder
        // dialog leaves Directory empty.
        QCOMPARE(ssddAddDirectory.Directory, paths.value(0));
        QCOMPARE(answerer.Asked().value(0).caption, ssddAddDirectory.Title);
    } else {
        const bool open = dialogKind == DialogKind::OpenFile;
        FileDialog dialog(open ? FileDialog::Mode::Open : FileDialog::Mode::Save);
        dialog.Title = open ? "Select files to play" : "Export audiobook to file";
        dialog.Filter = open ? PlayFilesFilter : "Audiobook Playlists (*.abook)|*.abook|All Files (*.*)|*.*";
        dialog.DefaultExt = open ? "mp3" : "abook";
        dialog.MultiSelect = open;
        result = dialog.Execute(m_owner.get());
        QCOMPARE(dialog.Files, paths);
        // FileName is the first chosen path, or empty when nothing was chosen.
        QCOMPARE(dialog.FileName, paths.value(0));
        QCOMPARE(dialog.FilterIndex, filterIndex);
        const DialogRequest asked = answerer.Asked().value(0);
        QCOMPARE(asked.caption, dialog.Title);
        QCOMPARE(asked.filter, dialog.Filter);
        QCOMPARE(asked.defaultExt, dialog.DefaultExt);
        QCOMPARE(asked.multiSelect, open);
        // The request records the starting index of 1, whatever the answer then sets.
        QCOMPARE(asked.filterIndex, 1);
    }

    QVERIFY(!guard.Acted());
    QCOMPARE(result, accepted);
    QCOMPARE(answerer.Asked().size(), 1);
    QCOMPARE(answerer.Asked().constFirst().kind, dialogKind);
    QCOMPARE(answerer.Asked().constFirst().answered, queue);
    // In every row, any queued answer has been used up.
    QCOMPARE(answerer.Pending(), 0);
}

void TestKit::openFileDialogShown() {
    const QString folder = m_home->root() + "/Books";
    QVERIFY(QDir().mkpath(folder));
    // Empty files: two match audio filters, and notes.txt matches only All Files.
    for (const char* name : {"chapter 1.mp3", "chapter 2.ogg", "notes.txt"}) {
        QFile f(folder + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // The default-extension rule of the add and play dialogs: by filter index.
    QStringList typeChanges;
    FileDialog odPlayFile;
    odPlayFile.Title = "Select files to play";
    odPlayFile.Filter = PlayFilesFilter;
    odPlayFile.DefaultExt = "mp3";
    odPlayFile.MultiSelect = true;
    odPlayFile.InitialDir = folder;
    // Called with the dialog when the filter changes; maps the 1-based FilterIndex to an extension
    // and logs "index:ext".
    odPlayFile.OnTypeChange = [&typeChanges](FileDialog& d) {
        static const char* const exts[] = {"mp3", "mp3", "ogg", "m4b", "wav", "mp3"};
        // Indices outside 1..6 leave DefaultExt as it was.
        if (d.FilterIndex >= 1 && d.FilterIndex <= 6)
            d.DefaultExt = exts[d.FilterIndex - 1];
        typeChanges << QString::number(d.FilterIndex) + ":" + d.DefaultExt;
    };

    QString seenTitle, suffixBefore, suffixAfter;
    QStringList shownNames;
    bool nonNative = false;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    ModalDriver<QFileDialog> driver([&](QFileDialog* dialog) {
        seenTitle = dialog->windowTitle();
        nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        mode = dialog->fileMode();
        suffixBefore = dialog->defaultSuffix();
        // The detail view shows every column whole: Size, Type and Date Modified as wide as their
        // contents, all of them inside the view.
        auto* view = dialog->findChild<QTreeView*>("treeView");
        QVERIFY(view && view->isVisible());
        // Waits for the directory model to list the folder; the first filter shows the two audio
        // files.
        QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) >= 2);
        QApplication::processEvents();
        const QHeaderView* header = view->header();
        QCOMPARE(header->count(), 4);
        // Columns 1 to 3 must be visible and at least as wide as their contents.
        for (int column = 1; column < 4; ++column) {
            QVERIFY(!header->isSectionHidden(column));
            QVERIFY2(header->sectionSize(column) >=
                         static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column),
                     qPrintable(QString::number(column)));
        }
        // The name column keeps at least 200 pixels, and the header must fit the viewport.
        QVERIFY(header->sectionSize(0) >= 200);
        QVERIFY(header->length() <= view->viewport()->width());
        auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(combo);
        for (int i = 0; i < combo->count(); ++i)
            shownNames << combo->itemText(i);
        // The user picks "Ogg Vorbis (*.ogg)", the third filter.
        combo->setFocus();
        // Two Down presses move from filter 1 to 2 and then 3, each calling OnTypeChange, which
        // gives "2:mp3" and then "3:ogg".
        QTest::keyClick(combo, Qt::Key_Down);
        QTest::keyClick(combo, Qt::Key_Down);
        // The dialog's default suffix now follows the DefaultExt that the callback set.
        suffixAfter = dialog->defaultSuffix();
        // A typed name without extension gets the default one.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit);
        edit->setText("chapter 2");
        // "chapter 2" with the default suffix ogg names an existing file, which ExistingFiles mode
        // accepts.
        QTest::keyClick(edit, Qt::Key_Return);
    });

    const bool chosen = odPlayFile.Execute(m_owner.get());

    QVERIFY(driver.Acted());
    QVERIFY(!driver.TimedOut());
    QCOMPARE(seenTitle, QString("Select files to play"));
    QVERIFY(nonNative);
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    // The type combo shows the names alone, without the appended pattern lists.
    QCOMPARE(shownNames, (QStringList{"All Supported Formats", "MP3 Audio (*.mp3)", "Ogg Vorbis (*.ogg)",
                                      "Advanced Audio Coding (*.aac;*.mp4;*.m4a;*.m4b)",
                                      "Waveform Audio (*.wav)", "All Files (*.*)"}));
    QCOMPARE(suffixBefore, QString("mp3"));
    QCOMPARE(typeChanges, (QStringList{"2:mp3", "3:ogg"}));
    QCOMPARE(suffixAfter, QString("ogg"));
    QVERIFY(chosen);
    QCOMPARE(odPlayFile.Files, QStringList{folder + "/chapter 2.ogg"});
    QCOMPARE(odPlayFile.FileName, folder + "/chapter 2.ogg");
    QCOMPARE(odPlayFile.FilterIndex, 3);
}

void TestKit::folderDialogShown() {
    const QString folder = m_home->root() + "/Library";
    // Saga is the subfolder the driver types and chooses.
    QVERIFY(QDir().mkpath(folder + "/Saga"));

    QString seenTitle;
    bool dirsOnly = false;
    bool nonNative = false;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QStringList visibleToolButtons;
    ModalDriver<QFileDialog> driver([&](QFileDialog* dialog) {
        seenTitle = dialog->windowTitle();
        dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        mode = dialog->fileMode();
        // Collects the names of the visible tool buttons; none may be shown.
        for (QToolButton* b : dialog->findChildren<QToolButton*>())
            if (b->isVisible())
                visibleToolButtons << b->objectName();
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit);
        edit->setText("Saga");
        QTest::keyClick(edit, Qt::Key_Return);
        // Should Return only have entered the folder, the button chooses it.
        if (dialog->isVisible()) {
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            QVERIFY(buttons);
            // Clicking Open chooses the folder that Return entered.
            buttons->button(QDialogButtonBox::Open)->click();
        }
    });

    FolderDialog ssddPlayDirectory;
    ssddPlayDirectory.Title = "Select directory to scan for supported file formats";
    ssddPlayDirectory.InitialDir = folder;
    const bool chosen = ssddPlayDirectory.Execute(m_owner.get());

    QVERIFY(driver.Acted());
    QVERIFY(!driver.TimedOut());
    QCOMPARE(seenTitle, ssddPlayDirectory.Title);
    QVERIFY(nonNative);
    QVERIFY(dirsOnly);
    QCOMPARE(mode, QFileDialog::Directory);
    // No navigation tool buttons are visible in the folder dialog.
    QCOMPARE(visibleToolButtons, QStringList{});
    QVERIFY(chosen);
    QCOMPARE(ssddPlayDirectory.Directory, folder + "/Saga");
}

// The child for messageBoxesInterface: a start that failed asks for termination before the event loop
// runs; the loop must then end at once with 0 (3 would mean it ran on until the safety timer).
static int TerminationChild(int argc, char** argv) {
    // The child builds its own application, which is why main checks the flag before creating one.
    QApplication app(argc, argv);
    // A wrapper without parent, registered so that RequestTermination reaches it.
    SkinMessageBox skmsgMain;
    SetMessageBoxes(&skmsgMain);
    // Requested before the event loop starts, as a failed start-up would do.
    RequestTermination();
    SetMessageBoxes(nullptr);
    // 4 if the request did not reach the wrapper.
    if (!skmsgMain.TerminationRequested())
        return 4;
    // Safety timer: exit code 3 if the loop was still running after 10 seconds.
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(3); });
    // Returns 0 when the pending termination ends the loop at once.
    return app.exec();
}

int main(int argc, char** argv) {
    // Checked before any QApplication exists, since the child creates its own.
    if (argc > 1 && qstrcmp(argv[1], "--termination-child") == 0)
        return TerminationChild(argc, argv);
    QApplication app(argc, argv);
    TestKit test;
    // qExec runs the slots in order and passes the command line on, so Qt Test options still work.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kit.moc"
