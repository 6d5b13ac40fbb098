/*
 * Tests the audiobook playlist writer and readers: the exact bytes AbookPlaylistBytes and
 * WriteAbookPlaylist produce, write-then-read round trips, and the messages ReadAbookHeader,
 * ReadAbookFileList and LoadAbookFileList give for malformed, hostile or unreadable files. Each
 * test gets a fresh TestHome from init, and cleanup drops it. Playlists are written under that
 * home's Books folder, so relative entries resolve against a known place. Most cases are data rows
 * of raw bytes written with writeFile. Readers are checked both for their result and for leaving
 * the process's current directory as it was. FIFO cases are wrapped in a FifoWatchdog, whose Stop
 * result is treated as whether a reader waited for a writer.
 */
#include "common/error.h"
#include "fifowatchdog.h"
#include "playlists/abook.h"
#include "testhome.h"

#include <QFile>
#include <QStringEncoder>
#include <QtTest>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Parent folders are created first so cases can target nested paths. QVERIFY and QCOMPARE return
// only from this helper, so a failed write records a failure but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the count with the size catches a short write as well as an error (-1).
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // The "<missing>" marker makes a file that never appeared show up plainly in a failed
    // comparison, instead of as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A playlist as the writer lays it out, with the given header and list lines in between.
QByteArray playlist(const QByteArray& header, const QByteArray& list) {
    // These bytes match the prefix writtenBytes expects from the writer: an ISO-8859-1 declaration
    // and CRLF line ends.
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Audiobook>\r\n" + header + list +
           "</Audiobook>\r\n";
}
// A valid version-1 header named "Book", for rows that only vary the file list.
const QByteArray kHeader =
    "  <Header>\r\n    <Version>1</Version>\r\n    <Name>Book</Name>\r\n  </Header>\r\n";

} // namespace

// Each slot that takes data is paired with a _data slot, and QtTest runs it once per row.
class TestPlaylists : public QObject {
    Q_OBJECT

private:
    // Recreated for every test, so no case sees files another one left behind.
    std::unique_ptr<TestHome> m_home;
    QString m_books; // the playlists' folder: <root>/home/Books

