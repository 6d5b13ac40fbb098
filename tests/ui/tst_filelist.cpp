// File list editing: the supported-file test and the folder scan, Add File(s) and Add Directory, the
// removal commands, the current file removed while it plays, Physically Delete and the selection.

#include "windowfixture.h"

#include "common/audiofiles.h"
#include "common/commonfuncs.h"
#include "ui/kit/filedialogs.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

// Each test gets a fresh fixture and drives the window only through its actions, the fixture's
// queued dialog answers and direct calls to the file-list helpers. Data-driven slots are paired
// with a `_data` slot of the same name, and QtTest runs the slot once for each of its rows.
class TestFileList : public QObject {
    Q_OBJECT

    WindowFixture w;

private slots:
    // QtTest calls this before every test function and, for data-driven ones, before every row, so
    // no row sees another row's library, list or queued answers.
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void isSupportedFile_data();
    void isSupportedFile();
    void addSupportedFileCollectsSupportedFilesInSearchOrder();
    void odAddFileTypeChange_data();
    void odAddFileTypeChange();
    void commandsAreHandledAndEnabled();
    void addFileAddsWhatTheDialogReturns();
    void addFileCancelledChangesNothing();
    void addFileThenAddDirectoryGivesDenseIndexesWithoutRenumbering();
    void addDirectoryWithoutSupportedFilesChangesNothing_data();
    void addDirectoryWithoutSupportedFilesChangesNothing();
    void removeCommands_data();
    void removeCommands();
    void removeMissingFiles_data();
    void removeMissingFiles();
    void namesThatAreNotUtf8AreKept();
    void removeDuplicateEntries_data();
    void removeDuplicateEntries();
    void removingTheCurrentFileResetsTheBookFile_data();
    void removingTheCurrentFileResetsTheBookFile();
    void removingThePlayingFileLetsItPlayToItsEnd();
    void clearFileListWhilePlaying();
    void physicallyDelete_data();
    void physicallyDelete();
    void physicallyDeleteWithNothingSelectedAsksNothing();
    void selectionCommands_data();
    void selectionCommands();
    void currentFileStaysCurrent_data();
    void currentFileStaysCurrent();
};

// Only the text after the last dot of the file name counts, and it must be one of mp3, ogg, aac,
// mp4, m4a, m4b or wav, ignoring the case of A to Z. The ".bak" and ".txt" rows show that an
// earlier mp3 does not help, and "/books.mp3/Chapter" shows that a dot in a folder name is never
// taken as the extension.
void TestFileList::isSupportedFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("supported");
    QTest::newRow("mp3") << "/books/Chapter 01.mp3" << true;
    QTest::newRow("upper-case MP3") << "Chapter 01.MP3" << true;
    QTest::newRow("mixed case M4b") << "/a/b.M4b" << true;
    QTest::newRow("every type: ogg") << "x.ogg" << true;
    QTest::newRow("every type: aac") << "x.aac" << true;
    QTest::newRow("every type: mp4") << "x.mp4" << true;
    QTest::newRow("every type: m4a") << "x.m4a" << true;
    QTest::newRow("every type: wav") << "x.WAV" << true;
    QTest::newRow("second extension") << "Part1.mp3.bak" << false;
    QTest::newRow("txt after mp3") << "Chapter 01.mp3.txt" << false;
    QTest::newRow("named mp3") << "/books/mp3" << false;
    QTest::newRow("no extension") << "/books/Chapter" << false;
    QTest::newRow("dot only in the folder") << "/books.mp3/Chapter" << false;
    // A name that is nothing but ".mp3" still passes: the check looks only at the extension and
    // does not ask for a base name before it.
    QTest::newRow("only an extension") << "/books/.mp3" << true;
    QTest::newRow("unsupported type") << "x.flac" << false;
    // Names are not trimmed, so the extension here is "mp3 " with its blank, and that is no
    // supported type.
    QTest::newRow("trailing blank") << "x.mp3 " << false;
    QTest::newRow("non-ASCII name") << QString::fromUtf8("/b\xc3\xbc\x63her/\xc3\x84.Mp3") << true;
    // Only A to Z ignore case: a dotless capital I is not an "i".
    QTest::newRow("letter outside A-Z") << QString::fromUtf8("x.m\xc4\xb1\x34\x61") << false;
    // An empty name has no extension and so is never supported.
    QTest::newRow("empty") << "" << false;
}

void TestFileList::isSupportedFile() {
    QFETCH(QString, name);
    QFETCH(bool, supported);
    QCOMPARE(IsSupportedFile(name), supported);
}

