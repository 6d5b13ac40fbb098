// A library that stops taking writes while the program runs: the command or tick that fails ends with
// one Error box, and the program goes on.

#include "windowfixture.h"

#include <QAction>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

class TestFailures : public QObject {
    Q_OBJECT
    WindowFixture w;

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }
    void failedCommandShowsOneErrorBox_data();
    void failedCommandShowsOneErrorBox();
    void failedTickIsReported();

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
    void MakeLibraryWritable() const {
        QString sql;
        for (const char* table : {"Abooks", "Files"}) {
            for (const char* kind : {"INSERT", "UPDATE", "DELETE"}) {
                sql += QStringLiteral("DROP TRIGGER test_ro_%1_%2;")
                           .arg(QLatin1String(table), QLatin1String(kind));
            }
        }
        w.DbExec(sql);
    }
    // Clear File List, which must empty the list on screen and in the library.
    void ClearAndCheck() const {
        w.action(QStringLiteral("actClearFileList"))->trigger();
        QCOMPARE(w.ListPaths(), QStringList{});
        QCOMPARE(
            w.DbValue(QStringLiteral("SELECT COUNT(*) FROM Files WHERE FileAbookID = ?"), {UntitledAbookID}),
            QStringLiteral("0"));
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

QTEST_MAIN(TestFailures)
#include "tst_failures.moc"
