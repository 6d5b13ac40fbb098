// The data module against a real library file: a new library from the template, every named query,
// the lookups with their sentinels, and the table, query and transaction components they stand on.
#include "storetest.h"
#include "testhome.h"

#include "common/paths.h"
#include "store/dmmain.h"
#include "store/library.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <limits>

using namespace velmora;

// Registers SqlValue with Qt's meta-type system so that QTest::addColumn<SqlValue> and QFETCH in
// bookUpdates can carry it as a data column; without it those rows would not compile.
Q_DECLARE_METATYPE(velmora::SqlValue)

class TestDataModule : public QObject {
    Q_OBJECT

public:
    TestDataModule() = default;

private:
    // Supplies the data home under which init expects the data module's per-user library. Being
    // declared before m_dm, it is destroyed after the data module.
    TestHome m_home;
    // Built anew by init for each test and reset by cleanup; tickStatementsFollowTheConnection
    // also swaps it for fresh instances in the middle of a test.
    std::unique_ptr<TdmMain> m_dm;
    // The library file the data module reports, checked in init to equal the per-user path; raw()
    // opens its second connection on it.
    QString m_path;

    // Each call opens a new, separate connection without the create flag, so the file must already
    // exist; being another connection, it reads only what the data module has committed, which
    // transactions() relies on.
    RawDb raw() { return RawDb(m_path); }

    // Returns the new AbookID. In a fresh library only the untitled book 1 exists, so the first
    // call gives 2, as newLibrary checks.
    std::int32_t addBook(const QString& name) {
        Table& books = m_dm->acrtblAbooks;
        CloseGuard guard(books);
        books.open();
        return AppendBook(books, name);
    }

    // Writes the FileOrdIdx exactly as given by the caller and returns the new FileID; file ids in
    // a fresh library start at 1.
    std::int32_t addFile(std::int32_t book, const QString& path, std::int32_t ordIdx) {
        Table& files = m_dm->acrtblFiles;
        CloseGuard guard(files);
        files.open();
        files.append();
        files.setField("FilePath", path);
        files.setField("FileAbookID", book);
        files.setField("FileOrdIdx", ordIdx);
        files.post();
        return files.field("FileID").asInt32();
    }

    // Finds a named query by a linear search over everything the data module lists in queries().
    Query& query(const QString& name) {
        for (Query* q : m_dm->queries()) {
            if (q->name() == name) {
                return *q;
            }
        }
        // qFatal does not return, so no return statement follows; a misspelt name stops the whole
        // test program rather than failing one test.
        qFatal("no query %s", qPrintable(name));
    }