// Six files in three levels, of which four pass the test: b.mp3, A.OGG, sub/c.m4b and
// sub/deeper/d.wav. The notes.txt file and the ".part" copy are left out.
void TestFileList::addSupportedFileCollectsSupportedFilesInSearchOrder() {
    const QString root = w.HomeDir(QStringLiteral("scan"));
    MakeFile(root, QStringLiteral("b.mp3"));
    MakeFile(root, QStringLiteral("notes.txt"));
    MakeFile(root, QStringLiteral("A.OGG"));
    MakeFile(root, QStringLiteral("sub/c.m4b"));
    MakeFile(root, QStringLiteral("sub/c.m4b.part"));
    MakeFile(root, QStringLiteral("sub/deeper/d.wav"));

    // Every file the search reports, in its order; the callback keeps the supported ones in that order.
    QStringList all;
    // A plain recursive search over everything. The callback joins folder and name just as they
    // come, the same way AddSupportedFile is handed "/x/" below, so the expected list keeps the
    // search's own order and the test never fixes an order of its own.
    FindFiles(
        root, QStringLiteral("*.*"), true,
        [](const QString& folder, const FindData& found, std::int32_t, QStringList& list) {
            list << folder + found.name;
            return true;
        },
        0, all);
    QStringList expected;
    for (const QString& path : all) {
        if (IsSupportedFile(path)) {
            expected << path;
        }
    }
    // This guards the expected list itself: four of the six files must have passed the filter
    // before it is compared.
    QCOMPARE(expected.size(), 4);
    // FindSupportedFiles must give exactly the supported subset of the raw search, in the same
    // order.
    QCOMPARE(FindSupportedFiles(root), expected);

    // AddSupportedFile returns true whether or not the name is supported. It appends only the
    // supported path, after the entries the list already holds.
    QStringList list{QStringLiteral("kept")};
    FindData found;
    found.name = QStringLiteral("readme.txt");
    QVERIFY(AddSupportedFile(QStringLiteral("/x/"), found, 7, list));
    found.name = QStringLiteral("One.Mp3");
    QVERIFY(AddSupportedFile(QStringLiteral("/x/"), found, 7, list));
    QCOMPARE(list, (QStringList{"kept", "/x/One.Mp3"}));
}

// The index counts from 1 over the six filters of the open dialog. For example, 4 (Advanced Audio
// Coding) picks m4b, while 1 and 6 fall back to mp3. An index outside 1 to 6 leaves the default
// extension exactly as it was, here the "xyz" set below.
void TestFileList::odAddFileTypeChange_data() {
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("defaultExt");
    QTest::newRow("All Supported Formats") << 1 << "mp3";
    QTest::newRow("MP3 Audio") << 2 << "mp3";
    QTest::newRow("Ogg Vorbis") << 3 << "ogg";
    QTest::newRow("Advanced Audio Coding") << 4 << "m4b";
    QTest::newRow("Waveform Audio") << 5 << "wav";
    QTest::newRow("All Files") << 6 << "mp3";
    QTest::newRow("index 0 leaves it") << 0 << "xyz";
    QTest::newRow("index 7 leaves it") << 7 << "xyz";
}

// The same rule is checked twice: once by calling the function directly, and once through the
// OnTypeChange hook that SetupAudioOpenDialog must install.
void TestFileList::odAddFileTypeChange() {
    QFETCH(int, filterIndex);
    QFETCH(QString, defaultExt);
    FileDialog dialog;
    dialog.DefaultExt = QStringLiteral("xyz");
    dialog.FilterIndex = filterIndex;
    velmora::odAddFileTypeChange(dialog);
    QCOMPARE(dialog.DefaultExt, defaultExt);

    // The dialog's own rule runs it when the user picks a filter.
    FileDialog shared;
    SetupAudioOpenDialog(shared, QStringLiteral("t"));
    QVERIFY(shared.OnTypeChange);
    shared.DefaultExt = QStringLiteral("xyz");
    shared.FilterIndex = filterIndex;
    shared.OnTypeChange(shared);
    QCOMPARE(shared.DefaultExt, defaultExt);
}

// The list is empty, yet every one of the fifteen file-list commands must have a handler and must
// be enabled.
void TestFileList::commandsAreHandledAndEnabled() {
    w.StartWith({});
    for (const char* name :
         {"actAddFile", "actAddDirectory", "actRemoveSelected", "actRemoveUnselected", "actClearFileList",
          "actRemoveMissingFiles", "actRemoveDuplicateEntries", "actPhysicallyDeleteFiles", "actSelectAll",
          "actSelectNone", "actInvertSelection", "actSortByFilenameOnly", "actSortByPathAndFilename",
          "actReverseList", "actRandomizeList"}) {
        QVERIFY2(w.fm().HasHandler(QLatin1String(name)), name);
        QVERIFY2(w.action(QLatin1String(name))->isEnabled(), name);
    }
}

