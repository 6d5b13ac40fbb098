// The walk through a book's files: Previous/Next from every state, at the edges of the list and when the
// walk finds nothing, and the double click in the file list, played by the real engine on SDL's dummy
// driver from a library in a temporary home.

#include "audiocapture.h"
#include "common/clock.h"
#include "common/commonfuncs.h"
#include "fifowatchdog.h"
#include "transporttest.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/transport/transport.h"
#include "windowfixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

// Checks how the transport walks a book's files with Previous and Next, and with a double click in
// the file list, against the real playback engine. Each test builds a book with StartWithBook and
// puts the window into a state with EnterState. It then fires an action or a click and checks the
// player, the saved book fields and the panel. While stopped, the change happens at once and
// nothing plays. While playing or paused, only a pending flag is set, and QTRY_COMPARE waits until
// the switch lands and playback runs. init and cleanup give every test function its own fresh
// fixture.
class TestTransportWalk : public velmora::test::TransportTest {
    Q_OBJECT
    // Q_OBJECT's own tr() would hide the transport's.
    using TransportTest::tr;
private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    // Qt Test runs each function that has a _data partner once per row that the partner adds, with
    // the row's columns read by QFETCH.
    void previousNext_data();
    void previousNext();
    void previousNextAtTheEdges_data();
    void previousNextAtTheEdges();
    void deferredWalkFindsNothingResets();
    void doubleClick_data();
    void doubleClick();
    void doubleClickWithoutFocusedEntryDoesNothing();
    void fifosAreSkipped();
};

// Makes twelve rows: four cases in each of three states. In book, Long is at index 1, so Next
// expects 2 and Previous expects 0. In gappy, Long is at 2, and the Text entries at 1 and 3 cannot
// be played, so Next expects 4 and Previous expects 0.
void TestTransportWalk::previousNext_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("expected");
    const QStringList book{Short1, Long, Short2};
    const QStringList gappy{Short1, Text, Long, Text, Short2};
    for (const char* state : {"playing", "paused", "stopped"}) {
        QTest::addRow("next while %s", state) << "actNext" << state << book << 2;
        QTest::addRow("previous while %s", state) << "actPrevious" << state << book << 0;
        QTest::addRow("next skips an unplayable file while %s", state) << "actNext" << state << gappy << 4;
        QTest::addRow("previous skips an unplayable file while %s", state)
            << "actPrevious" << state << gappy << 0;
    }
}

void TestTransportWalk::previousNext() {
    QFETCH(QString, command);
    QFETCH(QString, state);
    QFETCH(QStringList, files);
    QFETCH(int, expected);

    // The walk always starts from Long, and the book is saved at 4000 ms into it, so a later
    // position under 1500 shows that the new file was not resumed from there.
    const int current = static_cast<int>(files.indexOf(Long));
    const std::int32_t id = StartWithBook(files, current, 4000);
    // Files gives the book's file IDs in list order, so the row's index turns into the ID the
    // player must end on.
    const std::int32_t expectedID = Files(id).at(expected);
    QVERIFY(w.EnterState(state));

    w.action(command)->trigger();
    // While stopped, the walk just moves the current file, sets the saved position to 0 and leaves
    // the Play button showing.
    if (state == QLatin1String("stopped")) {
        // At once, without playing.
        QCOMPARE(PlaybackState, psStopped);
        QCOMPARE(w.state().Player.CurFileID, expectedID);
        QCOMPARE(w.state().Player.StartPosMs, qint64(0));
        QCOMPARE(panel().ssTrackPos->Value(), 0);
        QCOMPARE(panel().sslNowPlaying->text(), files.at(expected));
        QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(expectedID));
        QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("0"));
        CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
        // Play then starts it from 0.
        QVERIFY(w.PlayAndWait());
        QCOMPARE(w.state().Player.CurFileID, expectedID);
        QVERIFY(GetPositionMs(w.state().Player.Channel) < 1500);
        return;
    }
    // Deferred: nothing changes until the fade-out has ended.
    QVERIFY(command == QLatin1String("actNext") ? w.state().Pending.NextRequested
                                                : w.state().Pending.PrevRequested);
    QCOMPARE(PlaybackState, state == QLatin1String("playing") ? psPlaying : psPaused);
    QCOMPARE(w.state().Player.CurFileID, Files(id).at(current));

    // QTRY_COMPARE polls until its timeout, which gives the fade-out and the switch time to
    // finish.
    QTRY_COMPARE(w.state().Player.CurFileID, expectedID);
    QTRY_COMPARE(PlaybackState, psPlaying);
    // No pending request may be left once the new file is playing.
    QVERIFY(!w.AnyFlagSet());
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(expectedID));
    QVERIFY(GetPositionMs(w.state().Player.Channel) < 1500);
    CheckLook(1, QStringLiteral("&Pause"), QStringLiteral("Pause the playback"));
    w.CheckSeekControls(true);
}

