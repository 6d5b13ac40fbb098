// Opening the library at start-up: the version check, the "Backup of " copy, the upgrade from format 1,
// the restore when the upgrade fails, and the boxes D1 to D3 and the success box.
#include "storetest.h"
#include "testhome.h"

#include "common/paths.h"
#include "common/restricted.h"
#include "store/dmmain.h"
#include "store/openlibrary.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace velmora;

namespace {

// Everything a library holds, read through a connection of our own: schema, rows and counters.
QStringList Dump(const QString& path) {
    RawDb db(path);
    QStringList dump = db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    for (const QString& table :
         db.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        dump << "-- " + table;
        dump << db.rows(QString("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
    }
    return dump;
}

} // namespace

class TestUpgrade : public QObject {
    Q_OBJECT

public:
    TestUpgrade() = default;

private:
    TestHome m_home;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    QString m_folder;
    QString m_path;
    QString m_backup;

    QString templatePath() const { return m_home.dataHome() + "/Norvane/Velmora/Velmora.dat"; }

    // A data module as start-up creates it, pointed at this test's library.
    void createDataModule() {
        dmMain = std::make_unique<TdmMain>();
        dmMain->acrdbMain.setFileName(m_path);
    }

    // The next program start on the same library.
    void restart() {
        dmMain.reset();
        m_boxes->boxes.clear();
        m_boxes->terminationRequests = 0;
        createDataModule();
    }

    void verifyFailure(const QString& text) {
        QCOMPARE(m_boxes->boxes.size(), 1);
        const RecordedBox& box = m_boxes->boxes.first();
        QCOMPARE(box.text, text);
        QCOMPARE(box.caption, MsgCaption::Error);
        QCOMPARE(box.type, MsgType::Error);
        QCOMPARE(box.buttons, MsgButtons::OK);
        QCOMPARE(m_boxes->terminationRequests, 1);
        QVERIFY(!dmMain->acrdbMain.connected());
        QVERIFY(!dmMain->acrtblGlobalParams.active());
    }

private slots:
    void init() {
        m_folder = m_home.root() + "/library";
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
        m_path = m_folder + "/Velmora.dat";
        m_backup = m_folder + "/Backup of Velmora.dat";
        m_boxes = std::make_unique<RecordingMessageBoxes>();
        createDataModule();
        QVERIFY(QFile::exists(templatePath()));
    }

    void cleanup() {
        dmMain.reset();
        m_boxes.reset();
    }

    void backupPath() { QCOMPARE(BackupPathFor(m_path), m_backup); }

    void currentLibrary_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("version 2") << "";
        QTest::newRow("newer version") << "UPDATE GlobalParams SET GlobalParamValue = '3' "
                                          "WHERE GlobalParamName = 'db_version'";
        QTest::newRow("no version row") << "DELETE FROM GlobalParams WHERE GlobalParamName = 'db_version'";
    }

    // Nothing to upgrade: no backup, no box, connected, the parameters table left open for start-up.
    void currentLibrary() {
        QFETCH(QString, change);
        QVERIFY(QFile::copy(templatePath(), m_path));
        if (!change.isEmpty()) {
            RawDb(m_path).exec(change);
        }
        QVERIFY(OpenLibraryDatabase());
        QVERIFY(m_boxes->boxes.isEmpty());
        QCOMPARE(m_boxes->terminationRequests, 0);
        QVERIFY(!QFile::exists(m_backup));
        QVERIFY(dmMain->acrdbMain.connected());
        QVERIFY(dmMain->acrtblGlobalParams.active());
        QCOMPARE(RawDb(m_path).value("PRAGMA journal_mode"), "wal");
    }

    void upgradeFromVersion1_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("olderBackup");
        QTest::newRow("version 1") << "1" << false;
        QTest::newRow("version 1 over an older backup") << "1" << true;
        QTest::newRow("version 0") << "0" << false;
    }