void TestFileList::addFileAddsWhatTheDialogReturns() {
    w.StartWith({QStringLiteral("/old/first.mp3")});
    // Counting starts only after the start-up, so the counts below hold just the writes of Add
    // File.
    w.CountFileWrites();
    const QStringList chosen{QStringLiteral("/b/2.mp3"), QStringLiteral("/b/1.mp3"),
                             QStringLiteral("/b/notes.txt"), QStringLiteral("/b/2.mp3")};
    w.answerer().Queue(DialogAnswer::OpenFiles(chosen, 6));
    // This drops the requests made so far, so Asked holds the Add File dialog alone.
    w.answerer().ClearAsked();
    w.action(QStringLiteral("actAddFile"))->trigger();

    QCOMPARE(w.Asked().size(), 1);
    const DialogRequest& asked = w.Asked().first();
    QCOMPARE(asked.kind, DialogKind::OpenFile);
    QCOMPARE(asked.caption, QStringLiteral("Select files to add to current audiobook"));
    // The request carries the shared audio filter with the first filter chosen, mp3 as the default
    // extension and multiple selection. The test also checks how the fourth filter reads once it
    // is turned into Qt's name-filter form.
    QCOMPARE(asked.filter, AudioFilesFilter());
    QCOMPARE(asked.filterIndex, 1);
    QCOMPARE(asked.defaultExt, QStringLiteral("mp3"));
    QVERIFY(asked.multiSelect);
    QCOMPARE(QtNameFilters(asked.filter).size(), 6);
    QCOMPARE(QtNameFilters(asked.filter).at(3),
             QStringLiteral("Advanced Audio Coding (*.aac;*.mp4;*.m4a;*.m4b) (*.aac *.mp4 *.m4a *.m4b)"));

    // In the dialog's order, unsupported and repeated files included; appended, never renumbered.
    QCOMPARE(w.ListPaths(), QStringList{"/old/first.mp3"} + chosen);
    QCOMPARE(w.FileOrderProblem(), QString());
    // One insert for each of the four chosen paths and no updates, so the old entry keeps its
    // order index.
    QCOMPARE(w.FileWrites("insert"), 4);
    QCOMPARE(w.FileWrites("update"), 0);
    const QList<std::int32_t> ids = w.ListFileIDs();
    // Places 1 and 4 hold the same path, yet each is a row of its own with a different FileID.
    QVERIFY(ids.at(1) != ids.at(4));
    QCOMPARE(w.DbValue("SELECT COUNT(*) FROM Files WHERE FileAbookID = 1 AND FilePath = '/b/2.mp3'"),
             QStringLiteral("2"));
}

// With the dialog dismissed, nothing is inserted and the list keeps its one entry.
void TestFileList::addFileCancelledChangesNothing() {
    w.StartWith({QStringLiteral("/a/1.mp3")});
    w.CountFileWrites();
    w.answerer().Queue(DialogAnswer::Dismissed(DialogKind::OpenFile));
    w.action(QStringLiteral("actAddFile"))->trigger();
    QCOMPARE(w.ListPaths(), QStringList{"/a/1.mp3"});
    QCOMPARE(w.FileWrites("insert"), 0);
}

// The folder holds two supported files, 01.mp3 and cd2/02.MP3, plus two that are not. Together
// with the intro added first, that makes the three entries checked below.
void TestFileList::addFileThenAddDirectoryGivesDenseIndexesWithoutRenumbering() {
    const QString root = w.HomeDir(QStringLiteral("book"));
    MakeFile(root, QStringLiteral("01.mp3"));
    MakeFile(root, QStringLiteral("cover.jpg"));
    MakeFile(root, QStringLiteral("cd2/02.MP3"));
    MakeFile(root, QStringLiteral("cd2/02.mp3.bak"));
    w.StartWith({});
    w.CountFileWrites();

    w.answerer().Queue(DialogAnswer::OpenFiles({QStringLiteral("/else/intro.ogg")}));
    w.action(QStringLiteral("actAddFile"))->trigger();
    w.answerer().Queue(DialogAnswer::Folder(root));
    // The requests are cleared between the two commands, so Asked holds only the folder dialog of
    // Add Directory.
    w.answerer().ClearAsked();
    w.action(QStringLiteral("actAddDirectory"))->trigger();

    QCOMPARE(w.Asked().size(), 1);
    QCOMPARE(w.Asked().first().kind, DialogKind::Folder);
    QCOMPARE(w.Asked().first().caption,
             QStringLiteral("Select directory to scan for supported file formats"));
    QCOMPARE(w.ListPaths(), QStringList{"/else/intro.ogg"} + FindSupportedFiles(root));
    QCOMPARE(w.ListPaths().size(), 3);
    QCOMPARE(w.FileOrderProblem(), QString());
    // Read in the order the rows were inserted, the indexes run 0, 1, 2: each new entry takes the
    // next free index, and no update is needed to get there.
    QCOMPARE(w.DbRows("SELECT FileOrdIdx FROM Files ORDER BY FileID"), (QStringList{"0", "1", "2"}));
    QCOMPARE(w.FileWrites("update"), 0);
}

// These are three ways of ending with nothing added. The cancelled row does put a supported file
// in the folder, so the list staying unchanged there comes from the cancel and not from an empty
// scan. In the third row "b.mp3x" fails the extension test.
void TestFileList::addDirectoryWithoutSupportedFilesChangesNothing_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("cancelled") << true << QStringList{"a.mp3"};
    QTest::newRow("empty folder") << false << QStringList{};
    QTest::newRow("no supported file") << false << QStringList{"a.txt", "sub/b.mp3x"};
}