// A current of -1 starts the book with no current file. In the two-file books, index 1 is the last
// file and index 0 the first.
void TestTransportWalk::previousNextAtTheEdges_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("current");
    QTest::newRow("next on the last file while playing") << "actNext"
                                                         << "playing" << 1;
    QTest::newRow("previous on the first file while playing") << "actPrevious"
                                                              << "playing" << 0;
    QTest::newRow("next on the last file while stopped") << "actNext"
                                                         << "stopped" << 1;
    QTest::newRow("previous on the first file while paused") << "actPrevious"
                                                             << "paused" << 0;
    QTest::newRow("next without a current file") << "actNext"
                                                 << "stopped" << -1;
    QTest::newRow("previous without a current file") << "actPrevious"
                                                     << "stopped" << -1;
}

void TestTransportWalk::previousNextAtTheEdges() {
    QFETCH(QString, command);
    QFETCH(QString, state);
    QFETCH(int, current);

    const std::int32_t id = StartWithBook({Long, Long}, current, 3000);
    // The clock is advanced before the action, so a walk that wrongly counted played time would
    // change BookTimePlayed.
    TestClock clock;
    QVERIFY(w.EnterState(state));
    const std::int32_t fileID = w.state().Player.CurFileID;
    // The action must leave the progress timer as it found it, running or not.
    const bool progressWasActive = tr().tmrProgress.isActive();
    clock.Advance(500);
    const qint64 played = BookTimePlayed(id);

    w.action(command)->trigger();
    // Neither counts time nor fades.
    QVERIFY(!w.AnyFlagSet());
    QCOMPARE(BookTimePlayed(id), played);
    QCOMPARE(tr().tmrProgress.isActive(), progressWasActive);
    // Waits so that a deferred change, had one been started, would have time to show before the
    // state is checked.
    QTest::qWait(350);
    QCOMPARE(PlaybackState, state == QLatin1String("playing")  ? psPlaying
                            : state == QLatin1String("paused") ? psPaused
                                                               : psStopped);
    QCOMPARE(w.state().Player.CurFileID, fileID);
}

void TestTransportWalk::deferredWalkFindsNothingResets() {
    // Next while playing with nothing probeable after the current file: the player resets and the old
    // file stays current at 0. The same while stopped changes nothing.
    const std::int32_t id = StartWithBook({Long, Text}, 0, 6000);
    const std::int32_t longID = Files(id).at(0);

    // Stopped: the only file after Long is Text, so Next finds nothing and even the saved 6000 ms
    // stays.
    act("actNext")->trigger();
    QCOMPARE(w.state().Player.CurFileID, longID);
    QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("6000"));
    QCOMPARE(w.state().Player.StartPosMs, qint64(6000));

    // Playing: Next is deferred. After the fade, the failed walk stops the player and rewinds Long
    // to 0 instead of leaving it playing.
    QVERIFY(w.PlayAndWait());
    act("actNext")->trigger();
    QVERIFY(w.state().Pending.NextRequested);
    QTRY_COMPARE(PlaybackState, psStopped);
    QVERIFY(!w.state().Pending.NextRequested);
    QCOMPARE(w.state().Player.CurFileID, longID);
    QCOMPARE(w.state().Player.StartPosMs, qint64(0));
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(longID));
    QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("0"));
    CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
    w.CheckSeekControls(false);
    QCOMPARE(panel().ssTrackPos->Value(), 0);
}

// row is the row clicked and expected the index that ends up playing. Row 2 is Text, so the walk
// goes on to 3. Row 1 is the current file, which restarts from 0 rather than from 4000.
void TestTransportWalk::doubleClick_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("expected");
    // The book: Short1, Long (current), Text, Short2.
    QTest::newRow("stopped: the clicked file") << "stopped" << 0 << 0;
    QTest::newRow("stopped: unplayable, the next one") << "stopped" << 2 << 3;
    QTest::newRow("stopped: the current file from 0") << "stopped" << 1 << 1;
    QTest::newRow("playing: the clicked file") << "playing" << 0 << 0;
    QTest::newRow("playing: unplayable, the next one") << "playing" << 2 << 3;
    QTest::newRow("paused: the clicked file") << "paused" << 3 << 3;
}

