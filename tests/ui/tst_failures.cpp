// A library that stops taking writes while the program runs: the command, control, timer or later
// launch whose work fails ends with one Error box, the controls show what the library holds, the
// transport follows the stream, and the program goes on.

#include "windowfixture.h"

#include "app/commandlinerun.h"
#include "common/commonfuncs.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "platform/singleinstance.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/transport/transport.h"

#include <QAction>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

// Later launches, handed over by the test itself (NewInstanceLoad) rather than through a socket.
class HandOvers : public OneInstance {
public:
    Role Start(const QStringList&, const QString&, const QList<QByteArray>&) override { return Role::First; }
    void StartTakingHandOvers() override {}
    // A later launch's command line, carried out as the window gets it from the event loop.
    void HandOver(const QStringList& arguments) {
        emit NewInstanceLoad(arguments, QDir::tempPath(), {});
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
};

const QString Short = QStringLiteral("tone_cbr_44100_2.mp3"); // 3 s
const QString Long = QStringLiteral("tone_long_44100_1.mp3"); // 20 s

} // namespace

class TestFailures : public QObject {
    Q_OBJECT
    WindowFixture w;

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }
    void failedCommandShowsOneErrorBox_data();
    void failedCommandShowsOneErrorBox();
    void failedTickIsReported();
    void failedControlShowsStoredState_data();
    void failedControlShowsStoredState();
    void failedTimePlayedWriteKeepsTheTick_data();
    void failedTimePlayedWriteKeepsTheTick();
    void failedWorkAfterTheStopShowsStoredFile_data();
    void failedWorkAfterTheStopShowsStoredFile();
    void failedNewBookShowsStoredFile_data();
    void failedNewBookShowsStoredFile();
    void failureOfTheRestoreIsLogged();