    // A small library: books 2 "Dune" and 3 "Emma", files of Dune (1, 2, 3), of Emma (4) and of the
    // untitled book (5, 6).
    void fillLibrary() {
        // QCOMPARE inside a void helper returns from fillLibrary alone on a mismatch; the calling
        // test records the failure but goes on running.
        QCOMPARE(addBook("Dune"), 2);
        QCOMPARE(addBook("Emma"), 3);
        QCOMPARE(addFile(2, "/books/dune/01.mp3", 0), 1);
        QCOMPARE(addFile(2, "/books/dune/02.mp3", 1), 2);
        QCOMPARE(addFile(2, "/books/dune/03.mp3", 2), 3);
        QCOMPARE(addFile(3, "/books/emma/01.mp3", 0), 4);
        // The untitled book's files are added with b.mp3 at place 0 and a.mp3 at place 1, so list
        // order differs from name order; getFileNOfBook's "untitled book" row (index 1 gives file
        // 6, a.mp3) depends on this.
        QCOMPARE(addFile(1, "/loose/b.mp3", 0), 5);
        QCOMPARE(addFile(1, "/loose/a.mp3", 1), 6);
    }

private slots:
    // Each test starts from a library the data module itself writes from its template, never from
    // a file left by an earlier test.
    void init() {
        // A fresh library for every test, written from the template by the data module's creation.
        const QString perUser = m_home.dataHome() + "/Norvane/Velmora/Velmora.dat";
        // The main file and its WAL and shared-memory companions all go; a leftover -wal beside a
        // new file could otherwise be mixed into the new library.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(perUser + suffix);
        }
        // Constructing the module alone must create the file: existence is checked before the
        // connection is opened.
        m_dm = std::make_unique<TdmMain>();
        m_path = m_dm->acrdbMain.fileName();
        // Confirms the library lands under the test's data home, so every raw() connection looks
        // at the same file as the module.
        QCOMPARE(m_path, perUser);
        QVERIFY(QFile::exists(m_path));
        // Every test begins with the module connected; the tests that need it disconnected do so
        // themselves.
        m_dm->acrdbMain.setConnected(true);
    }

    // Destroying the module after each test releases the file so the next init can delete and
    // recreate it.
    void cleanup() { m_dm.reset(); }

    // The template's contents: one untitled book with the new-book settings, format version 2,
    // last book 1, total time 0, no files.
    void newLibrary() {
        RawDb db = raw();
        QCOMPARE(db.rows("SELECT AbookID, AbookName, AbookVolume, AbookPlaybackRate, AbookFileID, AbookPos, "
                         "AbookTimePlayed, AbookTempoScaling, AbookPitchShifting FROM Abooks"),
                 QStringList{"1|<Untitled>|100|1.0|NULL|NULL|0|1.0|0.0"});
        QCOMPARE(
            db.rows("SELECT GlobalParamName, GlobalParamValue FROM GlobalParams ORDER BY GlobalParamName"),
            (QStringList{"db_version|2", "last_abook|1", "total_time_played|0"}));
        QCOMPARE(db.value("SELECT count(*) FROM Files"), "0");
        // Read through the second connection, so WAL mode is a property stored in the file, not
        // just a setting of the module's connection.
        QCOMPARE(db.value("PRAGMA journal_mode"), "wal");

        // The book list leaves out the untitled book, so a new library lists nothing.
        m_dm->acrqAbookList.open();
        QVERIFY(m_dm->acrqAbookList.eof());
        m_dm->acrqAbookList.close();

        // Identifiers continue after the template's rows: the first added book is 2 and the first
        // file is 1.
        QCOMPARE(addBook("First"), 2);
        QCOMPARE(addFile(2, "/books/first/01.mp3", 0), 1);
        QCOMPARE(addBook("Second"), 3);
        QCOMPARE(addFile(3, "/books/second/01.mp3", 0), 2);
    }

    // Each row pairs a query name with its parameter names in the order paramNames() gives them.
    void namedQueries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("params");
        QTest::newRow("acrqFilesOfBook") << "acrqFilesOfBook" << QStringList{"AbookID"};
        QTest::newRow("acrqAbookList") << "acrqAbookList" << QStringList{};
        QTest::newRow("acrqUpdateFileOrdIdx") << "acrqUpdateFileOrdIdx" << QStringList{"OrdIdx", "FileID"};
        QTest::newRow("acrqDeleteFile") << "acrqDeleteFile" << QStringList{"FileID"};
        QTest::newRow("acrqClearFileListOfBook") << "acrqClearFileListOfBook" << QStringList{"AbookID"};
        QTest::newRow("acrqAssignFilesToAbook") << "acrqAssignFilesToAbook" << QStringList{"AbookID"};
        QTest::newRow("acrqUpdateVolumeOfBook")
            << "acrqUpdateVolumeOfBook" << QStringList{"Volume", "AbookID"};
        QTest::newRow("acrqUpdatePlaybackRateOfBook")
            << "acrqUpdatePlaybackRateOfBook" << QStringList{"PlaybackRate", "AbookID"};
        QTest::newRow("acrqResetAbook") << "acrqResetAbook" << QStringList{"AbookID"};
        QTest::newRow("acrqGetFileNOfBook") << "acrqGetFileNOfBook" << QStringList{"AbookID", "Idx"};
        QTest::newRow("acrqUpdateLastAbook") << "acrqUpdateLastAbook" << QStringList{"AbookID"};
        QTest::newRow("acrqIncBookTimePlayed")
            << "acrqIncBookTimePlayed" << QStringList{"Addition", "AbookID"};
        QTest::newRow("acrqUpdateBookPos") << "acrqUpdateBookPos" << QStringList{"Pos", "AbookID"};
        QTest::newRow("acrqUpdateCurFileOfBook")
            << "acrqUpdateCurFileOfBook" << QStringList{"FileID", "AbookID"};
        QTest::newRow("acrqResetBookFile") << "acrqResetBookFile" << QStringList{"AbookID"};
        QTest::newRow("acrqGetTimePlayedOfBook") << "acrqGetTimePlayedOfBook" << QStringList{"AbookID"};
        // The v1-to-v2 upgrade statement takes no parameters.
        QTest::newRow("acrqUpdateDBFromV1ToV2") << "acrqUpdateDBFromV1ToV2" << QStringList{};
        QTest::newRow("acrqUpdateTempoOfBook")
            << "acrqUpdateTempoOfBook" << QStringList{"TempoScaling", "AbookID"};
        QTest::newRow("acrqUpdatePitchOfBook")
            << "acrqUpdatePitchOfBook" << QStringList{"PitchShifting", "AbookID"};
    }

    // The nineteen queries exist under their names, their SQL compiles against the library, and they
    // take exactly the parameters their callers bind.
    void namedQueries() {
        QFETCH(QString, name);
        QFETCH(QStringList, params);
        // Repeated for every data row; the total must stay at nineteen however many rows there
        // are.
        QCOMPARE(m_dm->queries().size(), std::size_t(19));
        // Compares the whole list, so both the names and their order must match.
        QCOMPARE(query(name).paramNames(), params);
    }

    void abookList() {
        QCOMPARE(addBook("Zeta"), 2);
        QCOMPARE(addBook("Alpha"), 3);
        // A repeated name and a lower-case variant test the tie-breaking and the collation of the
        // list's ordering.
        QCOMPARE(addBook("Zeta"), 4);
        QCOMPARE(addBook("alpha"), 5);
        Query& list = m_dm->acrqAbookList;
        CloseGuard guard(list);
        list.open();
        QStringList rows;
        for (; !list.eof(); list.next()) {
            rows << QString("%1 %2")
                        .arg(list.field("AbookID").asInt32())
                        .arg(list.field("AbookName").asString());
        }
        // The untitled book is left out; equal names go by identifier.
        QCOMPARE(rows, (QStringList{"3 Alpha", "2 Zeta", "4 Zeta", "5 alpha"}));
    }

    void filesOfBook() {
        fillLibrary();
        // Moves Dune's first file to place 5, so the list must follow FileOrdIdx rather than
        // FileID: 2 (1), 3 (2), 1 (5).
        query("acrqUpdateFileOrdIdx").setParam("OrdIdx", 5);
        query("acrqUpdateFileOrdIdx").setParam("FileID", 1);
        // execSQL returns the number of changed rows; exactly one file has FileID 1.
        QCOMPARE(query("acrqUpdateFileOrdIdx").execSQL(), 1);

        Query& files = m_dm->acrqFilesOfBook;
        CloseGuard guard(files);
        files.setParam("AbookID", 2);
        files.open();
        QStringList rows;
        for (; !files.eof(); files.next()) {
            rows << QString("%1 %2 %3")
                        .arg(files.field("FileID").asInt32())
                        .arg(files.field("FilePath").asString())
                        .arg(files.field("FileOrdIdx").asInt32());
        }
        QCOMPARE(rows,
                 (QStringList{"2 /books/dune/02.mp3 1", "3 /books/dune/03.mp3 2", "1 /books/dune/01.mp3 5"}));
    }

    // first is a position in list order; count -1 means up to the end of the list.
    void readFilesOfBookRange_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<std::int32_t>>("fileIds");
        // Dune's files in list order are 1, 2, 3.
        QTest::newRow("all") << 0 << -1 << QList<std::int32_t>{1, 2, 3};
        QTest::newRow("the first two") << 0 << 2 << QList<std::int32_t>{1, 2};
        QTest::newRow("from the second on") << 1 << -1 << QList<std::int32_t>{2, 3};
        QTest::newRow("the middle one") << 1 << 1 << QList<std::int32_t>{2};
        // From position 2, five asked but only file 3 remains, so one comes back.
        QTest::newRow("more asked than there are") << 2 << 5 << QList<std::int32_t>{3};
        // Position 3 equals Dune's file count, so nothing is read.
        QTest::newRow("from beyond the end") << 3 << -1 << QList<std::int32_t>{};
        QTest::newRow("none asked") << 0 << 0 << QList<std::int32_t>{};
    }

    // A part of a book's list, in list order, as the file list reads it in two goes at the start.
    void readFilesOfBookRange() {
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(QList<std::int32_t>, fileIds);
        fillLibrary();
        QList<std::int32_t> read;
        // The callback receives each StoredFile by rvalue, once per file in list order; only
        // FileID is kept for the comparison.
        Library(*m_dm).ReadFilesOfBook(
            2, [&read](StoredFile&& file) { read << file.FileID; }, first, count);
        QCOMPARE(read, fileIds);
        // The query is closed again: the next read starts afresh.
        QVERIFY(!m_dm->acrqFilesOfBook.active());
    }

    void bookUpdates_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("param");
        QTest::addColumn<SqlValue>("value");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        QTest::newRow("volume") << "acrqUpdateVolumeOfBook"
                                << "Volume" << SqlValue(35) << "AbookVolume"
                                << "35";
        QTest::newRow("playback rate") << "acrqUpdatePlaybackRateOfBook"
                                       << "PlaybackRate" << SqlValue(1.5) << "AbookPlaybackRate"
                                       << "1.5";
        QTest::newRow("tempo") << "acrqUpdateTempoOfBook"
                               << "TempoScaling" << SqlValue(0.8) << "AbookTempoScaling"
                               << "0.8";
        QTest::newRow("pitch") << "acrqUpdatePitchOfBook"
                               << "PitchShifting" << SqlValue(-2.5) << "AbookPitchShifting"
                               << "-2.5";
        // 5,000,000,123 exceeds 2^32, so the value must travel as a 64-bit integer all the way to
        // the column.
        QTest::newRow("position beyond 32 bits")
            << "acrqUpdateBookPos"
            << "Pos" << SqlValue(std::int64_t(5'000'000'123)) << "AbookPos"
            << "5000000123";
        QTest::newRow("current file") << "acrqUpdateCurFileOfBook"
                                      << "FileID" << SqlValue(2) << "AbookFileID"
                                      << "2";
        // A default SqlValue is null, and the column must end up as NULL, not 0.
        QTest::newRow("current file none") << "acrqUpdateCurFileOfBook"
                                           << "FileID" << SqlValue() << "AbookFileID"
                                           << "NULL";
        // Book 2 starts at 0 seconds (AppendBook writes 0), so after adding 2^32 the stored time
        // equals the addition exactly.
        QTest::newRow("time played grows")
            << "acrqIncBookTimePlayed"
            << "Addition" << SqlValue(std::int64_t(4'294'967'296)) << "AbookTimePlayed"
            << "4294967296";
    }

    // Each update touches its column of the named book only.
    void bookUpdates() {
        QFETCH(QString, name);
        QFETCH(QString, param);
        QFETCH(SqlValue, value);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        fillLibrary();
        // Book 3's value is read before the update, so the later comparison proves the statement's
        // WHERE kept to book 2.
        const QString before = raw().value(QString("SELECT %1 FROM Abooks WHERE AbookID = 3").arg(column));

        Query& q = query(name);
        q.setParam(param, value);
        // Every update in the table above takes the book as its AbookID parameter next to its own
        // value.
        q.setParam("AbookID", 2);
        QCOMPARE(q.execSQL(), 1);

        RawDb db = raw();
        QCOMPARE(db.value(QString("SELECT %1 FROM Abooks WHERE AbookID = 2").arg(column)), expected);
        QCOMPARE(db.value(QString("SELECT %1 FROM Abooks WHERE AbookID = 3").arg(column)), before);
    }

    void resetAbook() {
        fillLibrary();
        // The UPDATE has no WHERE, so both books get non-default values; only book 2 should go
        // back to the new-book settings.
        raw().exec("UPDATE Abooks SET AbookVolume = 40, AbookTempoScaling = 1.3, AbookPitchShifting = 2, "
                   "AbookPlaybackRate = 0.9, AbookFileID = 2, AbookPos = 7000, AbookTimePlayed = 99000");
        m_dm->acrqResetAbook.setParam("AbookID", 2);
        m_dm->acrqResetAbook.execSQL();

        RawDb db = raw();
        const QString columns =
            "AbookName, AbookVolume, AbookTempoScaling, AbookPitchShifting, AbookPlaybackRate, "
            "AbookFileID, AbookPos, AbookTimePlayed";
        // Resetting keeps the name and restores volume 100, tempo and rate 1, pitch 0, no current
        // file or position, and no time played.
        QCOMPARE(db.value("SELECT " + columns + " FROM Abooks WHERE AbookID = 2"),
                 "Dune|100|1.0|0.0|1.0|NULL|NULL|0");
        QCOMPARE(db.value("SELECT " + columns + " FROM Abooks WHERE AbookID = 3"),
                 "Emma|40|1.3|2.0|0.9|2|7000|99000");
        // Resetting a book leaves its file list in place: Dune still owns three files.
        QCOMPARE(db.value("SELECT count(*) FROM Files WHERE FileAbookID = 2"), "3");
    }

    void resetBookFile() {
        fillLibrary();
        raw().exec("UPDATE Abooks SET AbookFileID = 2, AbookPos = 7000, AbookVolume = 40");
        m_dm->acrqResetBookFile.setParam("AbookID", 2);
        m_dm->acrqResetBookFile.execSQL();
        RawDb db = raw();
        // Only the current file and position are cleared; the volume of 40 set above stays.
        QCOMPARE(db.value("SELECT AbookFileID, AbookPos, AbookVolume FROM Abooks WHERE AbookID = 2"),
                 "NULL|NULL|40");
        QCOMPARE(db.value("SELECT AbookFileID, AbookPos FROM Abooks WHERE AbookID = 3"), "2|7000");
    }

    void fileListEditing() {
        fillLibrary();
        m_dm->acrqDeleteFile.setParam("FileID", 2);
        // Removes one file by its identifier, leaving the other five.
        QCOMPARE(m_dm->acrqDeleteFile.execSQL(), 1);
        QCOMPARE(raw().rows("SELECT FileID FROM Files ORDER BY FileID"),
                 (QStringList{"1", "3", "4", "5", "6"}));

        m_dm->acrqClearFileListOfBook.setParam("AbookID", 2);
        // Dune's two remaining files (1 and 3) go; Emma's and the untitled book's stay.
        QCOMPARE(m_dm->acrqClearFileListOfBook.execSQL(), 2);
        QCOMPARE(raw().rows("SELECT FileID FROM Files ORDER BY FileID"), (QStringList{"4", "5", "6"}));
    }

    void appendFiles() {
        fillLibrary();
        // Behind Dune's three files, in the order given; the rows come back as stored.
        const QVector<StoredFile> stored =
            Library(*m_dm).AppendFiles(2, {"/books/dune/04.mp3", "/books/dune/05.mp3"}, 3);
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).FileID, 7);
        QCOMPARE(stored.at(0).FilePath, QString("/books/dune/04.mp3"));
        QCOMPARE(stored.at(0).FileOrdIdx, 3);
        QCOMPARE(stored.at(1).FileID, 8);
        QCOMPARE(stored.at(1).FileOrdIdx, 4);
        QCOMPARE(raw().rows("SELECT FileID, FileAbookID, FileOrdIdx, FilePath FROM Files WHERE FileID > 6"),
                 (QStringList{"7|2|3|/books/dune/04.mp3", "8|2|4|/books/dune/05.mp3"}));
        // An empty path list returns nothing and writes nothing; the row count stays at 8.
        QVERIFY(Library(*m_dm).AppendFiles(2, {}, 5).isEmpty());
        QCOMPARE(raw().value("SELECT count(*) FROM Files"), "8");
    }

    void appendFilesIsAllOrNothing() {
        fillLibrary();
        // The third row cannot be written: the two before it go as well, and the files table is closed.
        raw().exec("CREATE TRIGGER test_refuse BEFORE INSERT ON Files WHEN NEW.FilePath = '/refused.mp3' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        bool failed = false;
        try {
            // Book 1 already holds places 0 and 1, so the new files start at place 2.
            Library(*m_dm).AppendFiles(1, {"/loose/c.mp3", "/loose/d.mp3", "/refused.mp3"}, 2);
        } catch (const Error&) {
            failed = true;
        }
        QVERIFY(failed);
        // Still six rows: the two inserts before the refused one were undone along with it.
        QCOMPARE(raw().value("SELECT count(*) FROM Files"), "6");
        QVERIFY(!m_dm->acrtblFiles.active());

        // Inside a caller's transaction it is part of the caller's change.
        {
            // The outer Transaction is never committed, so AppendFiles' insert is undone when
            // batch leaves scope: the count stays 6.
            Transaction batch(m_dm->acrdbMain);
            Library(*m_dm).AppendFiles(1, {"/loose/c.mp3"}, 2);
        }
        QCOMPARE(raw().value("SELECT count(*) FROM Files"), "6");
        {
            Transaction batch(m_dm->acrdbMain);
            Library(*m_dm).AppendFiles(1, {"/loose/c.mp3"}, 2);
            // With the commit the single file is kept, at place 2 of the untitled book.
            batch.commit();
        }
        QCOMPARE(raw().rows("SELECT FileAbookID, FileOrdIdx, FilePath FROM Files WHERE FileID > 6"),
                 QStringList{"1|2|/loose/c.mp3"});
    }

    void assignFilesToAbook() {
        fillLibrary();
        // Gets identifier 4, after Dune and Emma.
        const std::int32_t book = addBook("From the untitled list");
        m_dm->acrqAssignFilesToAbook.setParam("AbookID", book);
        // Moves the untitled book's two files (5 and 6) to the new book; the return value counts
        // them.
        QCOMPARE(m_dm->acrqAssignFilesToAbook.execSQL(), 2);
        RawDb db = raw();
        // The moved files keep their places 0 and 1; Dune's and Emma's files are untouched.
        QCOMPARE(db.rows("SELECT FileID, FileAbookID, FileOrdIdx FROM Files ORDER BY FileID"),
                 (QStringList{"1|2|0", "2|2|1", "3|2|2", "4|3|0", "5|4|0", "6|4|1"}));
    }

    void updateLastAbook() {
        // Book 7 does not exist; the global value is written all the same.
        m_dm->acrqUpdateLastAbook.setParam("AbookID", 7);
        m_dm->acrqUpdateLastAbook.execSQL();
        // The stored value is checked as text, the form the template's GlobalParams values take,
        // though an integer was bound.
        QCOMPARE(raw().value("SELECT GlobalParamValue, typeof(GlobalParamValue) FROM GlobalParams "
                             "WHERE GlobalParamName = 'last_abook'"),
                 "7|text");
    }

    // idx is a position in the book's list by FileOrdIdx; on a miss the -7 and "unchanged"
    // starting values show the outputs were left alone.
    void getFileNOfBook_data() {
        QTest::addColumn<int>("book");
        QTest::addColumn<int>("idx");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("fileId");
        QTest::addColumn<QString>("filePath");
        QTest::newRow("first") << 2 << 0 << true << 1 << "/books/dune/01.mp3";
        QTest::newRow("last") << 2 << 2 << true << 3 << "/books/dune/03.mp3";
        // Dune has three files, so position 3 is one past the end.
        QTest::newRow("index equal to the count") << 2 << 3 << false << -7 << "unchanged";
        QTest::newRow("negative index") << 2 << -1 << false << -7 << "unchanged";
        QTest::newRow("another book's") << 3 << 0 << true << 4 << "/books/emma/01.mp3";
        QTest::newRow("untitled book") << 1 << 1 << true << 6 << "/loose/a.mp3";
        QTest::newRow("no such book") << 9 << 0 << false << -7 << "unchanged";
    }

    void getFileNOfBook() {
        QFETCH(int, book);
        QFETCH(int, idx);
        QFETCH(bool, found);
        QFETCH(int, fileId);
        QFETCH(QString, filePath);
        fillLibrary();
        std::int32_t outId = -7;
        QString outPath = "unchanged";
        // The boolean result tells whether the position exists; the outputs are written only when
        // it does.
        QCOMPARE(m_dm->GetFileNOfBook(book, idx, outId, outPath), found);
        QCOMPARE(outId, fileId);
        QCOMPARE(outPath, filePath);
        // The lookup closes its query again, found or not.
        QVERIFY(!m_dm->acrqGetFileNOfBook.active());
    }

    // Every miss answers -1: no file, a deleted file and an identifier never handed out.
    void getFileOrdIdx_data() {
        QTest::addColumn<int>("fileId");
        QTest::addColumn<int>("expected");
        QTest::newRow("no file") << -1 << -1;
        QTest::newRow("first of its book") << 4 << 0;
        // File 3 keeps place 2 even though file 2 is deleted: deleting does not renumber.
        QTest::newRow("third of its book") << 3 << 2;
        QTest::newRow("deleted file") << 2 << -1;
        QTest::newRow("never existed") << 99 << -1;
    }

    void getFileOrdIdx() {
        QFETCH(int, fileId);
        QFETCH(int, expected);
        fillLibrary();
        // File 2 is deleted through the second connection, behind the data module.
        raw().exec("DELETE FROM Files WHERE FileID = 2");
        QCOMPARE(m_dm->GetFileOrdIdx(fileId), expected);
        QVERIFY(!m_dm->acrtblFiles.active());
    }

    // FileID -1 must not reach the database at all: it answers even with the connection closed.
    void getFileOrdIdxOfNoFileNeedsNoDatabase() {
        // With the connection closed, FileID -1 still answers -1, while any real identifier raises
        // Error.
        m_dm->acrdbMain.setConnected(false);
        QCOMPARE(m_dm->GetFileOrdIdx(-1), -1);
        QVERIFY_THROWS_EXCEPTION(Error, m_dm->GetFileOrdIdx(1));
    }

    void incBookTimePlayed_data() {
        // An empty value deletes the total's row instead of setting it.
        QTest::addColumn<QString>("totalBefore"); // "" = no row
        QTest::addColumn<int>("book");
        QTest::addColumn<qint64>("addition");
        QTest::addColumn<QString>("bookAfter");
        QTest::addColumn<QString>("totalAfter");
        QTest::newRow("both grow") << "1000" << 5 << qint64(300) << "300"
                                   << "1300";
        // A missing total row is recreated at 0 without this tick's 300; the book still gets its
        // 300.
        QTest::newRow("row missing is created at 0") << "" << 5 << qint64(300) << "300"
                                                     << "0";
        // Book 42 does not exist, so no book changes, yet the total still grows by 300 to 1300.
        QTest::newRow("no such book, total grows") << "1000" << 42 << qint64(300) << "0"
                                                   << "1300";
        // 4,294,967,000 + 4,294,967,296 = 8,589,934,296; both sums must stay 64-bit.
        QTest::newRow("beyond 32 bits") << "4294967000" << 5 << qint64(4'294'967'296) << "4294967296"
                                        << "8589934296";
        // A total stored as " 1000" is read as 1000, so one second more gives 1001.
        QTest::newRow("surrounding blanks are read") << " 1000" << 5 << qint64(1) << "1"
                                                     << "1001";
    }

    void incBookTimePlayed() {
        QFETCH(QString, totalBefore);
        QFETCH(int, book);
        QFETCH(qint64, addition);
        QFETCH(QString, bookAfter);
        QFETCH(QString, totalAfter);
        // Adds books 2 to 5, all at 0 seconds, so only the named book may change.
        for (int i = 0; i < 4; ++i) {
            addBook(QString("Book %1").arg(i + 2)); // books 2 to 5
        }
        if (totalBefore.isEmpty()) {
            raw().exec("DELETE FROM GlobalParams WHERE GlobalParamName = 'total_time_played'");
        } else {
            raw().exec(QString("UPDATE GlobalParams SET GlobalParamValue = '%1' "
                               "WHERE GlobalParamName = 'total_time_played'")
                           .arg(totalBefore));
        }

        m_dm->IncBookTimePlayed(book, addition);

        RawDb db = raw();
        QCOMPARE(db.value("SELECT AbookTimePlayed FROM Abooks WHERE AbookID = 5"), bookAfter);
        // Every other book must still total 0, which also covers book 42, where no book changes.
        QCOMPARE(db.value("SELECT sum(AbookTimePlayed) FROM Abooks WHERE AbookID <> 5"), "0");
        QCOMPARE(
            db.value("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'total_time_played'"),
            totalAfter);
        // The global parameters table is closed again after the tick.
        QVERIFY(!m_dm->acrtblGlobalParams.active());
    }

    void incBookTimePlayedAfterRecreatedTotal() {
        // Trace: the first tick recreates the total at 0 without its 300, the second adds 200, so
        // the total reads 200 while book 1 has 500.
        raw().exec("DELETE FROM GlobalParams WHERE GlobalParamName = 'total_time_played'");
        m_dm->IncBookTimePlayed(1, 300);
        m_dm->IncBookTimePlayed(1, 200);
        QCOMPARE(m_dm->GetTotalTimePlayed(), 200);
        QCOMPARE(m_dm->GetTimePlayedOfBook(1), 500);
    }

    void incBookTimePlayedWithDamagedTotal_data() {
        QTest::addColumn<QString>("total");
        QTest::addColumn<qint64>("addition");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a whole number")
            << "12abc" << qint64(300) << "'12abc' is not a valid integer value";
        // 9,223,372,036,854,775,800 + 300 passes the 64-bit maximum of 9,223,372,036,854,775,807,
        // and the minimum case goes past −9,223,372,036,854,775,808 likewise.
        QTest::newRow("sum beyond 64 bits")
            << "9223372036854775800" << qint64(300)
            << "Integer overflow adding 300 to the total time played 9223372036854775800";
        QTest::newRow("sum below 64 bits") << "-9223372036854775800" << qint64(-300)
                                           << "Integer overflow adding -300 to the total time played "
                                              "-9223372036854775800";
    }

    // A total that cannot take the addition: the error reaches the caller after the book's own time has
    // been counted, the total is left as it was, and the table is closed again.
    void incBookTimePlayedWithDamagedTotal() {
        QFETCH(QString, total);
        QFETCH(qint64, addition);
        QFETCH(QString, message);
        raw().exec(QString("UPDATE GlobalParams SET GlobalParamValue = '%1' "
                           "WHERE GlobalParamName = 'total_time_played'")
                       .arg(total));
        try {
            // Book 1 starts at 0 seconds, so the book's write before the error leaves its time
            // equal to the addition.
            m_dm->IncBookTimePlayed(1, addition);
            QFAIL("no error raised");
        } catch (const Error& e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(raw().value("SELECT AbookTimePlayed FROM Abooks WHERE AbookID = 1"),
                 QString::number(addition));
        // The damaged total stays exactly as written, byte for byte.
        QCOMPARE(raw().value(
                     "SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'total_time_played'"),
                 total);
        QVERIFY(!m_dm->acrtblGlobalParams.active());
    }

    void incBookTimePlayedBeyond64Bits_data() {
        QTest::addColumn<qint64>("played");
        QTest::addColumn<qint64>("addition");
        // The maximum minus 299, plus 300, is one past the maximum; the "below" row mirrors this
        // at the minimum.
        QTest::newRow("above") << std::numeric_limits<qint64>::max() - 299 << qint64(300);
        QTest::newRow("below") << std::numeric_limits<qint64>::min() + 299 << qint64(-300);
    }

    // A book's time that cannot take the addition raises like the total, and neither is changed: its
    // time is not turned into a floating-point number.
    void incBookTimePlayedBeyond64Bits() {
        QFETCH(qint64, played);
        QFETCH(qint64, addition);
        raw().exec(QString("UPDATE Abooks SET AbookTimePlayed = %1 WHERE AbookID = 1").arg(played));
        try {
            m_dm->IncBookTimePlayed(1, addition);
            QFAIL("no error raised");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QString("Integer overflow adding %1 to the time played %2 of the book 1")
                                      .arg(addition)
                                      .arg(played));
        }
        // The column must still hold an integer of the same value; typeof shows it was not stored
        // as a real.
        QCOMPARE(
            raw().value(
                "SELECT typeof(AbookTimePlayed) || ' ' || AbookTimePlayed FROM Abooks WHERE AbookID = 1"),
            QString("integer %1").arg(played));
        // The total, 0 in the template, stays at 0 because the error stops the tick first.
        QCOMPARE(raw().value(
                     "SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'total_time_played'"),
                 "0");
        // Subtracting the same amount fits: for "above", max − 299 − 300 = max − 599.
        m_dm->IncBookTimePlayed(1, -addition); // the other way it still counts
        QCOMPARE(raw().value("SELECT AbookTimePlayed FROM Abooks WHERE AbookID = 1"),
                 QString::number(played - addition));
    }

    void getTotalTimePlayedOfDamagedTotal() {
        raw().exec(
            "UPDATE GlobalParams SET GlobalParamValue = '12abc' WHERE GlobalParamName = 'total_time_played'");
        QVERIFY_THROWS_EXCEPTION(Error, m_dm->GetTotalTimePlayed());
        QVERIFY(!m_dm->acrtblGlobalParams.active());
    }

    // The tick's database work is the book's UPDATE and the total's UPDATE, nothing more: no look at the
    // schema, no table opened and read.
    void incBookTimePlayedRunsTwoStatements() {
        QStringList statements;
        // The first tick prepares the statements, so the trace below sees only the work of a later
        // tick.
        m_dm->IncBookTimePlayed(1, 300); // prepares what it needs once
        // With SQLITE_TRACE_STMT the callback runs as each statement starts, with the prepared
        // statement as its third argument; its SQL is collected with the spacing simplified. The
        // lambda captures nothing, so it converts to the plain function pointer SQLite takes, and
        // the list travels as the context pointer.
        sqlite3_trace_v2(
            m_dm->acrdbMain.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* list, void* statement, void*) {
                static_cast<QStringList*>(list)->append(
                    QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))).simplified());
                return 0;
            },
            &statements);
        m_dm->IncBookTimePlayed(1, 300);
        // Turning the trace off before the checks keeps the reads below out of the list, and no
        // callback is left pointing at a local that goes out of scope.
        sqlite3_trace_v2(m_dm->acrdbMain.handle(), 0, nullptr, nullptr);
        QCOMPARE(statements.size(), 2);
        QVERIFY2(statements[0].startsWith("UPDATE Abooks SET AbookTimePlayed"), qPrintable(statements[0]));
        QVERIFY2(statements[1].startsWith("UPDATE GlobalParams"), qPrintable(statements[1]));
        // Two ticks of 300 each, from a total and a book time of 0.
        QCOMPARE(m_dm->GetTotalTimePlayed(), 600);
        QCOMPARE(m_dm->GetTimePlayedOfBook(1), 600);
    }

    // The progress tick's statements are kept between ticks; a new connection (and a new data module in
    // the place of an old one) has statements of its own, and the ticks go on writing the library.
    void tickStatementsFollowTheConnection() {
        // A tick runs the time increase and the position store inside one committed transaction,
        // as the progress tick does.
        const auto tick = [](TdmMain& dm, std::int64_t pos) {
            Transaction batch(dm.acrdbMain);
            dm.IncBookTimePlayed(1, 300);
            Library(dm).StoreBookPos(1, pos);
            batch.commit();
        };
        tick(*m_dm, 1000);
        // Reconnecting replaces the connection under the prepared tick statements; the second tick
        // must still reach the file.
        m_dm->acrdbMain.setConnected(false);
        m_dm->acrdbMain.setConnected(true);
        tick(*m_dm, 2000);
        // Two ticks of 300 give 600, and the later position 2000 wins.
        QCOMPARE(raw().value("SELECT AbookTimePlayed || '|' || AbookPos FROM Abooks WHERE AbookID = 1"),
                 QString("600|2000"));
        // Each round drops the module and builds a new one over the same file; unlike init,
        // nothing is deleted, so the values carry over.
        for (int round = 0; round < 3; ++round) {
            m_dm.reset();
            m_dm = std::make_unique<TdmMain>();
            m_dm->acrdbMain.setConnected(true);
            tick(*m_dm, 3000 + round);
        }
        // Five ticks of 300 in all: 600 before the loop plus three more gives 1500 for both the
        // book and the total.
        QCOMPARE(m_dm->GetTimePlayedOfBook(1), 1500);
        QCOMPARE(m_dm->GetTotalTimePlayed(), 1500);
        QCOMPARE(raw().value("SELECT AbookPos FROM Abooks WHERE AbookID = 1"), QString("3002"));
    }

    void renumberFiles_data() {
        // written counts the files whose place differs from their position in the new order.
        QTest::addColumn<QList<int>>("order");     // the file ids of book 2 in their new order
        QTest::addColumn<int>("written");          // rows rewritten
        QTest::addColumn<QStringList>("expected"); // FileID|FileOrdIdx of every file afterwards
        QTest::newRow("unchanged") << QList<int>{1, 2, 3, 7} << 0
                                   << QStringList{"1|0", "2|1", "3|2", "4|0", "5|0", "6|1", "7|3"};
        QTest::newRow("last to first")
            << QList<int>{7, 1, 2, 3} << 4 << QStringList{"1|1", "2|2", "3|3", "4|0", "5|0", "6|1", "7|0"};
        QTest::newRow("two swapped") << QList<int>{1, 3, 2, 7} << 2
                                     << QStringList{"1|0", "2|2", "3|1", "4|0", "5|0", "6|1", "7|3"};
        QTest::newRow("after a removal")
            << QList<int>{1, 3, 7} << 2 << QStringList{"1|0", "2|1", "3|1", "4|0", "5|0", "6|1", "7|2"};
        QTest::newRow("empty list") << QList<int>{} << 0
                                    << QStringList{"1|0", "2|1", "3|2", "4|0", "5|0", "6|1", "7|3"};
    }

    // Only the rows whose place changes are written; other books' files are left alone.
    void renumberFiles() {
        QFETCH(QList<int>, order);
        QFETCH(int, written);
        QFETCH(QStringList, expected);
        fillLibrary();
        // Dune gets a fourth file, number 7, at place 3.
        QCOMPARE(addFile(2, "/books/dune/04.mp3", 3), 7);
        QStringList changedRows;
        // SQLite calls the update hook for each row changed on this connection, with the table
        // name and rowid, so it counts rows actually written, not merely visited. The captureless
        // lambda converts to the required function pointer.
        sqlite3_update_hook(
            m_dm->acrdbMain.handle(),
            [](void* list, int, const char* table, const char*, sqlite3_int64 rowid) {
                static_cast<QStringList*>(list)->append(QString("%1 %2").arg(table).arg(rowid));
            },
            &changedRows);
        const std::vector<std::int32_t> ids(order.begin(), order.end());
        // The return value must equal the number of rows the hook saw.
        QCOMPARE(m_dm->RenumberFiles(ids), written);
        sqlite3_update_hook(m_dm->acrdbMain.handle(), nullptr, nullptr);
        QCOMPARE(changedRows.size(), written);
        QCOMPARE(raw().rows("SELECT FileID, FileOrdIdx FROM Files ORDER BY FileID"), expected);
        // No transaction may be left open on the connection after the renumbering.
        QVERIFY(!m_dm->acrdbMain.inTransaction());
    }

    // A path is stored as the bytes of the name, whatever they are, and read back unchanged.
    void filePathBytesKept() {
        // The literal is split after each hex escape because the letters that follow, b and e, are
        // hex digits and would otherwise be read as part of the escape.
        const QByteArray bytes("/books/\xFC"
                               "ber/02 Kapitel \xFC"
                               "ber.mp3");
        // DecodeFileName turns the name's bytes into the QString the store works with.
        const QString path = DecodeFileName(bytes);
        const std::int32_t id = addFile(1, path, 0);
        // The hex of the stored column must equal the hex of the original bytes: the column holds
        // exactly those bytes.
        QCOMPARE(raw().value(QString("SELECT hex(FilePath) FROM Files WHERE FileID = %1").arg(id)),
                 QString::fromLatin1(bytes.toHex().toUpper()));
        std::int32_t fileId = -1;
        QString stored;
        // In a fresh library the file is the only one of the untitled book, so it sits at position
        // 0.
        QVERIFY(m_dm->GetFileNOfBook(1, 0, fileId, stored));
        QCOMPARE(fileId, id);
        // EncodeFileName must give back the original bytes from what was read.
        QCOMPARE(EncodeFileName(stored), bytes);
    }

    void timePlayedLookups() {
        fillLibrary();
        // 8,589,934,592 is 2^33, beyond 32 bits.
        raw().exec("UPDATE Abooks SET AbookTimePlayed = 8589934592 WHERE AbookID = 3");
        raw().exec("UPDATE GlobalParams SET GlobalParamValue = '9000000000' "
                   "WHERE GlobalParamName = 'total_time_played'");
        QCOMPARE(m_dm->GetTimePlayedOfBook(3), 8589934592);
        QCOMPARE(m_dm->GetTimePlayedOfBook(2), 0);
        // Books with no recorded time, or no such book, read as 0.
        QCOMPARE(m_dm->GetTimePlayedOfBook(77), 0);
        QCOMPARE(m_dm->GetTotalTimePlayed(), 9000000000);
        // The lookup's query is closed again after reading.
        QVERIFY(!m_dm->acrqGetTimePlayedOfBook.active());

        // A missing total reads as 0 and is not created by reading it.
        raw().exec("DELETE FROM GlobalParams WHERE GlobalParamName = 'total_time_played'");
        QCOMPARE(m_dm->GetTotalTimePlayed(), 0);
        QCOMPARE(raw().value("SELECT count(*) FROM GlobalParams WHERE GlobalParamName = 'total_time_played'"),
                 "0");
    }

    void deleteAbookRecord() {
        fillLibrary();
        // Deletes Emma's row; the untitled book and Dune remain.
        m_dm->DeleteAbookRecord(3);
        QCOMPARE(raw().rows("SELECT AbookID FROM Abooks ORDER BY AbookID"), (QStringList{"1", "2"}));
        // Deleting a missing row raises nothing and changes nothing.
        m_dm->DeleteAbookRecord(3); // no such row any more: nothing happens
        m_dm->DeleteAbookRecord(99);
        QCOMPARE(raw().rows("SELECT AbookID FROM Abooks ORDER BY AbookID"), (QStringList{"1", "2"}));
        QVERIFY(!m_dm->acrtblAbooks.active());
        // A deleted identifier is never handed out again.
        QCOMPARE(addBook("Next"), 4);
    }

    void getAbookName_data() {
        QTest::addColumn<int>("book");
        QTest::addColumn<QString>("expected");
        // The untitled book answers "Untitled", not the "<Untitled>" stored in its row.
        QTest::newRow("untitled gives its title, not its caption") << 1 << "Untitled";
        QTest::newRow("a library book") << 2 << "Dune";
        // A deleted book and one that never existed answer the same title as the untitled book.
        QTest::newRow("deleted book") << 3 << "Untitled";
        QTest::newRow("never existed") << 50 << "Untitled";
    }

    void getAbookName() {
        QFETCH(int, book);
        QFETCH(QString, expected);
        fillLibrary();
        raw().exec("DELETE FROM Abooks WHERE AbookID = 3");
        QCOMPARE(m_dm->GetAbookName(book), expected);
        QVERIFY(!m_dm->acrtblAbooks.active());
    }

    void findAbookByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected");
        // Only an exact, case-sensitive, whole-name match is found; no trimming and no prefix
        // search.
        QTest::newRow("exact") << "Emma" << 3;
        QTest::newRow("other case") << "emma" << -1;
        QTest::newRow("trailing blank") << "Emma " << -1;
        QTest::newRow("prefix") << "Em" << -1;
        QTest::newRow("the untitled row takes part") << "<Untitled>" << 1;
        // Two books share the name; the lowest identifier, 4, is expected.
        QTest::newRow("two of that name: the first") << "Twin" << 4;
        // A quote and a percent sign must be matched as ordinary characters.
        QTest::newRow("quote and percent are plain text") << "It's 100%" << 6;
        QTest::newRow("non-ASCII") << "Šťastný kůň" << 7;
        QTest::newRow("empty name") << "" << -1;
    }

    void findAbookByName() {
        QFETCH(QString, name);
        QFETCH(int, expected);
        fillLibrary();
        // After Dune (2) and Emma (3) the added books take identifiers 4 to 7 in this order.
        QCOMPARE(addBook("Twin"), 4);
        QCOMPARE(addBook("Twin"), 5);
        QCOMPARE(addBook("It's 100%"), 6);
        QCOMPARE(addBook("Šťastný kůň"), 7);
        // A name not found gives -1.
        QCOMPARE(m_dm->FindAbookByName(name), expected);
        QVERIFY(!m_dm->acrtblAbooks.active());
    }

    // Values of every kind go in and come out unchanged through a table's fields.
    void tableFields() {
        Table& books = m_dm->acrtblAbooks;
        CloseGuard guard(books);
        books.open();
        // Columns come back in the table's order, including the tempo and pitch columns of format
        // version 2.
        QCOMPARE(books.columns(),
                 (QStringList{"AbookID", "AbookName", "AbookVolume", "AbookPlaybackRate", "AbookFileID",
                              "AbookPos", "AbookTimePlayed", "AbookTempoScaling", "AbookPitchShifting"}));
        books.append();
        books.setField("AbookName", QString("Ünïcode \"name\""));
        // A lower-case field name sets AbookVolume.
        books.setField("abookvolume", 7); // field names match without regard to case
        books.setField("AbookPlaybackRate", 0.1);
        books.setField("AbookFileID", SqlValue());
        // 9,007,199,254,740,993 is 2^53 + 1, which a double cannot hold exactly, so a trip through
        // a double would change it.
        books.setField("AbookPos", std::int64_t(9'007'199'254'740'993)); // not representable as a double
        // A negative time played is stored and read back as given.
        books.setField("AbookTimePlayed", -1);
        books.setField("AbookTempoScaling", 1.0 / 3.0);
        books.setField("AbookPitchShifting", -12.0);
        books.post();
        const std::int32_t id = books.field("AbookID").asInt32();
        QCOMPARE(id, 2);

        // Closing and reopening makes the checks below read from the file, not from what was just
        // set.
        books.close();
        books.open();
        QVERIFY(books.locate("AbookID", id));
        QCOMPARE(books.field("AbookName").asString(), "Ünïcode \"name\"");
        QCOMPARE(books.field("AbookVolume").asInt32(), 7);
        QCOMPARE(books.field("AbookPlaybackRate").asDouble(), 0.1);
        QVERIFY(books.field("AbookFileID").isNull());
        // A NULL field read as an integer gives 0; isNull is the way to tell the two apart.
        QCOMPARE(books.field("AbookFileID").asInt32(), 0);
        QCOMPARE(books.field("AbookPos").asInt64(), std::int64_t(9'007'199'254'740'993));
        QCOMPARE(books.field("AbookTimePlayed").asInt64(), -1);
        QCOMPARE(books.field("AbookTempoScaling").asDouble(), 1.0 / 3.0);
        QCOMPARE(books.field("AbookPitchShifting").asDouble(), -12.0);

        // Editing changes only the fields set: the volume of 7 is kept, as the raw check shows.
        books.edit();
        books.setField("AbookName", "Renamed");
        books.setField("AbookFileID", 12);
        books.post();
        QCOMPARE(raw().value("SELECT AbookName, AbookFileID, AbookVolume FROM Abooks WHERE AbookID = 2"),
                 "Renamed|12|7");

        books.edit();
        books.setField("AbookName", "Not stored");
        // Cancel drops the unposted change both in the current field and in the file.
        books.cancel();
        QCOMPARE(books.field("AbookName").asString(), "Renamed");
        QCOMPARE(raw().value("SELECT AbookName FROM Abooks WHERE AbookID = 2"), "Renamed");

        // After deleting, the table reports no current record and the row is gone from the file.
        books.deleteRecord();
        QVERIFY(!books.hasRecord());
        QCOMPARE(raw().value("SELECT count(*) FROM Abooks WHERE AbookID = 2"), "0");
    }

    void tableLocate() {
        fillLibrary();
        Table& files = m_dm->acrtblFiles;
        CloseGuard guard(files);
        files.open();
        // A locate moves to the matching row, here file 2.
        QVERIFY(files.locate("FilePath", "/books/dune/02.mp3"));
        QCOMPARE(files.field("FileID").asInt32(), 2);
        // A miss keeps the current row.
        QVERIFY(!files.locate("FilePath", "/BOOKS/dune/02.mp3"));
        QVERIFY(!files.locate("FilePath", "/books/dune/02"));
        QCOMPARE(files.field("FileID").asInt32(), 2);
        // Several matches: the first in the table's order.
        QVERIFY(files.locate("FileOrdIdx", 0));
        QCOMPARE(files.field("FileID").asInt32(), 1);
    }

    void tableMisuseIsReported_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("unknown column") << 0;
        QTest::newRow("column name with SQL in it") << 1;
        QTest::newRow("setField while browsing") << 2;
        QTest::newRow("edit without a current row") << 3;
        QTest::newRow("locate on a closed table") << 4;
        QTest::newRow("missing NOT NULL column") << 5;
    }

    void tableMisuseIsReported() {
        QFETCH(int, step);
        Table& books = m_dm->acrtblAbooks;
        CloseGuard guard(books);
        books.open();
        try {
            // Each step must raise Error; reaching QFAIL means it did not.
            switch (step) {
            case 0:
                books.locate("AbookTitle", "x");
                break;
            case 1:
                // A column name carrying SQL must be rejected, not spliced into a statement.
                books.locate("AbookName = AbookName OR 1", 1);
                break;
            case 2:
                // Setting a field right after open, with neither append nor edit, is refused.
                books.setField("AbookName", "x");
                break;
            case 3:
                books.edit();
                break;
            case 4:
                // Closing the table first makes the locate act on a closed table.
                books.close();
                books.locate("AbookID", 1);
                break;
            case 5:
                // The new row lacks AbookVolume, which the schema requires, so posting fails
                // inside the engine.
                books.append();
                books.setField("AbookName", "No volume");
                books.post();
                break;
            }
            QFAIL("no error raised");
        } catch (const Error& e) {
            QVERIFY(!e.message().isEmpty());
            if (step == 5) {
                // The engine's own message reaches the caller.
                QVERIFY2(e.message().contains("NOT NULL constraint failed: Abooks.AbookVolume"),
                         qPrintable(e.message()));
            }
        }
        // Whatever the step, none of the misuses may have written a row: only the untitled book
        // remains.
        QCOMPARE(raw().value("SELECT count(*) FROM Abooks"), "1");
    }

    void queryMisuseIsReported() {
        // A parameter name the query does not have is refused at binding.
        QVERIFY_THROWS_EXCEPTION(Error, m_dm->acrqDeleteFile.setParam("FileId2", 1));
        // A parameter that was never bound is an error, not a silent NULL.
        QVERIFY_THROWS_EXCEPTION(Error, m_dm->acrqUpdateCurFileOfBook.execSQL());
        // Binding by name: the colon may be given or not, the case does not matter.
        m_dm->acrqUpdateCurFileOfBook.setParam(":fileid", 3);
        m_dm->acrqUpdateCurFileOfBook.setParam("AbookID", 1);
        QCOMPARE(m_dm->acrqUpdateCurFileOfBook.execSQL(), 1);
        QCOMPARE(raw().value("SELECT AbookFileID FROM Abooks WHERE AbookID = 1"), "3");
        // Values stay bound between runs.
        m_dm->acrqUpdateCurFileOfBook.setParam("FileID", 4);
        QCOMPARE(m_dm->acrqUpdateCurFileOfBook.execSQL(), 1);
        QCOMPARE(raw().value("SELECT AbookFileID FROM Abooks WHERE AbookID = 1"), "4");
    }

    // A failing statement raises velmora::Error with SQLite's message, and the lookup's component is
    // closed afterwards.
    void engineErrorsReachTheCaller() {
        fillLibrary();
        // The table is dropped through the second connection, so the module's statements on it
        // fail when next run.
        raw().exec("DROP TABLE Files");
        try {
            m_dm->acrqDeleteFile.setParam("FileID", 1);
            m_dm->acrqDeleteFile.execSQL();
            QFAIL("no error raised");
        } catch (const Error& e) {
            // The message is SQLite's own text, passed on unchanged.
            QCOMPARE(e.message(), "no such table: Files");
        }
        std::int32_t fileId = 0;
        QString path;
        // The lookups raise too, and each closes its component afterwards, as the checks below
        // require.
        QVERIFY_THROWS_EXCEPTION(Error, m_dm->GetFileNOfBook(2, 0, fileId, path));
        QVERIFY(!m_dm->acrqGetFileNOfBook.active());
        QVERIFY_THROWS_EXCEPTION(Error, m_dm->GetFileOrdIdx(1));
        QVERIFY(!m_dm->acrtblFiles.active());
    }

    void disconnectClosesEverything() {
        fillLibrary();
        // A query and a table are left open so the disconnect has something to close.
        m_dm->acrqFilesOfBook.setParam("AbookID", 2);
        m_dm->acrqFilesOfBook.open();
        m_dm->acrtblAbooks.open();
        QVERIFY(m_dm->acrqFilesOfBook.active());
        m_dm->acrdbMain.setConnected(false);
        QVERIFY(!m_dm->acrqFilesOfBook.active());
        QVERIFY(!m_dm->acrtblAbooks.active());
        // The journal is folded into the file when the connection closes.
        QVERIFY(!QFile::exists(m_path + "-wal"));
        // After reconnecting, the query opens with AbookID 2 still bound from before the
        // disconnect, so its first row is Dune's file 1.
        m_dm->acrdbMain.setConnected(true);
        m_dm->acrqFilesOfBook.open();
        QCOMPARE(m_dm->acrqFilesOfBook.field("FileID").asInt32(), 1);
        m_dm->acrqFilesOfBook.close();
    }

    void transactions() {
        fillLibrary();
        // Sets places first + 1 to first + 3 on Dune's files 1 to 3; renumber(10) gives 11, 12 and
        // 13.
        const auto renumber = [this](int first) {
            for (int fileId = 1; fileId <= 3; ++fileId) {
                m_dm->acrqUpdateFileOrdIdx.setParam("OrdIdx", first + fileId);
                m_dm->acrqUpdateFileOrdIdx.setParam("FileID", fileId);
                m_dm->acrqUpdateFileOrdIdx.execSQL();
            }
        };
        // Dune's places joined in FileID order; "0,1,2" after fillLibrary.
        const QString order = "SELECT group_concat(FileOrdIdx) FROM (SELECT FileOrdIdx FROM Files "
                              "WHERE FileAbookID = 2 ORDER BY FileID)";
        {
            Transaction batch(m_dm->acrdbMain);
            renumber(10);
            // Not committed: invisible to another connection, and gone when the scope ends.
            QCOMPARE(raw().value(order), "0,1,2");
        }
        // Leaving the scope without a commit discarded the changes.
        QCOMPARE(raw().value(order), "0,1,2");
        {
            Transaction batch(m_dm->acrdbMain);
            renumber(20);
            {
                // A Transaction opened while another is open on the same connection rolls back
                // only its own changes, 31 to 33, when it leaves scope uncommitted.
                Transaction inner(m_dm->acrdbMain);
                renumber(30);
            } // the inner part rolls back alone
            batch.commit();
        }
        // The outer commit keeps renumber(20)'s places 21, 22 and 23.
        QCOMPARE(raw().value(order), "21,22,23");
        QVERIFY(!m_dm->acrdbMain.inTransaction());
    }
};

// Provides main() with a QCoreApplication and no GUI; the moc include after it supplies the
// meta-object code for the Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_store_datamodule.moc"
