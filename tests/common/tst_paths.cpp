/*
 * Tests the path helpers: special folders taken from XDG variables, extension replacement, and the
 * search for the settings and database files across the current folder, the executable's folder
 * and the per-user folder. It also checks the copy of the empty database template, the errors
 * raised when that copy fails, and byte-exact decoding of file names. Each test gets a fresh
 * TestHome that supplies root, cwd and dataHome. Files beside the test executable lie outside that
 * home, so cleanup removes them separately. The failure rows that need another user or a small
 * disk run their attempt in a child process and return a ChildAnswer checked with CHECK_CHILD.
 */
#include "common/error.h"
#include "common/paths.h"
#include "common/restricted.h"
#include "testhome.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>
#include <memory>

using namespace velmora;

namespace {

// An unreadable or missing file gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so files can be placed in the per-user or other folders before
// the code under test creates them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestPaths : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;

    // The folder where the searches look last and where they create the per-user files.
    QString perUserFolder() const { return m_home->dataHome() + "/Norvane/Velmora"; }
    // This test program is an executable without an extension: its files get one appended.
    static QString besideExe(const QString& ext) { return QCoreApplication::applicationFilePath() + ext; }

private slots:
    void init() { m_home = std::make_unique<TestHome>(); }
    // Both the file and the folder form are removed, because searchOrder rows put either one
    // beside the executable.
    void cleanup() {
        m_home.reset();
        QFile::remove(besideExe(".ini"));
        QFile::remove(besideExe(".dat"));
        QDir(besideExe(".ini")).removeRecursively();
        QDir(besideExe(".dat")).removeRecursively();
    }

    // Each row sets or unsets one variable, then checks the returned path and whether that folder
    // now exists. The data folder is created on lookup; the documents folder is not.
    void specialFolders_data() {
        QTest::addColumn<int>("csidl");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value"); // "<unset>" removes it; {root} is the test's own root
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("created");

        QTest::newRow("data from XDG_DATA_HOME") << CSIDL_APPDATA << "XDG_DATA_HOME"
                                                 << "{root}/data/"
                                                 << "{root}/data" << true;
        // With the variable unset, the data folder falls back to .local/share under the test home.
        QTest::newRow("data without XDG_DATA_HOME") << CSIDL_APPDATA << "XDG_DATA_HOME"
                                                    << "<unset>"
                                                    << "{root}/home/.local/share" << true;
        // A value that is not an absolute path counts as unset.
        QTest::newRow("relative XDG_DATA_HOME ignored") << CSIDL_APPDATA << "XDG_DATA_HOME"
                                                        << "relative/data"
                                                        << "{root}/home/.local/share" << true;
        QTest::newRow("documents from XDG_DOCUMENTS_DIR") << CSIDL_PERSONAL << "XDG_DOCUMENTS_DIR"
                                                          << "{root}/Docs/"
                                                          << "{root}/Docs" << false;
        QTest::newRow("documents without XDG_DOCUMENTS_DIR") << CSIDL_PERSONAL << "XDG_DOCUMENTS_DIR"
                                                             << "<unset>"
                                                             << "{root}/home/Documents" << false;
        // A folder number with no mapping gives an empty string and creates nothing.
        QTest::newRow("unknown folder number") << 0x24 << "XDG_DATA_HOME"
                                               << "{root}/data"
                                               << "" << false;
    }

    void specialFolders() {
        QFETCH(int, csidl);
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(bool, created);
        if (value == "<unset>") {
            qunsetenv(variable.toUtf8());
        } else {
            // The placeholder is replaced in the fetched copy in place, so value holds the real
            // path when it is put into the environment.
            qputenv(variable.toUtf8(), value.replace("{root}", m_home->root()).toUtf8());
        }
        expected.replace("{root}", m_home->root());
        QCOMPARE(GetSpecialFolderPath(csidl), expected);
        // An empty expected path counts as not created, without asking the file system about "".
        QCOMPARE(!expected.isEmpty() && QFileInfo(expected).isDir(), created);
    }