private:
    // Every write to the two tables fails from now on, as with a library file that became read-only.
    void MakeLibraryReadOnly() const {
        QString sql;
        for (const char* table : {"Abooks", "Files"}) {
            for (const char* kind : {"INSERT", "UPDATE", "DELETE"}) {
                sql += QStringLiteral("CREATE TRIGGER test_ro_%1_%2 BEFORE %2 ON %1 BEGIN "
                                      "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;")
                           .arg(QLatin1String(table), QLatin1String(kind));
            }
        }
        w.DbExec(sql);
    }
    // Only a book's current file can no longer be stored; its time played and position still can.
    void MakeCurrentFileReadOnly() const {
        w.DbExec(QStringLiteral("CREATE TRIGGER test_ro_file BEFORE UPDATE OF AbookFileID ON Abooks BEGIN "
                                "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;"));
    }
    void MakeLibraryWritable() const {
        QString sql = QStringLiteral("DROP TRIGGER IF EXISTS test_ro_file;");
        for (const char* table : {"Abooks", "Files"}) {
            for (const char* kind : {"INSERT", "UPDATE", "DELETE"}) {
                sql += QStringLiteral("DROP TRIGGER IF EXISTS test_ro_%1_%2;")
                           .arg(QLatin1String(table), QLatin1String(kind));
            }
        }
        w.DbExec(sql);
    }
    std::int32_t StoredFile() const {
        const QString file = w.BookField(UntitledAbookID, QStringLiteral("AbookFileID"));
        return file == QLatin1String("NULL") ? -1 : file.toInt();
    }
    qint64 StoredPos() const { return w.BookField(UntitledAbookID, QStringLiteral("AbookPos")).toLongLong(); }
    // The Play/Pause button and command, the progress tick and the seek controls, as the stream has them.
    void CheckTransportFollowsStream() const {
        const TransportPanel& panel = w.panel();
        QAction* play = w.action(QStringLiteral("actPlayPause"));
        const bool stream = PlaybackState != psStopped;
        const bool playing = PlaybackState == psPlaying || PlaybackState == psStarting;
        QCOMPARE(panel.PlayPauseImage(), playing ? 1 : 0);
        QCOMPARE(play->text(), playing ? QStringLiteral("&Pause") : QStringLiteral("&Play"));
        QCOMPARE(play->toolTip(), playing  ? QStringLiteral("Pause the playback")
                                  : stream ? QStringLiteral("Resume the playback")
                                           : QStringLiteral("Start the playback"));
        QCOMPARE(w.fm().transport().tmrProgress.isActive(), playing);
        w.CheckSeekControls(stream);
    }
    // Clear File List, which must empty the list on screen and in the library.
    void ClearAndCheck() const {
        w.action(QStringLiteral("actClearFileList"))->trigger();
        QCOMPARE(w.ListPaths(), QStringList{});
        QCOMPARE(
            w.DbValue(QStringLiteral("SELECT COUNT(*) FROM Files WHERE FileAbookID = ?"), {UntitledAbookID}),
            QStringLiteral("0"));
    }
    // What the controls and the program must show of the untitled book, as the library holds it: its
    // columns and the mute preference, as one text.
    QString StoredState() const {
        return w.DbValue(QStringLiteral("SELECT AbookVolume, AbookTempoScaling, AbookFileID, AbookPos "
                                        "FROM Abooks WHERE AbookID = ?"),
                         {UntitledAbookID}) +
               (StoredMute() ? QStringLiteral("|muted") : QStringLiteral("|sounding"));
    }
    static bool StoredMute() {
        return IniFile(GetIniPath()).readBool(QString::fromLatin1(PreferencesSection), u"Mute", false);
    }
    // Where the thumb's centre stands for value v, found through the control's own geometry.
    static QPoint PointFor(const SkinSliderBase& slider, int v) {
        const int y = slider.ThumbRect().center().y();
        for (int x = 0; x < slider.width(); ++x) {
            if (slider.ValueAt(QPoint(x, y)) == v) {
                return {x, y};
            }
        }
        qFatal("no point of the control gives %d", v);
    }
    // The user's gesture on a control, by its row name.
    void Operate(const QString& control) const {
        TransportPanel& panel = w.panel();
        if (control == QLatin1String("file list double click")) {
            QTreeView* list = w.fm().vstFileList;
            const QPoint row = list->visualRect(list->model()->index(1, 0)).center();
            // The widget form of mouseDClick sends the double click alone; the view wants the press first.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
        } else if (control == QLatin1String("position slider")) {
            SkinSlider& slider = *panel.ssTrackPos;
            QTest::mousePress(&slider, Qt::LeftButton, {}, slider.ThumbRect().center());
            QTest::mouseMove(&slider, PointFor(slider, 15));
            QTest::mouseRelease(&slider, Qt::LeftButton, {}, PointFor(slider, 15));
        } else if (control == QLatin1String("volume slider")) {
            QTest::mouseClick(panel.stbVolume, Qt::LeftButton, {}, PointFor(*panel.stbVolume, 30));
        } else if (control == QLatin1String("mute button")) {
            QTest::mouseClick(panel.ssbtMute, Qt::LeftButton);
        } else {
            // A click on the track beyond the thumb steps the tempo up.
            SkinSlider& slider = *panel.ssPlaybackTempoAndPitch;
            QTest::mouseClick(&slider, Qt::LeftButton, {}, PointFor(slider, slider.MaxValue()));
        }
    }
    // Every control of the transport panel, the file list's mark and the transport state show the
    // book as the library holds it.
    void CheckShowsStoredState() const {
        const TransportPanel& panel = w.panel();
        const int volume = w.BookField(UntitledAbookID, QStringLiteral("AbookVolume")).toInt();
        const bool muted = StoredMute();
        QCOMPARE(panel.ssbtMute->isChecked(), muted);
        QCOMPARE(w.action(QStringLiteral("miMute"))->isChecked(), muted);
        QCOMPARE(panel.stbVolume->Value(), muted ? 0 : volume);
        QCOMPARE(panel.stbVolume->Tag(), volume);
        QCOMPARE(panel.stbVolume->isEnabled(), !muted);
        QCOMPARE(w.state().Player.VolumePercent, muted ? 0 : volume);
        QCOMPARE(panel.sslVolume->text(),
                 muted ? QStringLiteral("Volume muted") : QStringLiteral("Volume: %1%").arg(volume));

        // The books of these tests are at tempo 1.5, a position of the tempo slider.
        QCOMPARE(w.BookField(UntitledAbookID, QStringLiteral("AbookTempoScaling")).toDouble(), 1.5);
        QCOMPARE(w.state().Player.TempoFactor, 1.5);
        QCOMPARE(panel.ssPlaybackTempoAndPitch->Value(), 150);
        QCOMPARE(panel.sslPlaybackTempoAndPitch->text(), QStringLiteral("Tempo: 1.50X speed up"));

        const QString file = w.BookField(UntitledAbookID, QStringLiteral("AbookFileID"));
        QCOMPARE(w.state().Player.CurFileID, file == QLatin1String("NULL") ? -1 : file.toInt());
        QCOMPARE(
            panel.sslNowPlaying->text(),
            FileNameOf(w.DbValue(QStringLiteral("SELECT FilePath FROM Files WHERE FileID = ?"), {file})));
        if (PlaybackState == psPaused) {
            const auto second = [](double ms) { return static_cast<int>(std::lround(ms / 1000.0)); };
            const double storedMs = w.BookField(UntitledAbookID, QStringLiteral("AbookPos")).toDouble();
            QCOMPARE(second(static_cast<double>(GetPositionMs(w.state().Player.Channel))), second(storedMs));
            QCOMPARE(panel.ssTrackPos->Value(), second(storedMs));
            QVERIFY(panel.sslTrackPos->isHidden()); // the seek label is gone
            QVERIFY(!panel.sslBitrate->isHidden());
        }
    }
    void CheckAllErrorBoxes() const {
        for (const DialogRequest& asked : w.Asked()) {
            QCOMPARE(asked.kind, DialogKind::Message);
            QCOMPARE(asked.caption, QStringLiteral("Error"));
            QCOMPARE(asked.type, MsgType::Error);
            QVERIFY2(asked.text.contains(QStringLiteral("readonly")), qPrintable(asked.text));
        }
    }
};