    // The message ReadAbookHeader / ReadAbookFileList fail with, or "" when they succeed.
    static QString headerError(const QString& file) {
        // Only Error is caught. Any other exception escapes and fails the test instead of becoming
        // a message.
        try {
            ReadAbookHeader(file);
        } catch (const Error& e) {
            return e.message();
        }
        // An empty string stands for success, matching the "" entries in the data columns.
        return QString();
    }

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        // The playlists' folder. Relative entries in playlists written here resolve against it.
        m_books = m_home->home() + "/Books";
        // The folder itself exists, while exportFailureLeavesNoFile relies on its "gone" subfolder
        // not existing.
        QDir().mkpath(m_books);
    }
    // Drops the home so the next test starts from its own.
    void cleanup() { m_home.reset(); }

    // Only the varying part is tabulated. writtenBytes adds the fixed declaration, root and
    // Version lines around it.
    void writtenBytes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QByteArray>("body"); // the lines from <Name> to the end of the list

        // The playlist is /home/u/Books/a.abook, so entries are written relative to /home/u/Books.
        // The last one climbs three levels (Books, u, home) to the filesystem root, then descends
        // into /mnt.
        QTest::newRow("here, below, a parent's sibling, elsewhere")
            << "Book"
            << QStringList{"/home/u/Books/01.mp3", "/home/u/Books/Sub/02.mp3", "/home/u/Audio/03.mp3",
                           "/mnt/usb/x/04.mp3"}
            << QByteArray("    <Name>Book</Name>\r\n  </Header>\r\n  <FileList>\r\n"
                          "    <File>01.mp3</File>\r\n    <File>Sub/02.mp3</File>\r\n"
                          "    <File>../Audio/03.mp3</File>\r\n    <File>../../../mnt/usb/x/04.mp3</File>\r\n"
                          "  </FileList>\r\n");
        // An empty list is written as a self-closing FileList element.
        QTest::newRow("empty book") << "Empty" << QStringList{}
                                    << QByteArray(
                                           "    <Name>Empty</Name>\r\n  </Header>\r\n  <FileList/>\r\n");
        // Markup characters become the five predefined entities. The non-ASCII characters come out
        // as one hex reference per UTF-8 byte, so é takes two references and the output stays
        // ASCII.
        QTest::newRow("escaped name and path")
            << "Tom & \"Jerry's\" <Café>" << QStringList{"/home/u/Books/é & ü.mp3"}
            << QByteArray(
                   "    <Name>Tom &amp; &quot;Jerry&apos;s&quot; &lt;Caf&#xC3;&#xA9;&gt;</Name>\r\n"
                   "  </Header>\r\n  <FileList>\r\n    <File>&#xC3;&#xA9; &amp; &#xC3;&#xBC;.mp3</File>\r\n"
                   "  </FileList>\r\n");
        // An empty name or path becomes a self-closing element, and a relative path is written as
        // given. A path holding a backslash is written whole rather than made relative, even
        // though it lies in the playlist's folder.
        QTest::newRow("empty name and path, relative and backslash paths kept")
            << "" << QStringList{"", "Sub/x.mp3", "/home/u/Books/a\\b.mp3"}
            << QByteArray("    <Name/>\r\n  </Header>\r\n  <FileList>\r\n    <File/>\r\n    "
                          "<File>Sub/x.mp3</File>\r\n"
                          "    <File>/home/u/Books/a\\b.mp3</File>\r\n  </FileList>\r\n");
    }
    void writtenBytes() {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        QFETCH(QByteArray, body);
        // The prefix is spelled out here so a change to the declaration, root or Version line
        // fails every row.
        const QByteArray expected =
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Audiobook>\r\n  <Header>\r\n"
            "    <Version>1</Version>\r\n" +
            body + "</Audiobook>\r\n";
        // Relative entries are computed from the folder of the given playlist path, /home/u/Books.
        QCOMPARE(AbookPlaylistBytes("/home/u/Books/a.abook", name, files), expected);

        const QString target = m_books + "/a.abook";
        writeFile(target, QByteArray(4096, 'x')); // an older, longer file is replaced whole
        WriteAbookPlaylist(target, name, files);
        // The 4096 bytes of filler are longer than any expected output, so any leftover tail would
        // break this comparison.
        const QByteArray written = readAll(target);
        // Compared with bytes built for the real target, because relative entries depend on the
        // playlist's own folder.
        QCOMPARE(written, AbookPlaylistBytes(target, name, files));
        // Every byte must be below 0x80: the written file is pure ASCII whatever the name and
        // paths hold.
        for (const char c : written) {
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        }
    }

    // Each row is written with WriteAbookPlaylist and read back, and must return the same name and
    // the cleaned absolute paths.
    void roundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files"); // {books} is the playlist's folder

        // The entry with ".." leaves the playlist's folder, so it must come back as
        // <home>/Audio/03.mp3.
        QTest::newRow("every kind of place") << "Novel"
                                             << QStringList{"{books}/01.mp3", "{books}/Sub/Deeper/02.mp3",
                                                            "{books}/../Audio/03.mp3", "/mnt/usb/04.mp3"};
        // Non-ASCII letters, markup characters and a backslash must all survive a write and a
        // read.
        QTest::newRow("non-ASCII and markup characters")
            << "Дом & \"Café\" <1>" << QStringList{"{books}/Ünïcode ∞/Ça & <va>.mp3", "{books}/a\\b.mp3"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void roundTrip() {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        // The placeholder is swapped for the real folder only here, because the folder differs in
        // every test run.
        files.replaceInStrings("{books}", m_books);
        QStringList expected;
        for (const QString& f : files) {
            // The reader is expected to return cleaned absolute paths, so each input is cleaned
            // the same way for the comparison.
            expected << QDir::cleanPath(f);
        }
        const QString target = m_books + "/book.abook";
        WriteAbookPlaylist(target, name, files);

        // The working directory is recorded to prove the readers leave it unchanged; the check
        // comes after both reads.
        const QString cwd = QDir::currentPath();
        QCOMPARE(ReadAbookHeader(target), name);
        QStringList read;
        // ReadAbookFileList fills a caller's list rather than returning one.
        ReadAbookFileList(target, read);
        QCOMPARE(read, expected);
        QCOMPARE(QDir::currentPath(), cwd);
    }

    void exportFailureLeavesNoFile() {
        // init never creates the "gone" subfolder, so the file cannot be created.
        const QString target = m_books + "/gone/a.abook";
        try {
            WriteAbookPlaylist(target, "Book", {"/x/01.mp3"});
            // Reached only if WriteAbookPlaylist returned without throwing.
            QFAIL("writing into a missing folder succeeded");
        } catch (const Error& e) {
            // Only the start is fixed: the quoted target and ". ". The reason text after it is not
            // checked.
            QVERIFY2(e.message().startsWith("Cannot create file \"" + target + "\". "),
                     qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(target));
        // Hidden files are listed too, so a dot-named temporary file left in Books would also fail
        // the test.
        QCOMPARE(QDir(m_books).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    // Each row gives the header reader's message, LoadAbookFileList's message, and the rows it
    // still returns. A failure in the list keeps the entries read before it.
    void readerFailures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("headerError"); // "" when ReadAbookHeader succeeds
        QTest::addColumn<QString>("listError");
        QTest::addColumn<QStringList>("rows"); // read before ReadAbookFileList failed

        // A valid one-entry list for the header rows, so the list side still succeeds there.
        const QByteArray list = "  <FileList>\r\n    <File>01.mp3</File>\r\n  </FileList>\r\n";
        const QString root = "Invalid audiobook playlist root name: ";
        // Element names are case-sensitive. The lower-case root fails both readers, and the
        // message ends with the name that was found.
        QTest::newRow("root in lower case")
            << QByteArray(
                   "<audiobook><Header><Version>1</Version><Name>B</Name></Header><FileList/></audiobook>")
            << root + "audiobook" << root + "audiobook" << QStringList{};
        // Without a Header only ReadAbookHeader fails; the file list is read independently and
        // still yields its entry.
        QTest::newRow("no Header") << playlist("", list) << "Couldn't find the Header subelement."
                                   << "" << QStringList{"01.mp3"};
        QTest::newRow("no Version") << playlist("  <Header><Name>B</Name></Header>\r\n", list)
                                    << "Couldn't find the Version subelement."
                                    << "" << QStringList{"01.mp3"};
        const QString incompatible =
            "The current Velmora version is incompatible with this playlist format versioned as ";
        // A numeric Version other than 1 is refused, and its value is quoted.
        QTest::newRow("Version 2") << playlist("  <Header><Version>2</Version><Name>B</Name></Header>\r\n",
                                               list)
                                   << incompatible + "2."
                                   << "" << QStringList{"01.mp3"};
        // A Version that is not a number, and an empty one, are both reported as -1.
        QTest::newRow("Version x") << playlist("  <Header><Version>x</Version><Name>B</Name></Header>\r\n",
                                               list)
                                   << incompatible + "-1."
                                   << "" << QStringList{"01.mp3"};
        QTest::newRow("Version empty")
            << playlist("  <Header><Version/><Name>B</Name></Header>\r\n", list) << incompatible + "-1."
            << "" << QStringList{"01.mp3"};
        // A lower-case name element does not count as Name.
        QTest::newRow("no Name") << playlist("  <Header><Version>1</Version><name>B</name></Header>\r\n",
                                             list)
                                 << "Couldn't find the Name subelement."
                                 << "" << QStringList{"01.mp3"};
        // "Filelist" is the wrong case. The header is fine, but the list fails with no rows.
        QTest::newRow("no FileList") << playlist(kHeader, "  <Filelist/>\r\n") << ""
                                     << "Couldn't find the FileList subelement." << QStringList{};
        // Reading stops at the first element that is not File. 01 and 02 are kept, while the valid
        // 04 after Track is never read.
        QTest::newRow("unknown element keeps the rows before it")
            << playlist(kHeader, "  <FileList>\r\n    <File>01.mp3</File>\r\n    <File>02.mp3</File>\r\n"
                                 "    <Track>03.mp3</Track>\r\n    <File>04.mp3</File>\r\n  </FileList>\r\n")
            << ""
            << "Unknown element: Track" << QStringList{"01.mp3", "02.mp3"};
        // A comment in the list is refused like an unknown element with an empty name, so the
        // entry after it is lost.
        QTest::newRow("comment in FileList")
            << playlist(kHeader, "  <FileList>\r\n    <File>01.mp3</File>\r\n    <!-- 02 -->\r\n"
                                 "    <File>02.mp3</File>\r\n  </FileList>\r\n")
            << ""
            << "Unknown element: " << QStringList{"01.mp3"};
        // Stray text between entries fails the same way, with an empty name.
        QTest::newRow("stray text in FileList")
            << playlist(kHeader, "  <FileList>\r\n    <File>01.mp3</File>\r\n    02.mp3\r\n  </FileList>\r\n")
            << ""
            << "Unknown element: " << QStringList{"01.mp3"};
        // A lower-case file element is unknown too, and it comes first, so no rows survive.
        QTest::newRow("file named in another case")
            << playlist(kHeader, "  <FileList>\r\n    <file>01.mp3</file>\r\n  </FileList>\r\n") << ""
            << "Unknown element: file" << QStringList{};

        // Names and paths have a cap far above any real one.
        QTest::newRow("name one character over the cap")
            << playlist("  <Header><Version>1</Version><Name>" + QByteArray(kMaxAbookNameChars + 1, 'n') +
                            "</Name></Header>\r\n",
                        list)
            << "The audiobook name is longer than 4096 characters."
            << "" << QStringList{"01.mp3"};
        // Each "&amp;" is five bytes of markup but one character once expanded. The 5000
        // references give 5000 characters, so the cap is counted after references are resolved.
        QTest::newRow("name over the cap through references")
            << playlist("  <Header><Version>1</Version><Name>" + QByteArray("&amp;").repeated(5000) +
                            "</Name></Header>\r\n",
                        list)
            << "The audiobook name is longer than 4096 characters."
            << "" << QStringList{"01.mp3"};
        // The message names the failing entry by its 1-based position.
        const QString tooLong = "The path of file 2 is longer than 4095 bytes.";
        // A slash plus kMaxAbookPathBytes letters is one byte over the cap. The 03 entry after it
        // is never read.
        QTest::newRow("absolute path one byte over the cap keeps the rows before it")
            << playlist(kHeader, "  <FileList>\r\n    <File>01.mp3</File>\r\n    <File>/" +
                                     QByteArray(kMaxAbookPathBytes, 'p') +
                                     "</File>\r\n    <File>03.mp3</File>\r\n  </FileList>\r\n")
            << "" << tooLong << QStringList{"01.mp3"};
        // Each pair of references is one character but two UTF-8 bytes. kMaxAbookPathBytes/2+1
        // pairs plus the slash exceed the cap in bytes, while the character count stays near half
        // of it.
        QTest::newRow("path over the cap in bytes, not in characters")
            << playlist(kHeader, "  <FileList>\r\n    <File>01.mp3</File>\r\n    <File>/" +
                                     QByteArray("&#xC3;&#xA9;").repeated(kMaxAbookPathBytes / 2 + 1) +
                                     "</File>\r\n  </FileList>\r\n")
            << "" << tooLong << QStringList{"01.mp3"};
        // kMaxAbookPathBytes-8 bytes is under the cap as written. Joined to the playlist's folder,
        // which is longer than eight bytes, it goes over.
        QTest::newRow("relative path over the cap once resolved")
            << playlist(kHeader, "  <FileList>\r\n    <File>01.mp3</File>\r\n    <File>" +
                                     QByteArray(kMaxAbookPathBytes - 8, 'p') + "</File>\r\n  </FileList>\r\n")
            << "" << tooLong << QStringList{"01.mp3"};
    }
    void readerFailures() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, headerError);
        QFETCH(QString, listError);
        QFETCH(QStringList, rows);
        const QString file = m_books + "/p.abook";
        writeFile(file, bytes);
        // Expected rows are given relative to the playlist's folder and made absolute here, as the
        // reader returns them.
        for (QString& row : rows) {
            row = m_books + '/' + row;
        }

        // Qualified because the fetched local string named headerError hides the static helper.
        QCOMPARE(TestPlaylists::headerError(file), headerError);
        // LoadAbookFileList reports failure through its error field and keeps the partial list, so
        // nothing is caught here.
        const AbookFileList list = LoadAbookFileList(file);
        QCOMPARE(list.error, listError);
        QCOMPARE(list.filePaths, rows);
    }

    void unreadableFiles_data() {
        QTest::addColumn<QByteArray>("bytes"); // "<none>": no file at all
        QTest::addColumn<QString>("messageStart");

        QTest::newRow("missing file") << QByteArray("<none>") << "Cannot open file \"";
        QTest::newRow("a FIFO") << QByteArray("<fifo>") << "Cannot open file \"";
        QTest::newRow("a folder") << QByteArray("<folder>") << "Cannot open file \"";
        // Parser messages end with a position, so only their start is compared.
        QTest::newRow("empty file") << QByteArray() << "Premature end of document.";
        QTest::newRow("tags crossed") << playlist(kHeader, "  <FileList>\r\n    <File>01.mp3</FileList>\r\n")
                                      << "Opening and ending tag mismatch. (line 8,";
        QTest::newRow("bare ampersand")
            << playlist("  <Header><Version>1</Version><Name>A & B</Name></Header>", "  <FileList/>\r\n")
            << "Expected '#' or '[a-zA-Z]', but got ' '. (line 3,";
    }
    void unreadableFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, messageStart);
        const QString file = m_books + "/p.abook";
        if (bytes == "<fifo>") {
            // Nobody ever writes to it: opening it the usual way would wait for good.
            QVERIFY(MakeFifo(file));
        } else if (bytes == "<folder>") {
            // A folder at the playlist's own path, so opening it as a file fails.
            QVERIFY(QDir().mkpath(file));
        } else if (bytes != "<none>") {
            writeFile(file, bytes);
        }
        // A document that cannot be parsed yields no name and no rows, whatever its text held.
        FifoWatchdog watchdog(bytes == "<fifo>" ? QStringList{file} : QStringList{});
        // Both readers run while the watchdog is active, so either one blocking on the FIFO is
        // caught.
        const QString headerMessage = headerError(file);
        const AbookFileList list = LoadAbookFileList(file);
        QVERIFY2(watchdog.Stop(), "the reader waited for a writer to the FIFO");
        QVERIFY2(!headerMessage.isEmpty() && headerMessage.startsWith(messageStart),
                 qPrintable(headerMessage));
        // Both readers must fail with the same message, since neither gets past the open or the
        // parse.
        QCOMPARE(list.error, headerMessage);
        QCOMPARE(list.filePaths, QStringList{});
    }

    // A document that declares an entity is refused before anything is expanded, whatever encoding
    // hides the declaration; so is a reference to an entity that only an external DTD could declare.
    void entities_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");

        // One 4000-character entity referenced 25000 times would expand to 100,000,000 characters.
        // The expected message shows it is refused at its declaration.
        QByteArray bomb = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE Audiobook [<!ENTITY a \"" +
                          QByteArray(4000, 'a') + "\">]>\r\n<Audiobook><Header><Version>1</Version><Name>";
        bomb += QByteArray("&a;").repeated(25000);
        bomb += "</Name></Header><FileList><File>&a;&a;&a;</File></FileList></Audiobook>\r\n";
        QTest::newRow("entity bomb") << bomb << "Unsupported entity declaration: a";

        // A parameter entity whose value declares another entity, referenced 25000 times. The
        // message quotes it as "% p", with the doubled spaces reduced to one.
        QByteArray parameters = "<?xml version=\"1.0\"?><!DOCTYPE Audiobook [<!ENTITY  %  p \"<!ENTITY b '" +
                                QByteArray(4000, 'b') + "'>\">";
        parameters += QByteArray("%p;").repeated(25000);
        parameters +=
            "]><Audiobook><Header><Version>1</Version><Name>&b;</Name></Header><FileList/></Audiobook>";
        QTest::newRow("parameter entity bomb") << parameters << "Unsupported entity declaration: % p";

        // Even a tiny entity is refused, so refusal depends on the declaration itself, not on the
        // size of its expansion.
        const QString small = "<?xml version=\"1.0\"?><!DOCTYPE Audiobook [<!ENTITY x \"Book\">]><Audiobook>"
                              "<Header><Version>1</Version><Name>&x;</Name></Header><FileList/></Audiobook>";
        QTest::newRow("one small entity") << small.toUtf8() << "Unsupported entity declaration: x";
        // The same document in big-endian UTF-16 with a byte-order mark must be caught just the
        // same.
        QStringEncoder utf16(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("in UTF-16") << QByteArray(utf16.encode(small)) << "Unsupported entity declaration: x";
        // The declaration's angle brackets are written in the declared encoding's escaped form,
        // and it must still be found.
        QTest::newRow("its markup hidden by a declared UTF-7")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-7\"?><!DOCTYPE Audiobook [+ADw-!ENTITY x "
                          "\"Book\"+AD4-]><Audiobook><Header><Version>1</Version><Name>&x;</Name></Header>"
                          "<FileList/></Audiobook>")
            << "Unsupported entity declaration: x";
        // The 5000-character entity name is quoted as its first 63 characters plus an ellipsis,
        // which keeps the message short.
        QTest::newRow("a long name quoted short")
            << QByteArray("<!DOCTYPE Audiobook [<!ENTITY " + QByteArray(5000, 'e') + " \"x\">]><Audiobook/>")
            << "Unsupported entity declaration: " + QString(63, 'e') + QChar(0x2026);
        // An entity that only the external DTD could declare is refused by name, both in Name and
        // in File.
        QTest::newRow("reference to an entity of an external DTD")
            << QByteArray(
                   "<?xml version=\"1.0\"?><!DOCTYPE Audiobook SYSTEM \"abook.dtd\"><Audiobook><Header>"
                   "<Version>1</Version><Name>A&ext;B</Name></Header><FileList><File>&ext;</File>"
                   "</FileList></Audiobook>")
            << "Unknown entity reference: ext";
    }
    void entities() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = m_books + "/p.abook";
        writeFile(file, bytes);
        QCOMPARE(headerError(file), message);
        const AbookFileList list = LoadAbookFileList(file);
        QCOMPARE(list.error, message);
        // A refused document yields no rows at all, not the rows before the entity.
        QCOMPARE(list.filePaths, QStringList{});
    }

    void headerName_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");

        // Attributes, comments, unknown elements and a Name outside Header are all skipped; only
        // Header's own Name counts.
        QTest::newRow("extra elements and attributes ignored")
            << QByteArray("<?xml version=\"1.0\"?><Audiobook x=\"1\"><Extra><Name>No</Name></Extra>"
                          "<Header id=\"h\"><!-- c --><Author>A</Author><Version>1</Version>"
                          "<Name>Yes</Name></Header><FileList/></Audiobook>")
            << "Yes";
        // The first Header wins; the second, with Version 9, is never checked.
        QTest::newRow("second Header ignored")
            << QByteArray("<Audiobook><Header><Version>1</Version><Name>First</Name></Header>"
                          "<Header><Version>9</Version><Name>Second</Name></Header></Audiobook>")
            << "First";
        // The first Name is kept, and Version may come after it.
        QTest::newRow("second Name ignored")
            << QByteArray("<Audiobook><Header><Name>First</Name><Version>1</Version><Name>Second</Name>"
                          "</Header></Audiobook>")
            << "First";
        // References under 256 are collected as bytes and read as UTF-8 where they form a
        // sequence, so &#xD0;&#xBE; gives one Cyrillic letter. &#x20AC; gives its character
        // directly.
        QTest::newRow("decimal and hex references give bytes")
            << QByteArray("<Audiobook><Header><Version>1</Version><Name>&#68;&#xD0;&#xBE;&#208;&#188; "
                          "&#x20AC; &lt;&gt;&amp;&quot;&apos;</Name></Header></Audiobook>")
            << "Dом € <>&\"'";
        // Bytes that are not valid UTF-8 are read as Windows-1252: 0xE9, 0x80 and decimal 150 give
        // é, € and an en dash.
        QTest::newRow("Windows-1252 bytes")
            << QByteArray("<Audiobook><Header><Version>1</Version>"
                          "<Name>Caf&#xE9; &#x80;5 &#150;</Name></Header></Audiobook>")
            << "Café €5 –";
        // The UTF-8 byte-order mark is skipped, and spaces around the Version number are accepted.
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray(
                   "\xEF\xBB\xBF<Audiobook><Header><Version> 1 </Version><Name>Дом Café</Name></Header>"
                   "</Audiobook>")
            << "Дом Café";
        // With Latin-1 declared, the raw byte 0xE9 reads as é.
        QTest::newRow("declared Latin-1, raw byte")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Audiobook><Header><Version>1</Version>"
                   "<Name>Caf\xE9</Name></Header></Audiobook>")
            << "Café";
        // With Windows-1252 declared, raw 0x80 reads as the euro sign, which Latin-1 lacks.
        QTest::newRow("declared Windows-1252, raw bytes")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Audiobook><Header><Version>1</Version>"
                   "<Name>\x80 Caf\xE9</Name></Header></Audiobook>")
            << "€ Café";
        // CDATA content is taken literally, ampersand included.
        QTest::newRow("CDATA name") << QByteArray("<Audiobook><Header><Version>1</Version>"
                                                  "<Name><![CDATA[A & B]]></Name></Header></Audiobook>")
                                    << "A & B";
        // A DTD with no entity declarations is accepted, and predefined and character references
        // still resolve.
        QTest::newRow("a DTD that declares no entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE Audiobook [<!ELEMENT Audiobook ANY>]><Audiobook>"
                          "<Header><Version>1</Version><Name>&lt;B&amp;&#x42;&#66;&gt;</Name></Header>"
                          "</Audiobook>")
            << "<B&BB>";
        // A name of exactly kMaxAbookNameChars characters is accepted; one more fails in
        // readerFailures.
        QTest::newRow("the longest name")
            << QByteArray("<Audiobook><Header><Version>1</Version><Name>" +
                          QByteArray(kMaxAbookNameChars, 'n') + "</Name></Header></Audiobook>")
            << QString(kMaxAbookNameChars, 'n');
    }
    void headerName() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        const QString file = m_books + "/p.abook";
        writeFile(file, bytes);
        QCOMPARE(ReadAbookHeader(file), name);
    }

    // Each row's bytes are read with ReadAbookFileList and compared with the expected absolute
    // rows.
    void fileEntries_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows"); // {books} is the playlist's folder

        // Backslashes in relative entries are read as separators, and "." and ".." are resolved.
        // The ".." entry lands in <root>/home/Audio because Books sits in home. &#xE9; becomes é
        // through the Windows-1252 fallback.
        QTest::newRow("Windows-made playlist")
            << playlist(kHeader, "  <FileList>\r\n    <File>Sub\\Caf&#xE9;.mp3</File>\r\n"
                                 "    <File>..\\Audio\\01.mp3</File>\r\n    <File>.\\02.mp3</File>\r\n"
                                 "  </FileList>\r\n")
            << QStringList{"{books}/Sub/Café.mp3", "{root}/home/Audio/01.mp3", "{books}/02.mp3"};
        // Absolute entries are cleaned but not rewritten, and a backslash in one stays as it is.
        QTest::newRow("absolute paths stay, cleaned")
            << playlist(kHeader, "  <FileList>\r\n    <File>/mnt/./a/../b.mp3</File>\r\n"
                                 "    <File>/m/a\\b.mp3</File>\r\n  </FileList>\r\n")
            << QStringList{"/mnt/b.mp3", "/m/a\\b.mp3"};
        // Scheme prefixes get no special meaning. Each entry is joined to the playlist's folder
        // and cleaned, so the doubled slashes collapse to one.
        QTest::newRow("URLs are local names below the playlist")
            << playlist(kHeader, "  <FileList>\r\n    <File>http://example.com/a.mp3</File>\r\n"
                                 "    <File>file:///etc/passwd</File>\r\n  </FileList>\r\n")
            << QStringList{"{books}/http:/example.com/a.mp3", "{books}/file:/etc/passwd"};
        // Only the root's first FileList is read. The Files element and the second FileList are
        // ignored.
        QTest::newRow("other children of the root ignored, first FileList counts")
            << QByteArray(
                   "<Audiobook><Files><File>x.mp3</File></Files><FileList><File>a.mp3</File></FileList>"
                   "<FileList><File>b.mp3</File></FileList></Audiobook>")
            << QStringList{"{books}/a.mp3"};
        // A placeholder; fileEntries replaces it with the UTF-16 document.
        QTest::newRow("UTF-16 with a byte-order mark")
            << QByteArray("<utf16>") // built below
            << QStringList{"{books}/Дом/Café.mp3", "{books}/02.mp3"};
        // A path of exactly kMaxAbookPathBytes bytes (slash included) is accepted.
        QTest::newRow("the longest path")
            << playlist(kHeader, "  <FileList>\r\n    <File>/" + QByteArray(kMaxAbookPathBytes - 1, 'p') +
                                     "</File>\r\n  </FileList>\r\n")
            << QStringList{"/" + QString(kMaxAbookPathBytes - 1, 'p')};
    }
    void fileEntries() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        if (bytes == "<utf16>") {
            const QString text =
                "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Audiobook>\r\n  <Header>\r\n"
                "    <Version>1</Version>\r\n    <Name>Дом</Name>\r\n  </Header>\r\n"
                "  <FileList>\r\n    <File>Дом\\Café.mp3</File>\r\n    <File>02.mp3</File>\r\n"
                "  </FileList>\r\n</Audiobook>\r\n";
            // Little-endian with a byte-order mark, the opposite byte order to the UTF-16 case in
            // entities.
            QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
            bytes = utf16.encode(text);
            // Confirms the mark really leads the bytes, so the row tests detection by the mark.
            QCOMPARE(bytes.left(2), QByteArray("\xFF\xFE"));
        }
        rows.replaceInStrings("{books}", m_books);
        // {root} is the TestHome root, the parent of its home folder.
        rows.replaceInStrings("{root}", m_home->root());
        const QString file = m_books + "/p.abook";
        writeFile(file, bytes);

        const QString cwd = QDir::currentPath();
        QStringList read;
        ReadAbookFileList(file, read);
        QCOMPARE(read, rows);
        // The reader must not leave the working directory changed, even though it resolves
        // relative entries.
        QCOMPARE(QDir::currentPath(), cwd);
    }

    // MakeAbookRelativePath is checked on path text alone; nothing is created on disk.
    void relativePaths_data() {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("written");

        QTest::newRow("same folder") << "/b/a.abook"
                                     << "/b/01.mp3"
                                     << "01.mp3";
        // A playlist at the filesystem root gives a plain descending path with no "../".
        QTest::newRow("at the root") << "/a.abook"
                                     << "/x/01.mp3"
                                     << "x/01.mp3";
        // The playlist's folder is two levels deep, so reaching the root takes two "../".
        QTest::newRow("up to the root") << "/b/c/a.abook"
                                        << "/01.mp3"
                                        << "../../01.mp3";
        // Folder names are compared case-sensitively, so Books and books are different folders.
        QTest::newRow("case counts") << "/Books/a.abook"
                                     << "/books/01.mp3"
                                     << "../books/01.mp3";
        // Both arguments are cleaned first: the playlist's folder becomes /b and the file becomes
        // /b/01.mp3.
        QTest::newRow("dots cleaned") << "/b/./c/../a.abook"
                                      << "/b/x/../01.mp3"
                                      << "01.mp3";
        // A relative file path is returned unchanged.
        QTest::newRow("relative file kept") << "/b/a.abook"
                                            << "c/01.mp3"
                                            << "c/01.mp3";
    }
    void relativePaths() {
        QFETCH(QString, playlist);
        QFETCH(QString, file);
        QFETCH(QString, written);
        QCOMPARE(MakeAbookRelativePath(playlist, file), written);
    }

    void question() {
        // The name is inserted verbatim, with no escaping, and CRLF separates the two sentences.
        QCOMPARE(AbookExistsQuestion("A & B"),
                 QString("An audiobook with the name 'A & B' already exists.\r\nDo you want to replace it "
                         "(choose Yes) or add an another one (the No choice) to the Library?"));
    }
};

// Supplies main with a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestPlaylists)
#include "tst_playlists.moc"