void TestTransportWalk::doubleClick() {
    QFETCH(QString, state);
    QFETCH(int, row);
    QFETCH(int, expected);

    const QStringList files{Short1, Long, Text, Short2};
    const std::int32_t id = StartWithBook(files, 1, 4000);
    const std::int32_t expectedID = Files(id).at(expected);
    QVERIFY(w.EnterState(state));

    // A real double click on the row, as the user makes it.
    QTreeView* list = w.fm().vstFileList;
    // An invalid rectangle would mean the row is not laid out, and the clicks would miss it.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QVERIFY(rect.isValid());
    // The widget form of mouseDClick sends the double click alone; the view wants the press first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // The current index proves the click selected the row that the slot will read.
    QCOMPARE(list->currentIndex().row(), row);

    // Playing or paused: the clicked row is recorded and applied after the fade. Stopped: the file
    // switches at once. Both paths must end playing the expected file.
    if (state != QLatin1String("stopped")) {
        QVERIFY(w.state().Pending.PlayIndexRequested);
        QCOMPARE(w.state().Pending.ClickedFileIdx, row);
    } else {
        QCOMPARE(w.state().Player.CurFileID, expectedID);
    }
    QTRY_COMPARE(w.state().Player.CurFileID, expectedID);
    QTRY_COMPARE(PlaybackState, psPlaying);
    QVERIFY(!w.AnyFlagSet());
    QVERIFY(GetPositionMs(w.state().Player.Channel) < 1500);
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(expectedID));
    QCOMPARE(panel().sslNowPlaying->text(), files.at(expected));
}

void TestTransportWalk::doubleClickWithoutFocusedEntryDoesNothing() {
    const std::int32_t id = StartWithBook({Short1, Long}, 1, 4000);
    // With no current index, the slot has no row to play, so the state, the file and the saved
    // 4000 ms must stay as they were.
    w.fm().vstFileList->setCurrentIndex(QModelIndex());
    tr().vstFileListDblClick();
    QCOMPARE(PlaybackState, psStopped);
    QCOMPARE(w.state().Player.CurFileID, Files(id).at(1));
    QCOMPARE(w.state().Player.StartPosMs, qint64(4000));
}

void TestTransportWalk::fifosAreSkipped() {
    // FIFOs stand in the book where recordings could be, and nobody ever writes to them: they cannot be
    // opened, and are skipped like any file that cannot be.
    const QString fifo = w.HomeDir(QStringLiteral("fifo.mp3"));
    QVERIFY(MakeFifo(fifo));
    FifoWatchdog watchdog({fifo});
    // IDs 0 and 2 are the FIFO. Play skips 0 to land on 1, Next skips 2 to reach 3, and Previous
    // skips 2 again to get back to 1.
    const std::int32_t id = StartWithBook({fifo, Short1, fifo, Short2});
    const QList<std::int32_t> ids = Files(id);

    // Play finds the first file that opens.
    QVERIFY(w.PlayAndWait());
    QCOMPARE(w.state().Player.CurFileID, ids.at(1));
    // Next walks past the second FIFO.
    w.action(QStringLiteral("actNext"))->trigger();
    QTRY_COMPARE(w.state().Player.CurFileID, ids.at(3));
    QTRY_COMPARE(PlaybackState, psPlaying);
    QCOMPARE(panel().sslNowPlaying->text(), Short2);
    // Previous walks back past it again.
    w.action(QStringLiteral("actPrevious"))->trigger();
    QTRY_COMPARE(w.state().Player.CurFileID, ids.at(1));
    QTRY_COMPARE(PlaybackState, psPlaying);
    // Stop returns false when the window blocked on opening the FIFO, and the test fails with the
    // message.
    QVERIFY2(watchdog.Stop(), "the window waited for a writer to a FIFO");
    // Asked must stay empty through the whole walk.
    QCOMPARE(w.Asked().size(), 0);
}

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class lives in this
// .cpp file.
QTEST_MAIN(TestTransportWalk)
#include "tst_transportwalk.moc"