void TestFileList::addDirectoryWithoutSupportedFilesChangesNothing() {
    QFETCH(bool, cancel);
    QFETCH(QStringList, files);
    const QString root = w.HomeDir(QStringLiteral("folder"));
    QDir().mkpath(root);
    for (const QString& file : files) {
        MakeFile(root, file);
    }
    w.StartWith({QStringLiteral("/a/1.mp3")});
    w.CountFileWrites();
    w.answerer().Queue(cancel ? DialogAnswer::Dismissed(DialogKind::Folder) : DialogAnswer::Folder(root));
    w.answerer().ClearAsked();
    w.action(QStringLiteral("actAddDirectory"))->trigger();
    QCOMPARE(w.Asked().size(), 1); // the folder dialog, and no message after it
    QCOMPARE(w.ListPaths(), QStringList{"/a/1.mp3"});
    QCOMPARE(w.FileWrites("insert"), 0);
}

// The list holds five entries. "remaining" gives places in the list as it was before, and
// "stillSelected" gives places in the list afterwards. For example, Remove Unselected with 1 and 3
// selected keeps those two, which then stand at places 0 and 1, still selected. Clear ignores the
// selection.
void TestFileList::removeCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("remaining"); // places of the five entries before
    QTest::addColumn<QList<int>>("stillSelected");
    QTest::addColumn<bool>("writes");
    QTest::newRow("selected 1 and 3")
        << "actRemoveSelected" << QList<int>{1, 3} << QList<int>{0, 2, 4} << QList<int>{} << true;
    QTest::newRow("selected, nothing selected")
        << "actRemoveSelected" << QList<int>{} << QList<int>{0, 1, 2, 3, 4} << QList<int>{} << false;
    QTest::newRow("selected, all") << "actRemoveSelected" << QList<int>{0, 1, 2, 3, 4} << QList<int>{}
                                   << QList<int>{} << true;
    // Remove Unselected with nothing selected empties the list. With everything selected it
    // removes nothing and writes nothing.
    QTest::newRow("unselected 1 and 3")
        << "actRemoveUnselected" << QList<int>{1, 3} << QList<int>{1, 3} << QList<int>{0, 1} << true;
    QTest::newRow("unselected, nothing selected")
        << "actRemoveUnselected" << QList<int>{} << QList<int>{} << QList<int>{} << true;
    QTest::newRow("unselected, all selected")
        << "actRemoveUnselected" << QList<int>{0, 1, 2, 3, 4} << QList<int>{0, 1, 2, 3, 4}
        << QList<int>{0, 1, 2, 3, 4} << false;
    QTest::newRow("clear") << "actClearFileList" << QList<int>{2} << QList<int>{} << QList<int>{} << true;
}

// The other book is created first, and its single row must survive every command, so a removal
// that is not limited to the current book would show up in the last check.
void TestFileList::removeCommands() {
    QFETCH(QString, command);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, remaining);
    QFETCH(QList<int>, stillSelected);
    QFETCH(bool, writes);
    // Another book's rows must never be touched.
    const auto other = w.AddBook({.name = QStringLiteral("Other"), .files = {QStringLiteral("/o/1.mp3")}});
    w.StartWith({"/b/0.mp3", "/b/1.mp3", "/b/2.mp3", "/b/3.mp3", "/b/4.mp3"});
    const QList<std::int32_t> before = w.ListFileIDs();
    w.SelectFiles(selected);
    w.CountFileWrites();
    w.answerer().ClearAsked();

    w.action(command)->trigger();

    // Places from the row are mapped to the FileIDs taken before the command, so the check tests
    // row identity and not just paths.
    QList<std::int32_t> expected;
    for (const int place : remaining) {
        expected << before.at(place);
    }
    QCOMPARE(w.ListFileIDs(), expected);
    QCOMPARE(w.FileOrderProblem(), QString());
    QCOMPARE(w.SelectedPlaces(), stillSelected);
    // A command that removes nothing must write nothing, and one that removes something must
    // write.
    QCOMPARE(w.FileWrites("delete") + w.FileWrites("update") > 0, writes);
    QVERIFY(w.Asked().isEmpty()); // none of them asks
    QCOMPARE(w.FileIDs(other).size(), 1);
}

void TestFileList::removeMissingFiles_data() {
    QTest::addColumn<QStringList>("entries"); // "+name": an existing file, "/name": a folder, else missing
    QTest::addColumn<QList<int>>("remaining");
    QTest::newRow("missing and folders")
        << QStringList{"+a.mp3", "gone.mp3", "/dir.mp3", "+b.mp3", "gone2.mp3"} << QList<int>{0, 3};
    QTest::newRow("nothing missing") << QStringList{"+a.mp3", "+b.mp3"} << QList<int>{0, 1};
    QTest::newRow("all missing") << QStringList{"x.mp3", "y.mp3"} << QList<int>{};
}

// The three kinds of entry are built from the row. An entry with a leading "/" becomes a real
// folder under the root, and a plain name is never created on disk.
void TestFileList::removeMissingFiles() {
    QFETCH(QStringList, entries);
    QFETCH(QList<int>, remaining);
    const QString root = w.HomeDir(QStringLiteral("m"));
    QStringList paths;
    for (const QString& entry : entries) {
        if (entry.startsWith(QLatin1Char('+'))) {
            paths << MakeFile(root, entry.mid(1));
        } else if (entry.startsWith(QLatin1Char('/'))) {
            paths << root + entry;
            QDir().mkpath(paths.last());
        } else {
            paths << root + QLatin1Char('/') + entry;
        }
    }
    w.StartWith(paths);
    w.CountFileWrites();
    w.action(QStringLiteral("actRemoveMissingFiles"))->trigger();

    QStringList expected;
    for (const int place : remaining) {
        expected << paths.at(place);
    }
    QCOMPARE(w.ListPaths(), expected);
    QCOMPARE(w.FileOrderProblem(), QString());
    // When nothing was missing, the command must not touch the library at all.
    if (remaining.size() == entries.size()) {
        QCOMPARE(w.FileWrites("delete") + w.FileWrites("update"), 0);
    }
}