void TestFailures::failedCommandShowsOneErrorBox_data() {
    QTest::addColumn<QString>("command");

    // Play without a current file stores the first file as the book's current one.
    QTest::newRow("play") << QStringLiteral("actPlayPause");
    QTest::newRow("clear the file list") << QStringLiteral("actClearFileList");
}

void TestFailures::failedCommandShowsOneErrorBox() {
    QFETCH(QString, command);

    w.StartWith({Fixture(QStringLiteral("tone_cbr_44100_2.mp3"))});
    MakeLibraryReadOnly();
    w.action(command)->trigger();
    QCOMPARE(w.Asked().size(), 1);
    CheckAllErrorBoxes();
    QCOMPARE(w.ListPaths().size(), 1); // the failed command changed nothing that is shown

    // The program is still there: with the library writable again, the next command does its work.
    MakeLibraryWritable();
    ClearAndCheck();
    QCOMPARE(w.Asked().size(), 1);
}

void TestFailures::failedTickIsReported() {
    w.StartWith({Fixture(QStringLiteral("tone_cbr_44100_2.mp3"))}, 0);
    QVERIFY(w.PlayAndWait());
    MakeLibraryReadOnly();
    // The progress tick stores the time played and the position.
    QTRY_VERIFY_WITH_TIMEOUT(!w.Asked().isEmpty(), 10000);
    CheckAllErrorBoxes();

    MakeLibraryWritable();
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QCOMPARE(PlaybackState, psPaused);
    QCOMPARE(w.action(QStringLiteral("actPlayPause"))->statusTip(), QStringLiteral("Resume the playback"));
    // The pause stored the position it paused at.
    QCOMPARE(w.BookField(UntitledAbookID, QStringLiteral("AbookPos")).toLongLong(),
             GetPositionMs(w.state().Player.Channel));
}