    // Only the last extension of the final name part is replaced, and one is appended when there
    // is none. A dot inside a folder name or a leading dot does not count as an extension.
    void changeFileExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no extension") << "/opt/velmora/velmora"
                                      << "/opt/velmora/velmora.ini";
        QTest::newRow("extension replaced") << "/opt/x/Player.exe"
                                            << "/opt/x/Player.ini";
        QTest::newRow("last extension only") << "/opt/x/velmora.1.6"
                                             << "/opt/x/velmora.1.ini";
        QTest::newRow("dot in a folder only") << "/opt/app.d/velmora"
                                              << "/opt/app.d/velmora.ini";
        QTest::newRow("hidden name") << "/opt/x/.velmora"
                                     << "/opt/x/.velmora.ini";
    }

    void changeFileExtension() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ChangeFileExtension(path, ".ini"), expected);
    }

    // Every case runs once for ".ini" and once for ".dat". The search order is the current folder,
    // then beside the executable, then the per-user folder. A folder with the file's name is
    // skipped, and when nothing is found the per-user path is returned.
    void searchOrder_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("present"); // "cwd", "exe", "user", "cwd-folder", "exe-folder"
        QTest::addColumn<QString>("expected");    // where the result lies

        for (const QString ext : {".ini", ".dat"}) {
            // The row name gets the extension added, so the two loops give different row names.
            const auto row = [&ext](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", name, qPrintable(ext));
            };
            row("nothing anywhere") << ext << QStringList{} << "user";
            row("current folder only") << ext << QStringList{"cwd"} << "cwd";
            row("beside the executable only") << ext << QStringList{"exe"} << "exe";
            row("current folder wins over the executable")
                << ext << QStringList{"cwd", "exe", "user"} << "cwd";
            row("executable wins over the per-user folder") << ext << QStringList{"exe", "user"} << "exe";
            row("per-user file") << ext << QStringList{"user"} << "user";
            row("folders of the name do not count")
                << ext << QStringList{"cwd-folder", "exe-folder", "user"} << "user";
            row("folder in current folder, file beside the executable")
                << ext << QStringList{"cwd-folder", "exe"} << "exe";
        }
    }

    void searchOrder() {
        QFETCH(QString, ext);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        // The current and per-user folders use the fixed file names, while the executable's file
        // is its own path plus the extension.
        const QString fixedName = ext == ".ini" ? IniFileName : DatabaseFileName;
        const QMap<QString, QString> places{
            {"cwd", m_home->cwd() + '/' + fixedName},
            {"exe", besideExe(ext)},
            {"user", perUserFolder() + '/' + fixedName},
        };
        for (const QString& where : present) {
            if (where.endsWith("-folder")) {
                // chopped(7) removes "-folder" to find the place key, and mkpath puts a folder at
                // the file's own path.
                QVERIFY(QDir().mkpath(places[where.chopped(7)]));
            } else {
                // Each file holds its place's name, so the check below can tell which file was
                // returned and that it was not rewritten.
                writeFile(places[where], "present " + where.toUtf8());
            }
        }

        const QString found = ext == ".ini" ? GetIniPath() : GetDatabasePath();
        QCOMPARE(found, places[expected]);
        // The per-user folder is made when the search reaches it, and only then.
        QCOMPARE(QFileInfo(perUserFolder()).isDir(), expected == "user" || present.contains("user"));

        // Three outcomes: an existing file is kept as it is, a missing settings file is not
        // created, and a missing database is filled from the ":/db/Empty" resource.
        if (present.contains(expected)) {
            QCOMPARE(readAll(found), "present " + expected.toUtf8()); // an existing file is left alone
        } else if (ext == ".ini") {
            QVERIFY(!QFileInfo::exists(found)); // the settings file appears only on the first save
        } else {
            QFile resource(":/db/Empty");
            QVERIFY(resource.open(QIODevice::ReadOnly));
            const QByteArray templateBytes = resource.readAll();
            // Checking the 16-byte SQLite header, which includes the NUL, ensures the comparison
            // below is not between two empty arrays.
            QVERIFY(templateBytes.startsWith(QByteArray("SQLite format 3\0", 16)));
            QCOMPARE(readAll(found), templateBytes);
        }
    }

    // Even an empty or damaged database file is returned as found and never replaced by the
    // template.
    void existingDatabaseNeverReplaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("zero length") << QByteArray("");
        QTest::newRow("damaged") << QByteArray("not a database");
    }

    void existingDatabaseNeverReplaced() {
        QFETCH(QByteArray, content);
        const QString path = perUserFolder() + "/Velmora.dat";
        writeFile(path, content);
        QCOMPARE(GetDatabasePath(), path);
        QCOMPARE(readAll(path), content);
    }

    // Each row gives XDG_DATA_HOME relative to the root, where the database would go, how the
    // attempt runs, and the system's reason text expected in the message.
    void templateWriteFailure_data() {
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("database"); // where the database would be written
        QTest::addColumn<QString>("how");      // "plain", "unprivileged", "small disk"
        QTest::addColumn<QString>("reason");
        QTest::newRow("data folder below a regular file") << "/blocker/data"
                                                          << "/blocker/data/Norvane/Velmora/Velmora.dat"
                                                          << "plain"
                                                          << "Not a directory";
        QTest::newRow("a folder holds the database's name") << "/data"
                                                            << "/data/Norvane/Velmora/Velmora.dat"
                                                            << "plain"
                                                            << "Is a directory";
        QTest::newRow("data folder not writable") << "/locked"
                                                  << "/locked/Norvane/Velmora/Velmora.dat"
                                                  << "unprivileged"
                                                  << "Permission denied";
        QTest::newRow("disk full") << "/small"
                                   << "/small/Norvane/Velmora/Velmora.dat"
                                   << "small disk"
                                   << "No space left on device (the disk is full)";
    }

    // The message names the per-user path and the system's reason, and no piece of a library is left
    // behind to be opened as one on the next start.
    void templateWriteFailure() {
        QFETCH(QString, dataHome);
        QFETCH(QString, database);
        QFETCH(QString, how);
        QFETCH(QString, reason);
        // The regular file "blocker" means the "/blocker/data" folders cannot be created, which
        // gives the "Not a directory" reason.
        writeFile(m_home->root() + "/blocker", "a file");
        qputenv("XDG_DATA_HOME", (m_home->root() + dataHome).toUtf8());
        const QString path = m_home->root() + database;
        // A folder at the database's own path makes opening it as a file fail with "Is a
        // directory".
        if (dataHome == "/data") {
            QVERIFY(QDir().mkpath(path));
        }
        // Returns the message and the files left in the folder as one string, so a single value
        // carries both results back from a child process. The expected text ends in a bare '|', so
        // nothing may be left behind.
        const auto attempt = [&] {
            QString message = "no error raised";
            try {
                GetDatabasePath();
            } catch (const FileCreationError& error) {
                // An error that names a different path gives a message that cannot match the
                // expected text.
                message = error.path() == path ? error.message() : "wrong path " + error.path();
            }
            // Whatever lies in the folder now (a cut-off library or a temporary copy would show here).
            const QFileInfo folder(QFileInfo(path).path());
            const QStringList left =
                folder.isDir() ? QDir(folder.filePath()).entryList(QDir::Files) : QStringList();
            return message + "|" + left.join(",");
        };
        // In the plain case no child runs, so the answer is set here and only its text comes from
        // attempt.
        ChildAnswer answer{true, false, QString()};
        if (how == "plain") {
            answer.text = attempt();
        } else if (how == "unprivileged") {
            // Others get execute on the root so the unprivileged user can reach the data folder.
            // The data folder has no write bit for anyone, so creating Norvane inside it fails
            // with "Permission denied".
            QVERIFY(QDir().mkpath(m_home->root() + dataHome));
            QVERIFY(
                QFile::setPermissions(m_home->root(), QFile::permissions(m_home->root()) | QFile::ExeOther));
            QVERIFY(QFile::setPermissions(m_home->root() + dataHome, QFile::ReadOwner | QFile::ExeOwner |
                                                                         QFile::ReadOther | QFile::ExeOther));
            answer = RunAsUnprivilegedUser(attempt);
        } else {
            QVERIFY(QDir().mkpath(m_home->root() + dataHome));
            answer = RunWithSmallDisk(QFile::encodeName(m_home->root() + dataHome), 8, attempt);
        }
        CHECK_CHILD(answer);
        // The per-user path is quoted, followed by the reason, then the '|' separator with nothing
        // after it.
        QCOMPARE(answer.text, QString("Cannot create file \"%1\". %2|").arg(path, reason));
        // The settings file is only named, never written: no error for it.
        QCOMPARE(GetIniPath(), m_home->root() + dataHome + "/Norvane/Velmora/Velmora.ini");
    }

    // Names on disk are bytes: whatever they are, decoding and encoding again gives them back, and text
    // that is valid UTF-8 decodes as Qt decodes it.
    void fileNameBytesRoundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("asQtDecodes"); // Qt's decoder drops a leading byte-order mark, we keep it
        QTest::newRow("ascii") << QByteArray("/books/01 intro.mp3") << true;
        QTest::newRow("umlaut in UTF-8") << QByteArray("/b/02 Kapitel \xC3\xBC"
                                                       "ber.mp3")
                                         << true;
        // Characters needing four UTF-8 bytes must also survive decoding and encoding.
        QTest::newRow("four-byte character") << QByteArray("/b/\xF0\x9F\x8E\xA7.ogg") << true;
        QTest::newRow("genuine replacement character") << QByteArray("/b/\xEF\xBF\xBD.mp3") << true;
        QTest::newRow("byte order mark first") << QByteArray("\xEF\xBB\xBF"
                                                             "a.mp3")
                                               << false;
        QTest::newRow("latin-1 umlaut") << QByteArray("/b/02 Kapitel \xFC"
                                                      "ber.mp3")
                                        << false;
        // From this row on, each case is invalid UTF-8 that must still come back as the same bytes
        // when encoded.
        QTest::newRow("overlong slash") << QByteArray("/b/\xC0\xAF.mp3") << false;
        QTest::newRow("encoded surrogate") << QByteArray("/b/\xED\xB3\xBC.mp3") << false;
        QTest::newRow("cut short at the end") << QByteArray("/b/x\xE2\x82") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("/b/\xF5\x80\x80\x80") << false;
        // There is no '/' here, so lastIndexOf gives -1, the mid starts at 0, and the whole array
        // becomes the file's name on disk.
        QTest::newRow("valid and invalid mixed") << QByteArray("\xC3\xBC\xFC\xC3\xBC\xFF") << false;
    }

    // The file is made with fopen on the raw bytes, so Qt's own name encoding plays no part.
    // Finding it through the decoded name and removing it with unlink shows the decoded name
    // stands for those exact bytes on disk.
    void fileNameBytesRoundTrip() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asQtDecodes);
        const QString name = DecodeFileName(bytes);
        QCOMPARE(EncodeFileName(name), bytes);
        QCOMPARE(name == QString::fromUtf8(bytes), asQtDecodes);
        // Kept on disk too: a file made with the bytes is found by the decoded name.
        const QByteArray onDisk =
            QFile::encodeName(m_home->root()) + "/" + bytes.mid(bytes.lastIndexOf('/') + 1);
        QFile file;
        QVERIFY(
            file.open(fopen(onDisk.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.close();
        QVERIFY(IsExistingFile(DecodeFileName(onDisk)));
        QCOMPARE(unlink(onDisk.constData()), 0);
    }

    // The current folder is read on each call: the same search first returns the per-user path,
    // then the file in the new current folder.
    void currentFolderFollowsTheProcess() {
        const QString elsewhere = m_home->root() + "/elsewhere";
        writeFile(elsewhere + "/Velmora.ini", "");
        QCOMPARE(GetIniPath(), perUserFolder() + "/Velmora.ini");
        QVERIFY(QDir::setCurrent(elsewhere));
        QCOMPARE(GetIniPath(), elsewhere + "/Velmora.ini");
    }
};

// Builds main with a QCoreApplication, which applicationFilePath in besideExe relies on.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