void TestFileList::namesThatAreNotUtf8AreKept() {
    // A chapter named in Latin-1 beside one in UTF-8: Add Directory lists both, stores each with the
    // very bytes of its name, and Remove Missing Files finds both there.
    const QString root = w.HomeDir(QStringLiteral("latin1"));
    const QByteArray latin1 = "02 Kapitel \xFC"
                              "ber.mp3";
    const QByteArray utf8 = "01 Kapitel \xC3\xBC"
                            "ber.mp3";
    // Each copy is given the raw bytes of its name, so the name on disk is exactly that byte
    // sequence.
    const QString first = CopyFixtureAs(QStringLiteral("tone_cbr_44100_2.mp3"), root, utf8);
    const QString second = CopyFixtureAs(QStringLiteral("tone_cbr_44100_2.mp3"), root, latin1);
    w.StartWith({});
    w.answerer().Queue(DialogAnswer::Folder(root));
    w.action(QStringLiteral("actAddDirectory"))->trigger();
    QCOMPARE(w.ListPaths(), (QStringList{first, second}));
    // The expected column is the folder's encoded name, a slash and the raw name bytes. It is
    // compared through SQLite's hex(), which gives upper-case digits, hence the toUpper.
    const QByteArray folderBytes = EncodeFileName(root) + '/';
    QCOMPARE(w.DbRows(QStringLiteral("SELECT hex(FilePath) FROM Files ORDER BY FileOrdIdx")),
             (QStringList{QString::fromLatin1((folderBytes + utf8).toHex().toUpper()),
                          QString::fromLatin1((folderBytes + latin1).toHex().toUpper())}));

    // Both files are found on disk under their stored bytes, so nothing is removed and the table
    // still holds two rows in all.
    w.action(QStringLiteral("actRemoveMissingFiles"))->trigger();
    QCOMPARE(w.ListPaths(), (QStringList{first, second}));
    QCOMPARE(w.DbRows(QStringLiteral("SELECT count(*) FROM Files")), QStringList{"2"});

    // Physically Delete takes the file itself away, by its own bytes.
    w.SelectFiles({1});
    w.answerer().AnswerMessage(MsgResult::Yes);
    w.action(QStringLiteral("actPhysicallyDeleteFiles"))->trigger();
    QCOMPARE(w.ListPaths(), QStringList{first});
    QVERIFY(!IsExistingFile(second));
    QVERIFY(IsExistingFile(first));
}

// The first copy of a path stays and every later copy goes. Paths are compared as exact strings,
// so a difference in case, "./" or a doubled slash keeps both entries.
void TestFileList::removeDuplicateEntries_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<int>>("remaining");
    QTest::newRow("later copies go") << QStringList{"/b/a.mp3", "/b/c.mp3", "/b/a.mp3", "/b/c.mp3",
                                                    "/b/a.mp3"}
                                     << QList<int>{0, 1};
    QTest::newRow("no duplicates") << QStringList{"/b/a.mp3", "/b/b.mp3"} << QList<int>{0, 1};
    // Paths are compared as this file system compares names: exactly.
    QTest::newRow("case differs") << QStringList{"/Books/A.mp3", "/books/a.MP3"} << QList<int>{0, 1};
    QTest::newRow("not normalised") << QStringList{"/b/./a.mp3", "/b/a.mp3", "/b//a.mp3"}
                                    << QList<int>{0, 1, 2};
    QTest::newRow("empty list") << QStringList{} << QList<int>{};
}

// One delete for each dropped copy, for example three in the first row. The index updates must
// match what MovedSince counts against the IDs taken before the command.
void TestFileList::removeDuplicateEntries() {
    QFETCH(QStringList, paths);
    QFETCH(QList<int>, remaining);
    w.StartWith(paths);
    const QList<std::int32_t> before = w.ListFileIDs();
    w.CountFileWrites();
    w.action(QStringLiteral("actRemoveDuplicateEntries"))->trigger();
    QList<std::int32_t> expected;
    for (const int place : remaining) {
        expected << before.at(place);
    }
    QCOMPARE(w.ListFileIDs(), expected);
    QCOMPARE(w.FileOrderProblem(), QString());
    if (remaining.size() == paths.size()) {
        QCOMPARE(w.FileWrites("delete") + w.FileWrites("update"), 0);
    } else {
        QCOMPARE(w.FileWrites("delete"), paths.size() - remaining.size());
        QCOMPARE(w.FileWrites("update"), w.MovedSince(before));
    }
}