void TestFailures::failedControlShowsStoredState_data() {
    QTest::addColumn<QString>("control");

    // Each of them writes to the library at once, from a signal of the control.
    QTest::newRow("file list double click") << QStringLiteral("file list double click");
    QTest::newRow("position slider") << QStringLiteral("position slider");
    QTest::newRow("volume slider") << QStringLiteral("volume slider");
    // Unmuting stores the book's volume.
    QTest::newRow("mute button") << QStringLiteral("mute button");
    QTest::newRow("tempo slider") << QStringLiteral("tempo slider");
}

void TestFailures::failedControlShowsStoredState() {
    QFETCH(QString, control);

    const bool seeking = control == QLatin1String("position slider");
    w.SetPreference(QStringLiteral("Mute"), control == QLatin1String("mute button") ? 1 : 0);
    w.FillUntitledBook({.files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
                                  Fixture(QStringLiteral("tone_long_44100_1.mp3"))},
                        .volume = 70,
                        .tempo = 1.5,
                        .currentFile = seeking ? 1 : 0});
    QVERIFY(w.Start());
    if (seeking) {
        // A seek needs a stream; paused, nothing but the gesture writes.
        QVERIFY(w.EnterState(QStringLiteral("paused")));
    }
    const QString before = StoredState();
    CheckShowsStoredState();

    MakeLibraryReadOnly();
    Operate(control);
    QCOMPARE(w.Asked().size(), 1);
    CheckAllErrorBoxes();
    QCOMPARE(StoredState(), before);
    CheckShowsStoredState();

    // The program is still there: with the library writable again, the same gesture is stored.
    MakeLibraryWritable();
    Operate(control);
    QCOMPARE(w.Asked().size(), 1);
    QVERIFY(StoredState() != before);
}

void TestFailures::failedTimePlayedWriteKeepsTheTick_data() {
    QTest::addColumn<QString>("command");

    // Each of them first counts the time played, then fades the stream out.
    QTest::newRow("stop") << QStringLiteral("actStop");
    QTest::newRow("next") << QStringLiteral("actNext");
    QTest::newRow("file list double click") << QStringLiteral("file list double click");
    QTest::newRow("create a new book") << QStringLiteral("actCreateNew");
    QTest::newRow("a later launch's files") << QStringLiteral("later launch");
}

void TestFailures::failedTimePlayedWriteKeepsTheTick() {
    QFETCH(QString, command);

    HandOvers handOvers;
    ConnectSecondLaunches(handOvers, w.program());
    w.StartWith({Fixture(Long), Fixture(Short)}, 0);
    QVERIFY(w.PlayAndWait());
    MakeLibraryReadOnly();
    if (command == QLatin1String("later launch")) {
        handOvers.HandOver({Fixture(Short)});
    } else if (command.startsWith(QLatin1String("act"))) {
        w.action(command)->trigger();
    } else {
        Operate(command);
    }
    QCOMPARE(w.Asked().size(), 1);
    CheckAllErrorBoxes();

    // The command ended there: the stream plays on, and the panel and the tick go with it.
    QCOMPARE(PlaybackState, psPlaying);
    QVERIFY(!w.AnyFlagSet());
    CheckTransportFollowsStream();
    QCOMPARE(w.state().Player.CurFilePath, Fixture(Long));

    // With the library writable again, the time shown and the position stored follow the stream.
    MakeLibraryWritable();
    const QString shown = w.panel().sslProgressTime->text();
    const qint64 stored = StoredPos();
    QTRY_VERIFY(w.panel().sslProgressTime->text() != shown);
    QTRY_VERIFY(StoredPos() > stored);
    QCOMPARE(w.Asked().size(), 1);
}