    void upgradeFromVersion1() {
        QFETCH(QString, version);
        QFETCH(bool, olderBackup);
        CreateV1Library(m_path, version);
        const QStringList before = Dump(m_path);
        if (olderBackup) {
            QFile old(m_backup);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older backup that must be replaced");
        }

        QVERIFY(OpenLibraryDatabase());

        QCOMPARE(m_boxes->boxes.size(), 1);
        const RecordedBox& box = m_boxes->boxes.first();
        QCOMPARE(box.text,
                 QString("Database was successfully updated from the version %1 to 2.").arg(version));
        QCOMPARE(box.caption, MsgCaption::Information);
        QCOMPARE(box.type, MsgType::Information);
        QCOMPARE(box.buttons, MsgButtons::OK);
        QCOMPARE(m_boxes->terminationRequests, 0);
        QVERIFY(dmMain->acrdbMain.connected());
        QVERIFY(dmMain->acrtblGlobalParams.active());

        // The backup is the whole library as it was, a consistent database on its own.
        QVERIFY(QFile::exists(m_backup));
        QVERIFY(!QFile::exists(m_backup + "-wal"));
        QCOMPARE(RawDb(m_backup).value("PRAGMA integrity_check"), "ok");
        QCOMPARE(Dump(m_backup), before);

        // The book table now has the version-2 form of a new library, with the values carried over.
        RawDb db(m_path);
        RawDb fresh(templatePath());
        QCOMPARE(db.rows("PRAGMA table_info(Abooks)"), fresh.rows("PRAGMA table_info(Abooks)"));
        QCOMPARE(
            db.rows(
                "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name LIKE 'Idx_Abook%'"),
            QStringList{"Idx_AbookName|Abooks"});
        QCOMPARE(
            db.rows("SELECT * FROM Abooks ORDER BY AbookID"),
            (QStringList{"1|<Untitled>|100|1.0|NULL|NULL|0|1.0|0.0", "2|Dune|80|1.25|2|61000|3600000|1.0|0.0",
                         "3|Emma|50|0.75|NULL|NULL|120|1.0|0.0"}));
        QCOMPARE(db.value("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'db_version'"),
                 "2");
        QCOMPARE(db.rows("SELECT * FROM Files ORDER BY FileID"),
                 (QStringList{"1|/books/untitled/a.mp3|1|0", "2|/books/dune/01.mp3|2|0",
                              "3|/books/dune/02.mp3|2|1"}));
        QCOMPARE(db.value("PRAGMA integrity_check"), "ok");

        // The library works as version 2, and the deleted book 4's identifier is not handed out again.
        dmMain->acrtblGlobalParams.close();
        Table& books = dmMain->acrtblAbooks;
        books.open();
        QCOMPARE(AppendBook(books, "After the upgrade"), 5);
        books.close();
        dmMain->acrqUpdateTempoOfBook.setParam("TempoScaling", 1.5);
        dmMain->acrqUpdateTempoOfBook.setParam("AbookID", 2);
        QCOMPARE(dmMain->acrqUpdateTempoOfBook.execSQL(), 1);

        // The next start finds a current library: no second backup, no box.
        QVERIFY(QFile::remove(m_backup));
        restart();
        QVERIFY(OpenLibraryDatabase());
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(!QFile::exists(m_backup));
    }

    // The script fails half-way (this version-1 library lacks the speed column): the backup takes the
    // library's place again, unchanged, and the next start tries the same again.
    void failedUpgradeRestoresTheBackup() {
        CreateV1Library(m_path, "1", false);
        const QStringList before = Dump(m_path);
        const QString text = "Error on updating the database from the version 1 to 2. "
                             "Please contact the technical support for assistance.";

        QVERIFY(!OpenLibraryDatabase());
        verifyFailure(text);
        QVERIFY(!QFile::exists(m_backup));
        QVERIFY(!QFile::exists(m_path + "-wal"));
        QVERIFY(!QFile::exists(m_path + "-shm"));
        QCOMPARE(Dump(m_path), before);
        QCOMPARE(RawDb(m_path).value("PRAGMA integrity_check"), "ok");

        restart();
        QVERIFY(!OpenLibraryDatabase());
        verifyFailure(text);
        QCOMPARE(Dump(m_path), before);
    }

    // The backup cannot be written (a folder stands at its name, which stops root as well as anybody):
    // D2 names the full path, and the library is left as it was, not upgraded.
    void backupFails() {
        CreateV1Library(m_path);
        const QStringList before = Dump(m_path);
        QVERIFY(QDir().mkpath(m_backup));

        QVERIFY(!OpenLibraryDatabase());
        verifyFailure(QString("Couldn't backup the database into the file: %1. "
                              "Please check the current user's rights.")
                          .arg(m_backup));
        QVERIFY(QFileInfo(m_backup).isDir());
        QCOMPARE(Dump(m_path), before);
    }