// In this list, place 1 is current and holds the same path as place 0. Removing place 0 alone
// leaves it current. Remove Unselected with only 0 selected drops places 1 and 2. Remove Duplicate
// Entries drops place 1 because it is the later copy.
void TestFileList::removingTheCurrentFileResetsTheBookFile_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("currentGoes");
    QTest::newRow("remove selected: current") << "actRemoveSelected" << QList<int>{1} << true;
    QTest::newRow("remove selected: another") << "actRemoveSelected" << QList<int>{0} << false;
    QTest::newRow("remove unselected: current") << "actRemoveUnselected" << QList<int>{0} << true;
    QTest::newRow("duplicate of an earlier entry") << "actRemoveDuplicateEntries" << QList<int>{} << true;
    QTest::newRow("clear") << "actClearFileList" << QList<int>{} << true;
}

// The second argument to StartWith makes place 1 the current file, and the file list marks it as
// the one bold entry.
void TestFileList::removingTheCurrentFileResetsTheBookFile() {
    QFETCH(QString, command);
    QFETCH(QList<int>, selected);
    QFETCH(bool, currentGoes);
    const QString file = Fixture(QStringLiteral("tone_cbr_44100_2.mp3"));
    // The current file (place 1) is a later copy of place 0.
    w.StartWith({file, file, Fixture(QStringLiteral("tone_wav_44100_2.wav"))}, 1);
    const std::int32_t current = w.ListFileIDs().at(1);
    QCOMPARE(w.state().Player.CurFileID, current);
    QCOMPARE(w.BoldTexts(w.fm().vstFileList).size(), 1);
    w.SelectFiles(selected);

    w.action(command)->trigger();

    // When the current file goes, the player forgets it, no entry stays bold, and the book's file
    // and position are both stored as NULL.
    if (currentGoes) {
        QCOMPARE(w.state().Player.CurFileID, -1);
        QVERIFY(w.BoldTexts(w.fm().vstFileList).isEmpty());
        QCOMPARE(w.BookField(UntitledAbookID, QStringLiteral("AbookFileID")), QStringLiteral("NULL"));
        QCOMPARE(w.BookField(UntitledAbookID, QStringLiteral("AbookPos")), QStringLiteral("NULL"));
    } else {
        QCOMPARE(w.state().Player.CurFileID, current);
        QCOMPARE(w.BookField(UntitledAbookID, QStringLiteral("AbookFileID")), QString::number(current));
        QCOMPARE(w.BoldTexts(w.fm().vstFileList).size(), 1);
    }
    QCOMPARE(w.FileOrderProblem(), QString());
}

// The file at place 1 is current and playing when its entry is removed.
void TestFileList::removingThePlayingFileLetsItPlayToItsEnd() {
    const QString tone = Fixture(QStringLiteral("tone_cbr_44100_2.mp3"));
    w.StartWith({tone, Fixture(QStringLiteral("tone_wav_44100_2.wav")),
                 Fixture(QStringLiteral("tone_ogg_44100_2.ogg"))},
                1);
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QTRY_COMPARE(PlaybackState, psPlaying);
    // The now-playing text is kept from here so the test can show it stays unchanged while the
    // stream plays on.
    const QString nowPlaying = w.panel().sslNowPlaying->text();
    w.SelectFiles({1});

    w.action(QStringLiteral("actRemoveSelected"))->trigger();

    // The stream goes on; nothing is current any more, and Next and Previous do nothing.
    QCOMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.state().Player.CurFileID, -1);
    QVERIFY(w.BoldTexts(w.fm().vstFileList).isEmpty());
    QCOMPARE(w.panel().sslNowPlaying->text(), nowPlaying);
    QCOMPARE(w.BookField(UntitledAbookID, QStringLiteral("AbookFileID")), QStringLiteral("NULL"));
    QCOMPARE(w.FileOrderProblem(), QString());
    w.action(QStringLiteral("actNext"))->trigger();
    w.action(QStringLiteral("actPrevious"))->trigger();
    QCOMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.state().Player.CurFileID, -1);

    // At its end the player goes back to its empty, stopped state instead of going on.
    QTRY_COMPARE_WITH_TIMEOUT(PlaybackState, psStopped, 10000);
    QTRY_COMPARE(w.panel().sslNowPlaying->text(), QStringLiteral("Velmora 1.6"));
    QCOMPARE(w.state().Player.CurFileID, -1);
    QVERIFY(w.BoldTexts(w.fm().vstFileList).isEmpty());
}

// Clearing during playback asks nothing. It empties the view and the library's rows for the book
// and leaves no current file, but the stream keeps playing.
void TestFileList::clearFileListWhilePlaying() {
    w.StartWith(
        {Fixture(QStringLiteral("tone_cbr_44100_2.mp3")), Fixture(QStringLiteral("tone_wav_44100_2.wav"))},
        0);
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QTRY_COMPARE(PlaybackState, psPlaying);
    w.answerer().ClearAsked();

    w.action(QStringLiteral("actClearFileList"))->trigger();

    QVERIFY(w.Asked().isEmpty());
    QCOMPARE(w.fm().fileListModel()->rowCount(), 0);
    QCOMPARE(w.DbValue("SELECT COUNT(*) FROM Files WHERE FileAbookID = 1"), QStringLiteral("0"));
    QCOMPARE(w.BookField(UntitledAbookID, QStringLiteral("AbookFileID")), QStringLiteral("NULL"));
    QCOMPARE(w.state().Player.CurFileID, -1);
    QCOMPARE(PlaybackState, psPlaying);
}

