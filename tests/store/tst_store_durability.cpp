// Durability of the progress tick: a child process (this same program, started with --tick-child) runs
// the tick's database work in a loop and reports every tick it completed; it is killed with SIGKILL at
// random moments. Every time the library must be intact and hold at least the last reported tick.
#include "storetest.h"
#include "testhome.h"

#include "store/dmmain.h"
#include "store/library.h"
#include "store/openlibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace velmora;

namespace {

constexpr std::int32_t BookID = 2;
constexpr std::int64_t TickMs = 300;

// The child: what the progress timer does on every tick while playing, as fast as it can, numbering
// the ticks on from the position already stored.
int RunTickChild(const char* databasePath) {
    dmMain = std::make_unique<TdmMain>();
    dmMain->acrdbMain.setFileName(QString::fromLocal8Bit(databasePath));
    if (!OpenLibraryDatabase()) {
        return 2;
    }
    dmMain->acrtblGlobalParams.close();

    std::int64_t tick = 0;
    {
        Table& books = dmMain->acrtblAbooks;
        CloseGuard guard(books);
        books.open();
        if (!books.locate("AbookID", BookID)) {
            return 3;
        }
        tick = books.field("AbookPos").asInt64();
    }
    for (;;) {
        ++tick;
        dmMain->IncBookTimePlayed(BookID, TickMs);
        dmMain->acrqUpdateBookPos.setParam("Pos", tick);
        dmMain->acrqUpdateBookPos.setParam("AbookID", BookID);
        dmMain->acrqUpdateBookPos.execSQL();
        std::printf("%lld\n", static_cast<long long>(tick));
        std::fflush(stdout);
    }
}

struct LibraryState {
    std::int64_t pos;
    std::int64_t timePlayed;
    std::int64_t total;
};

LibraryState ReadState(RawDb& db) {
    const QStringList book =
        db.value(QString("SELECT AbookPos, AbookTimePlayed FROM Abooks WHERE AbookID = %1").arg(BookID))
            .split('|');
    return {book.value(0).toLongLong(), book.value(1).toLongLong(),
            db.value("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'total_time_played'")
                .toLongLong()};
}

// The total as the library file alone holds it, without what its log adds; -1 while the file cannot be
// read (a checkpoint may be writing it right now).
std::int64_t TotalInFileAlone(const QString& path, const QString& copy) {
    QFile::remove(copy);
    QFile::remove(copy + "-wal");
    QFile::remove(copy + "-shm");
    if (!QFile::copy(path, copy)) {
        return -1;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(copy).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
    sqlite3_stmt* statement = nullptr;
    if (rc != SQLITE_OK ||
        sqlite3_prepare_v2(
            db.get(), "SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'total_time_played'",
            -1, &statement, nullptr) != SQLITE_OK) {
        return -1;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, &sqlite3_finalize);
    return sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
}

} // namespace

class TestDurability : public QObject {
    Q_OBJECT

public:
    TestDurability() = default;

private:
    TestHome m_home;

private slots:
    // Our connection never checkpoints inside a commit: a thread of the store's own folds the log into
    // the file once it has grown, and a clean close folds the rest.
    void checkpointsLeaveTheWindowThread() {
        TdmMain dm;
        const QString path = dm.acrdbMain.fileName();
        dm.acrdbMain.setConnected(true);
        sqlite3* handle = dm.acrdbMain.handle();
        sqlite3_stmt* pragma = nullptr;
        QCOMPARE(sqlite3_prepare_v2(handle, "PRAGMA wal_autocheckpoint", -1, &pragma, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(pragma), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(pragma, 0), 0);
        sqlite3_finalize(pragma);

        const qint64 threshold = 32 + qint64(Database::CheckpointPages) * (24 + 4096);
        std::int64_t ticks = 0;
        while (QFileInfo(path + "-wal").size() < threshold && ticks < 20000) {
            dm.IncBookTimePlayed(UntitledAbookID, TickMs);
            ++ticks;
        }
        QVERIFY(QFileInfo(path + "-wal").size() >= threshold);
        const QString copy = m_home.root() + "/alone.dat";
        QTRY_COMPARE_WITH_TIMEOUT(TotalInFileAlone(path, copy), ticks * TickMs, 60000);

        for (int i = 0; i < 10; ++i) {
            dm.IncBookTimePlayed(UntitledAbookID, TickMs);
        }
        dm.acrdbMain.setConnected(false);
        QVERIFY(!QFile::exists(path + "-wal"));
        QCOMPARE(TotalInFileAlone(path, copy), (ticks + 10) * TickMs);
    }

    // A checkpoint on demand (before the session ends) puts what was committed into the file itself
    // and leaves the log empty, while the connection stays open.
    void checkpointOnDemand() {
        TdmMain dm;
        const QString path = dm.acrdbMain.fileName();
        const QString copy = m_home.root() + "/ondemand.dat";
        dm.acrdbMain.setConnected(true);
        const std::int64_t before = TotalInFileAlone(path, copy);
        QVERIFY(before >= 0);
        for (int i = 0; i < 3; ++i) {
            dm.IncBookTimePlayed(UntitledAbookID, TickMs);
        }
        QVERIFY(QFileInfo(path + "-wal").size() > 0);
        QCOMPARE(TotalInFileAlone(path, copy), before); // so far in the log only

        Library(dm).Checkpoint();
        QCOMPARE(QFileInfo(path + "-wal").size(), qint64(0));
        QCOMPARE(TotalInFileAlone(path, copy), before + 3 * TickMs);
        QVERIFY(dm.acrdbMain.connected());
    }

    void killedTicksAreNotLost() {
        // A new library from the template, with one book at position 0.
        const QString path = m_home.root() + "/Velmora.dat";
        {
            TdmMain dm;
            QVERIFY(QFile::copy(dm.acrdbMain.fileName(), path));
        }
        RawDb(path).exec(
            "INSERT INTO Abooks (AbookName, AbookVolume, AbookPlaybackRate, AbookPos, AbookTimePlayed, "
            "AbookTempoScaling, AbookPitchShifting) VALUES ('Book', 100, 1, 0, 0, 1, 0)");
        QCOMPARE(RawDb(path).value("SELECT max(AbookID) FROM Abooks"), QString::number(BookID));

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator random(seed);

        for (int round = 0; round < 10; ++round) {
            LibraryState before{};
            {
                RawDb db(path);
                before = ReadState(db);
            }

            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QCoreApplication::applicationFilePath(), {"--tick-child", path});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            QByteArray output;
            QElapsedTimer waited;
            waited.start();
            while (!output.contains('\n') && waited.elapsed() < 30000) {
                child.waitForReadyRead(100);
                output += child.readAllStandardOutput();
            }
            QVERIFY2(output.contains('\n'), child.readAllStandardError().constData());

            QThread::msleep(random.bounded(1, 400));
            QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            output += child.readAllStandardOutput();

            // Only lines that were written whole count as reported.
            const QList<QByteArray> lines = output.left(output.lastIndexOf('\n')).split('\n');
            bool ok = false;
            const std::int64_t reported = lines.last().toLongLong(&ok);
            QVERIFY(ok);
            QVERIFY(reported > before.pos);

            RawDb db(path);
            QCOMPARE(db.value("PRAGMA integrity_check"), "ok");
            const LibraryState after = ReadState(db);
            qInfo("round %d: reported tick %lld, stored position %lld", round,
                  static_cast<long long>(reported), static_cast<long long>(after.pos));
            // The kill may fall after a tick's commit and before its report, never before its commit.
            QVERIFY(after.pos == reported || after.pos == reported + 1);
            // The time played lags the position by at most the tick that was cut short between its
            // two statements, and the total lags the book's time by at most that tick too.
            const std::int64_t ticks = after.pos - before.pos;
            const std::int64_t grown = after.timePlayed - before.timePlayed;
            QVERIFY2(grown == ticks * TickMs || grown == (ticks + 1) * TickMs,
                     qPrintable(QString("%1 ms for %2 ticks").arg(grown).arg(ticks)));
            const std::int64_t totalGrown = after.total - before.total;
            QVERIFY2(totalGrown == grown || totalGrown == grown - TickMs,
                     qPrintable(QString("total %1 ms, book %2 ms").arg(totalGrown).arg(grown)));
        }
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--tick-child") == 0) {
        return RunTickChild(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestDurability test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_durability.moc"