    void notALibrary_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text file") << "text"
                                   << "file is not a database";
        QTest::newRow("SQLite file without our tables")
            << "foreign"
            << "it is not a library database (it has no table GlobalParams)";
        QTest::newRow("SQLite file lacking the Files table")
            << "partial"
            << "it is not a library database (it has no table Files)";
        QTest::newRow("zero-length file") << "empty"
                                          << "it is not a library database (it has no table GlobalParams)";
        QTest::newRow("missing file") << "missing"
                                      << "unable to open database file";
        QTest::newRow("locked by another program") << "locked"
                                                   << "database is locked";
    }

    // D1: the box says which file and why, and the file is never written to.
    void notALibrary() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        std::unique_ptr<RawDb> locker;
        if (kind == "text") {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Velmora library\nthis is only text, not a database\n");
        } else if (kind == "foreign") {
            RawDb(m_path, true)
                .exec("CREATE TABLE Notes (Text VARCHAR(100)); INSERT INTO Notes VALUES ('keep me');");
        } else if (kind == "partial") {
            QVERIFY(QFile::copy(templatePath(), m_path));
            RawDb(m_path).exec("DROP TABLE Files");
        } else if (kind == "empty") {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == "locked") {
            QVERIFY(QFile::copy(templatePath(), m_path));
            locker = std::make_unique<RawDb>(m_path);
            locker->exec("BEGIN EXCLUSIVE");
        }
        const bool existed = QFile::exists(m_path);
        const QByteArray bytes = FileBytes(m_path);

        QVERIFY(!OpenLibraryDatabase());
        QCOMPARE(m_boxes->boxes.size(), 1);
        verifyFailure(QString("Couldn't open the library database %1: %2").arg(m_path, reason));
        locker.reset();
        QCOMPARE(QFile::exists(m_path), existed);
        QCOMPARE(FileBytes(m_path), bytes);
        QVERIFY(!QFile::exists(m_backup));
        if (kind != "locked") {
            QVERIFY(!QFile::exists(m_path + "-wal"));
        }
    }

    // A version that is not a number is not guessed at: the library is left alone and start-up ends.
    void versionNotANumber() {
        CreateV1Library(m_path, "two");
        const QStringList before = Dump(m_path);
        QVERIFY(!OpenLibraryDatabase());
        verifyFailure(
            QString("Couldn't open the library database %1: its format version \"two\" is not a number.")
                .arg(m_path));
        QVERIFY(!QFile::exists(m_backup));
        QCOMPARE(Dump(m_path), before);
    }

    void templateCannotBeWritten_data() {
        QTest::addColumn<bool>("boxesAtCreation");
        QTest::newRow("boxes can be shown at creation") << true;
        QTest::newRow("boxes come later") << false;
    }

    // The template cannot be written at creation: the module keeps the per-user path, and the reason is
    // the first box the user sees, whether boxes can be shown at creation or only later.
    void templateCannotBeWritten() {
        QFETCH(bool, boxesAtCreation);
        dmMain.reset();
        const QString perUser = templatePath();
        QVERIFY(QFile::remove(perUser));
        QVERIFY(QDir().mkpath(perUser)); // a folder where the library file should go
        if (!boxesAtCreation) {
            m_boxes.reset();
        }
        dmMain = std::make_unique<TdmMain>();
        QVERIFY(QDir(perUser).removeRecursively());
        if (!boxesAtCreation) {
            m_boxes = std::make_unique<RecordingMessageBoxes>();
        }
        QCOMPARE(dmMain->acrdbMain.fileName(), perUser);

        const QString reason = QString("Cannot create file \"%1\". Is a directory").arg(perUser);
        if (boxesAtCreation) {
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes.first().text, reason);
            QCOMPARE(m_boxes->boxes.first().caption, MsgCaption::Error);
            QCOMPARE(m_boxes->boxes.first().type, MsgType::Error);
            QCOMPARE(m_boxes->terminationRequests, 0);
            m_boxes->boxes.clear();
            QVERIFY(!OpenLibraryDatabase());
            verifyFailure(
                QString("Couldn't open the library database %1: unable to open database file").arg(perUser));
        } else {
            QVERIFY(m_boxes->boxes.isEmpty());
            QVERIFY(!OpenLibraryDatabase());
            verifyFailure(reason);
        }
        QVERIFY(!QFile::exists(perUser));
        QVERIFY(!QFile::exists(QDir::current().absoluteFilePath("Velmora.dat")));
    }

    void folderNotWritable_data() {
        QTest::addColumn<QString>("library"); // "new", "used" (in WAL form), "version 1"
        QTest::addColumn<QString>("box");     // {path}, {folder}, {backup} stand for those
        const QString reason = "Couldn't open the library database {path}: its folder {folder} cannot be "
                               "written (Permission denied), and the library keeps its journal beside it";
        QTest::newRow("new library") << "new" << reason;
        QTest::newRow("library used before") << "used" << reason;
        QTest::newRow("version-1 library") << "version 1"
                                           << "Couldn't backup the database into the file: {backup}. Please "
                                              "check the current user's rights.";
    }

    // A library in a folder the user may not write (the file itself is writable): a current library
    // gets the reason, an old one gets as far as its backup, which fails (D2). Nothing is changed.
    void folderNotWritable() {
        QFETCH(QString, library);
        QFETCH(QString, box);
        if (library == "version 1") {
            CreateV1Library(m_path);
        } else {
            QVERIFY(QFile::copy(templatePath(), m_path));
            if (library == "used") {
                Database db;
                db.setFileName(m_path);
                db.setConnected(true);
            }
        }
        QCOMPARE(RawDb(m_path).value("PRAGMA journal_mode"), library == "used" ? "wal" : "delete");
        const QStringList before = Dump(m_path);
        const QByteArray bytesBefore = FileBytes(m_path);
        QVERIFY(
            QFile::setPermissions(m_path, QFile::permissions(m_path) | QFile::WriteOther | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther));
        QVERIFY(QFile::setPermissions(m_home.root(), QFile::permissions(m_home.root()) | QFile::ExeOther));

        const ChildAnswer answer = RunAsUnprivilegedUser([this] {
            const bool opened = OpenLibraryDatabase();
            QStringList seen;
            for (const RecordedBox& shown : m_boxes->boxes) {
                seen << shown.text;
            }
            return QString("%1|%2|%3").arg(opened).arg(m_boxes->terminationRequests).arg(seen.join("\n"));
        });
        QVERIFY(QFile::setPermissions(m_folder, QFile::permissions(m_folder) | QFile::WriteOwner));
        CHECK_CHILD(answer);
        box.replace("{path}", m_path).replace("{folder}", m_folder).replace("{backup}", m_backup);
        QCOMPARE(answer.text, "0|1|" + box);
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Velmora.dat"});
        QCOMPARE(FileBytes(m_path), bytesBefore);
        QCOMPARE(Dump(m_path), before);
    }

    // The disk fills up while the backup is being copied: D2, and no cut-off backup is left behind; an
    // earlier backup stays whole.
    void backupOnFullDisk() {
        const ChildAnswer answer = RunWithSmallDisk(QFile::encodeName(m_folder), 1024, [this] {
            CreateV1Library(m_path);
            {
                RawDb db(m_path);
                // A library larger than the room left below, with room for the log while it is open.
                db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                        "INSERT INTO Files (FilePath, FileAbookID, FileOrdIdx) "
                        "SELECT printf('/books/long/%0200d.mp3', i), 3, i FROM n");
            }
            QFile earlier(m_backup);
            if (!earlier.open(QIODevice::WriteOnly) || earlier.write("earlier backup") != 14) {
                return QString("cannot write the earlier backup");
            }
            earlier.close();
            const QStringList before = Dump(m_path);
            const qint64 librarySize = QFileInfo(m_path).size();
            QFile filler(m_folder + "/filler");
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                return QString("cannot write the filler");
            }
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
            filler.resize(filler.size() - librarySize / 2);
            filler.close();

            const bool opened = OpenLibraryDatabase();
            QStringList seen;
            for (const RecordedBox& shown : m_boxes->boxes) {
                seen << shown.text;
            }
            QStringList files = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
            return QString("%1|%2|%3|%4|%5")
                .arg(opened)
                .arg(seen.join("\n"), QString::fromUtf8(FileBytes(m_backup)), files.join(","))
                .arg(Dump(m_path) == before);
        });
        CHECK_CHILD(answer);
        QCOMPARE(answer.text,
                 QString("0|Couldn't backup the database into the file: %1. Please check the current "
                         "user's rights.|earlier backup|Backup of Velmora.dat,filler,Velmora.dat|1")
                     .arg(m_backup));
    }
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_store_upgrade.moc"