void TestFailures::failedWorkAfterTheStopShowsStoredFile_data() {
    QTest::addColumn<bool>("next"); // false: the first file plays to its end

    // What the stop detection carries out once the stream has stopped: the next file becomes current.
    QTest::newRow("next") << true;
    QTest::newRow("end of a file") << false;
}

void TestFailures::failedWorkAfterTheStopShowsStoredFile() {
    QFETCH(bool, next);

    w.StartWith({Fixture(Short), Fixture(Long)}, 0);
    const std::int32_t first = StoredFile();
    QVERIFY(w.PlayAndWait());
    MakeCurrentFileReadOnly();
    if (next) {
        w.action(QStringLiteral("actNext"))->trigger();
        QCOMPARE(w.Asked().size(), 0); // the time played is stored; the next file waits for the stop
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.Asked().size(), 1, 10000);
    CheckAllErrorBoxes();

    // The stream is gone; the panel shows the file the library holds as current, stopped.
    QCOMPARE(PlaybackState, psStopped);
    QCOMPARE(StoredFile(), first);
    QCOMPARE(w.state().Player.CurFileID, first);
    QCOMPARE(w.panel().sslNowPlaying->text(), Short);
    CheckTransportFollowsStream();
    QCOMPARE(w.Asked().size(), 1);
}

void TestFailures::failedNewBookShowsStoredFile_data() {
    QTest::addColumn<QString>("command");

    // Both clear the panel before they store the new book.
    QTest::newRow("play files") << QStringLiteral("actPlayFile");
    QTest::newRow("a later launch's files") << QStringLiteral("later launch");
}

void TestFailures::failedNewBookShowsStoredFile() {
    QFETCH(QString, command);

    HandOvers handOvers;
    ConnectSecondLaunches(handOvers, w.program());
    w.FillUntitledBook(
        {.files = {Fixture(Short), Fixture(Long)}, .volume = 70, .tempo = 1.5, .currentFile = 1});
    QVERIFY(w.Start());
    MakeLibraryReadOnly();
    const bool fromDialog = command != QLatin1String("later launch");
    if (fromDialog) {
        w.answerer().Queue(DialogAnswer::OpenFiles({Fixture(Short)}));
        w.action(command)->trigger();
    } else {
        handOvers.HandOver({Fixture(Short)});
    }
    QCOMPARE(w.Asked().size(), fromDialog ? 2 : 1);
    const DialogRequest& box = w.Asked().constLast();
    QCOMPARE(box.kind, DialogKind::Message);
    QCOMPARE(box.type, MsgType::Error);
    QVERIFY2(box.text.contains(QStringLiteral("readonly")), qPrintable(box.text));

    QCOMPARE(PlaybackState, psStopped);
    CheckShowsStoredState();
    QVERIFY(!w.panel().sslBitrate->isHidden());
    CheckTransportFollowsStream();
}

void TestFailures::failureOfTheRestoreIsLogged() {
    w.StartWith({Fixture(Short)});
    // The books' table is gone: Play cannot store its first file, nor can the panel read the book back.
    w.DbExec(QStringLiteral("ALTER TABLE Abooks RENAME TO test_gone"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no such table: Abooks")));
    w.action(QStringLiteral("actPlayPause"))->trigger();
    w.DbExec(QStringLiteral("ALTER TABLE test_gone RENAME TO Abooks"));
    // The box tells of the command's failure.
    QCOMPARE(w.Asked().size(), 1);
    QCOMPARE(w.Asked().first().caption, QStringLiteral("Error"));
    QVERIFY2(w.Asked().first().text.contains(QStringLiteral("Abooks")), qPrintable(w.Asked().first().text));
}

QTEST_MAIN(TestFailures)
#include "tst_failures.moc"