// In the "closed" row no answer is queued, so the confirmation goes unanswered and its "answer"
// value is never used. Only Yes removes anything.
void TestFileList::physicallyDelete_data() {
    QTest::addColumn<bool>("answered");
    QTest::addColumn<MsgResult>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("Yes") << true << MsgResult::Yes << true;
    QTest::newRow("No") << true << MsgResult::No << false;
    QTest::newRow("closed") << false << MsgResult::No << false;
}

// Places 1, 3 and 4 are selected: a real file, a folder that holds a file, and a path that never
// existed. After Yes, all three entries leave the list, but only the real file leaves the disk.
// After No, or with no answer, list and disk both stay as they were.
void TestFileList::physicallyDelete() {
    QFETCH(bool, answered);
    QFETCH(MsgResult, answer);
    QFETCH(bool, removed);
    const QString root = w.HomeDir(QStringLiteral("del"));
    const QString keep1 = MakeFile(root, QStringLiteral("keep1.mp3"));
    const QString gone = MakeFile(root, QStringLiteral("gone.mp3"));
    const QString keep2 = MakeFile(root, QStringLiteral("keep2.mp3"));
    // A folder cannot be deleted as a file: it stays, its entry goes all the same.
    const QString stuck = root + QStringLiteral("/stuck.mp3");
    MakeFile(stuck, QStringLiteral("inside.txt"));
    const QString missing = root + QStringLiteral("/never-there.mp3");
    w.StartWith({keep1, gone, keep2, stuck, missing});
    w.SelectFiles({1, 3, 4});
    if (answered) {
        w.answerer().AnswerMessage(answer);
    }
    w.answerer().ClearAsked();

    w.action(QStringLiteral("actPhysicallyDeleteFiles"))->trigger();

    // A single Yes/No confirmation is shown for the whole selection, whatever its size.
    QCOMPARE(w.Asked().size(), 1);
    const DialogRequest& asked = w.Asked().first();
    QCOMPARE(
        asked.text,
        QStringLiteral("Are you sure you want to physically delete all the selected files from the disk?"));
    QCOMPARE(asked.caption, QStringLiteral("Confirmation"));
    QCOMPARE(asked.type, MsgType::Confirmation);
    QCOMPARE(asked.buttons, MsgButtons::YesNo);

    QVERIFY(QFile::exists(keep1));
    QVERIFY(QFile::exists(keep2));
    QVERIFY(QFileInfo(stuck).isDir());
    QCOMPARE(QFile::exists(gone), !removed);
    const QStringList all{keep1, gone, keep2, stuck, missing};
    const QStringList kept{keep1, keep2};
    QCOMPARE(w.ListPaths(), removed ? kept : all);
    QCOMPARE(w.FileOrderProblem(), QString());
}

// With nothing selected, the queued Yes is never used: no confirmation is shown, and both file and
// entry stay.
void TestFileList::physicallyDeleteWithNothingSelectedAsksNothing() {
    const QString file = MakeFile(w.HomeDir(QStringLiteral("d")), QStringLiteral("a.mp3"));
    w.StartWith({file});
    w.answerer().ClearAsked();
    w.answerer().AnswerMessage(MsgResult::Yes);
    w.action(QStringLiteral("actPhysicallyDeleteFiles"))->trigger();
    QVERIFY(w.Asked().isEmpty());
    QVERIFY(QFile::exists(file));
    QCOMPARE(w.ListPaths(), QStringList{file});
}

// The rows give the list size, the places selected before and the places expected after. Inverting
// an empty selection selects every entry, and on an empty list both commands leave nothing
// selected.
void TestFileList::selectionCommands_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("select all") << 4 << QList<int>{1} << "actSelectAll" << QList<int>{0, 1, 2, 3};
    QTest::newRow("select none") << 4 << QList<int>{0, 2} << "actSelectNone" << QList<int>{};
    QTest::newRow("invert") << 4 << QList<int>{0, 2} << "actInvertSelection" << QList<int>{1, 3};
    QTest::newRow("invert nothing selected")
        << 3 << QList<int>{} << "actInvertSelection" << QList<int>{0, 1, 2};
    QTest::newRow("select all, empty list") << 0 << QList<int>{} << "actSelectAll" << QList<int>{};
    QTest::newRow("invert, empty list") << 0 << QList<int>{} << "actInvertSelection" << QList<int>{};
}

// The paths are never created on disk. Selection commands must write nothing of any kind to the
// library.
void TestFileList::selectionCommands() {
    QFETCH(int, count);
    QFETCH(QList<int>, selected);
    QFETCH(QString, command);
    QFETCH(QList<int>, after);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << QStringLiteral("/s/%1.mp3").arg(i);
    }
    w.StartWith(paths);
    w.SelectFiles(selected);
    w.CountFileWrites();
    w.action(command)->trigger();
    QCOMPARE(w.SelectedPlaces(), after);
    QCOMPARE(w.FileWrites("update") + w.FileWrites("delete") + w.FileWrites("insert"), 0);
}

// The list is a, b (current), a missing path, c, and a second a. For example, removing place 0
// moves the current entry to place 0, Remove Missing Files drops place 2, Remove Duplicate Entries
// drops place 4, and Physically Delete removes c at place 3.
void TestFileList::currentFileStaysCurrent_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("selected");
    QTest::newRow("add file") << "actAddFile" << QList<int>{};
    QTest::newRow("add directory") << "actAddDirectory" << QList<int>{};
    QTest::newRow("remove selected before it") << "actRemoveSelected" << QList<int>{0};
    QTest::newRow("remove unselected") << "actRemoveUnselected" << QList<int>{1, 3};
    QTest::newRow("remove missing files") << "actRemoveMissingFiles" << QList<int>{};
    QTest::newRow("remove duplicate entries") << "actRemoveDuplicateEntries" << QList<int>{};
    QTest::newRow("physically delete another") << "actPhysicallyDeleteFiles" << QList<int>{3};
    QTest::newRow("select all") << "actSelectAll" << QList<int>{};
    QTest::newRow("invert selection") << "actInvertSelection" << QList<int>{0};
}

void TestFileList::currentFileStaysCurrent() {
    QFETCH(QString, command);
    QFETCH(QList<int>, selected);
    // Copies of the fixtures, so that one may be deleted.
    const QString root = w.HomeDir(QStringLiteral("book"));
    QDir().mkpath(root + QStringLiteral("/more"));
    // The copies live under the home folder so that one of them can be deleted for real. A failed
    // copy stops the whole run.
    const auto copy = [&](const QString& fixture, const QString& name) {
        const QString path = root + QLatin1Char('/') + name;
        if (!QFile::copy(Fixture(fixture), path)) {
            qFatal("cannot copy %s", qPrintable(fixture));
        }
        return path;
    };
    const QString a = copy(QStringLiteral("tone_cbr_44100_2.mp3"), QStringLiteral("a.mp3"));
    const QString b = copy(QStringLiteral("tone_wav_44100_2.wav"), QStringLiteral("b.wav"));
    const QString c = copy(QStringLiteral("tone_ogg_44100_2.ogg"), QStringLiteral("c.ogg"));
    // Here d.m4a is the only file under "more", so Add File and Add Directory each add exactly one
    // entry.
    const QString d = copy(QStringLiteral("tone_m4a_44100_2.m4a"), QStringLiteral("more/d.m4a"));
    w.StartWith({a, b, root + QStringLiteral("/missing.mp3"), c, a}, 1);
    const std::int32_t current = w.ListFileIDs().at(1);
    w.SelectFiles(selected);
    const int count = w.fm().fileListModel()->rowCount();
    if (command == QLatin1String("actAddFile")) {
        w.answerer().Queue(DialogAnswer::OpenFiles({d}));
    } else if (command == QLatin1String("actAddDirectory")) {
        w.answerer().Queue(DialogAnswer::Folder(root + QStringLiteral("/more")));
    } else if (command == QLatin1String("actPhysicallyDeleteFiles")) {
        w.answerer().AnswerMessage(MsgResult::Yes);
    }

    w.action(command)->trigger();

    // Every command here changed something (the selection commands: what is selected).
    QCOMPARE(w.answerer().Pending(), 0);
    if (command.startsWith(QLatin1String("actAdd"))) {
        QCOMPARE(w.fm().fileListModel()->rowCount(), count + 1);
    } else if (command.startsWith(QLatin1String("actRemove")) ||
               command.startsWith(QLatin1String("actPhys"))) {
        QVERIFY(w.fm().fileListModel()->rowCount() < count);
    } else {
        QVERIFY(w.SelectedPlaces() != selected);
    }
    // The current file keeps its ID and its bold mark, and its stored order index equals its new
    // place. For example, after place 0 is removed, its index goes from 1 to 0.
    QCOMPARE(w.state().Player.CurFileID, current);
    QCOMPARE(w.BoldTexts(w.fm().vstFileList), QStringList{QStringLiteral("b.wav")});
    const QList<std::int32_t> ids = w.ListFileIDs();
    const auto place = static_cast<int>(ids.indexOf(current));
    QCOMPARE(w.DbValue("SELECT FileOrdIdx FROM Files WHERE FileID = ?", {current}), QString::number(place));
    QCOMPARE(w.FileOrderProblem(), QString());
    QVERIFY(QFile::exists(b));

    // Next plays the first entry after it that can be played.
    const QStringList paths = w.ListPaths();
    // This scans for the first entry after the current one whose file exists. In the unchanged
    // list that skips the missing path at place 2 and lands on c at place 3. After Physically
    // Delete it lands on the second copy of a.
    int next = place + 1;
    while (next < paths.size() && !QFile::exists(paths.at(next))) {
        ++next;
    }
    QVERIFY(next < paths.size());
    w.action(QStringLiteral("actNext"))->trigger();
    QCOMPARE(w.state().Player.CurFileID, ids.at(next));
}

// This expands into the main function, which builds the application object and runs every test
// slot of the suite.
QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
