// Export and Import of ".abook" playlists from the main window: the bytes written for the current book,
// and a playlist turned into a library book (new, or replacing the book of its name) at once or after
// the stream has faded out. Real engine on SDL's dummy driver, library in a temporary home.

#include "common/clock.h"
#include "common/transportstate.h"
#include "playlists/abook.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/library/currentbook.h"
#include "ui/mainwindow/library/playlistcommands.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace velmora;
using velmora::test::Fixture;
using velmora::test::WindowFixture;

namespace {

// A fixture tone long enough, per its comment, to still be playing when an import arrives during
// playback.
const QString Long = QStringLiteral("tone_long_44100_1.mp3"); // 20 s
// The filter that both the export and the import dialog must show: pairs of description and
// pattern, separated by bars.
const QString Filter = QStringLiteral("Audiobook Playlists (*.abook)|*.abook|All Files (*.*)|*.*");

} // namespace

// Every test slot runs between init and cleanup, which set up and tear down the one WindowFixture.
// Books, preferences and queued dialog answers are therefore rebuilt for each slot and each data
// row.
class TestPlaylistCommands : public QObject {
    Q_OBJECT
    WindowFixture w;

    // Finds a main window action by its object name, so each test triggers or inspects the same
    // QAction that the menus use.
    QAction* act(const char* name) const { return w.action(QLatin1String(name)); }

    // The Books folder inside the temporary home. All tone copies and playlists go under it, so
    // relative names in a playlist resolve against folders the test controls.
    QString Books() const { return w.home().root() + QStringLiteral("/Books"); }

    // Copies of a short tone under Books (relative names), their full paths in the same order.
    QStringList MakeTones(const QStringList& relative) const {
        QStringList paths;
        for (const QString& name : relative) {
            const QString path = Books() + QLatin1Char('/') + name;
            // Parent folders such as Books/New are created first, because QFile::copy does not
            // create missing folders.
            QDir().mkpath(QFileInfo(path).path());
            // An existing copy is kept, so naming the same file twice costs nothing. QFile::copy
            // refuses to overwrite, so the check comes first. A failed copy aborts the whole run
            // rather than letting later checks fail in confusing ways.
            if (!QFile::exists(path) && !QFile::copy(Fixture(QStringLiteral("tone_cbr_44100_2.mp3")), path)) {
                qFatal("cannot copy %s", qPrintable(path));
            }
            paths << path;
        }
        return paths;
    }

    // Writes raw bytes to a playlist path, for malformed playlists that an export would never
    // produce. A short write aborts the run.
    QString WriteFile(const QString& name, const QByteArray& bytes) const {
        const QString path = Books() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // A playlist of the book, written as an export writes it.
    QString WritePlaylist(const QString& name, const QString& abookName, const QStringList& files) const {
        const QString path = Books() + QLatin1Char('/') + name;
        // The returned path is what Import later hands to the queued open-files answer.
        WriteAbookPlaylist(path, abookName, files);
        return path;
    }

    // On failure it returns a marker instead of empty bytes, so a missing file can never compare
    // equal to an expected empty result.
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // The stored files of one book in FileOrdIdx order, the playlist order that CheckCurrent
    // compares against.
    QStringList StoredPaths(std::int32_t id) const {
        return w.DbRows(
            QStringLiteral("SELECT FilePath FROM Files WHERE FileAbookID = ? ORDER BY FileOrdIdx"), {id});
    }
    // All IDs carrying a name, in ascending order. After a No answer this counts the two books
    // named Dune.
    QStringList BooksNamed(const QString& name) const {
        return w.DbRows(QStringLiteral("SELECT AbookID FROM Abooks WHERE AbookName = ? ORDER BY AbookID"),
                        {name});
    }
    // The book an import just added is taken as the largest AbookID, so tests read it right after
    // the import.
    std::int32_t NewestBook() const {
        return w.DbValue(QStringLiteral("SELECT MAX(AbookID) FROM Abooks")).toInt();
    }
    int BookCount() const { return w.DbValue(QStringLiteral("SELECT COUNT(*) FROM Abooks")).toInt(); }
    // Counts file rows whose book no longer exists. It must stay zero after a replace, and after
    // falling back to a new book.
    int OrphanFiles() const {
        return w
            .DbValue(QStringLiteral(
                "SELECT COUNT(*) FROM Files WHERE FileAbookID NOT IN (SELECT AbookID FROM Abooks)"))
            .toInt();
    }
    // The value is stored as text, so callers compare it with QString::number of the ID.
    QString LastAbook() const {
        return w.DbValue(
            QStringLiteral("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = ?"),
            {QStringLiteral("last_abook")});
    }
    // volume|rate|tempo|pitch|time played|current file|position
    QString Settings(std::int32_t id) const {
        // The row's columns come back joined by bars, with NULL for an empty column. A freshly
        // imported book reads "100|1.0|1.0|0.0|0|NULL|NULL": full volume, unchanged rate and
        // tempo, no pitch shift, no time played, and no current file or position.
        return w.DbValue(QStringLiteral("SELECT AbookVolume, AbookPlaybackRate, AbookTempoScaling, "
                                        "AbookPitchShifting, AbookTimePlayed, AbookFileID, AbookPos "
                                        "FROM Abooks WHERE AbookID = ?"),
                         {id});
    }
    // Paths in the order the file list model shows them, so the window's list can be compared with
    // the stored files.
    QStringList ListedPaths() const {
        QStringList paths;
        for (const TFileNodeData& node : w.fm().fileListModel()->nodes()) {
            paths << node.FilePath;
        }
        return paths;
    }

    // The import's dialog, answered with the playlist, then the boxes after it.
    void Import(const QString& playlist, const QList<MsgResult>& answers = {}) {
        // The open-files answer is queued first because the command asks for the playlist before
        // anything else. Message answers follow in the order their boxes will appear.
        w.answerer().Queue(DialogAnswer::OpenFiles({playlist}));
        for (const MsgResult answer : answers) {
            w.answerer().AnswerMessage(answer);
        }
        // Triggering runs the command at once. Only an import that must wait for a fade is left
        // for later checks to poll.
        act("actImportAbook")->trigger();
    }

    // The imported book is current, listed, stored as the last one, with exactly these files.
    void CheckCurrent(std::int32_t id, const QString& name, const QStringList& files) const {
        QCOMPARE(w.state().Player.CurAbookID, id);
        QCOMPARE(w.BookField(id, QStringLiteral("AbookName")), name);
        QCOMPARE(StoredPaths(id), files);
        QCOMPARE(ListedPaths(), files);
        QCOMPARE(LastAbook(), QString::number(id));
        // Only the current book's entry is bold in the book list, so exactly one bold text is
        // expected.
        QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{name});
        // The window title is the book name followed by the application's fixed suffix.
        QCOMPARE(w.fm().windowTitle(), name + QStringLiteral(" - Velmora v1.6 by Norvane"));
    }

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void exportWritesTheBook_data();
    void exportWritesTheBook();
    void exportOnlyForLibraryBooks();
    void exportThenImportGivesTheSameBook();
    void nameQuestion_data();
    void nameQuestion();
    void importWhileAStreamExists_data();
    void importWhileAStreamExists();
    void importWhileStartingDoesNothing();
    void unreadablePlaylists_data();
    void unreadablePlaylists();
    void afterImporting_data();
    void afterImporting();
    void replacedBookGoneMeanwhile();
};

// One row per export: the book's name, its files, where the playlist is saved, and the expected
// start of an error text.
void TestPlaylistCommands::exportWritesTheBook_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files"); // relative to Books, or absolute
    QTest::addColumn<QString>("target");    // relative to Books
    QTest::addColumn<QString>("error");     // the start of the Error box's text; empty: none

    // Covers a file beside the playlist, one in a subfolder, one reached through "..", and an
    // absolute path outside Books. This is each way a stored path can relate to the playlist's
    // folder.
    QTest::newRow("here, below, beside and elsewhere")
        << "Dune" << QStringList{"01.mp3", "Sub/02.mp3", "../Other/03.mp3", "/elsewhere/04.mp3"}
        << "Dune.abook"
        << "";
    // A name with XML special characters and accents, plus an empty file list, saved into the Sub
    // folder.
    QTest::newRow("a name to escape, no files") << "Tom & \"Jérôme\" <1>" << QStringList{} << "Sub/t.abook"
                                                << "";
    // The Gone folder is never created, so the save cannot open its file and an Error box follows.
    QTest::newRow("folder missing") << "Dune" << QStringList{"01.mp3"} << "Gone/Dune.abook"
                                    << "Cannot create file";
}

void TestPlaylistCommands::exportWritesTheBook() {
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    QFETCH(QString, target);
    QFETCH(QString, error);
    QStringList paths;
    // Relative names are cleaned into absolute ones; for example "../Other/03.mp3" becomes
    // root/Other/03.mp3, the form the library stores.
    for (const QString& file : files) {
        paths << (file.startsWith(QLatin1Char('/')) ? file
                                                    : QDir::cleanPath(Books() + QLatin1Char('/') + file));
    }
    // Sub is created so the second row can save into it; Gone is deliberately left missing.
    QDir().mkpath(Books() + QStringLiteral("/Sub"));
    // Another book's files must not get in: only the current book is written.
    w.AddBook({.name = QStringLiteral("Other"), .files = {QStringLiteral("/x/other.mp3")}});
    const std::int32_t id = w.AddBook({.name = name, .files = paths});
    // Marking the book as the last one makes Start load it as current, which is what enables the
    // export action.
    w.SetLastAbook(id);
    QVERIFY(w.Start());
    QVERIFY(act("actExportAbook")->isEnabled());

    const QString playlist = Books() + QLatin1Char('/') + target;
    // Queued before the trigger because the command asks for a save path first.
    w.answerer().Queue(DialogAnswer::SaveFile(playlist));
    act("actExportAbook")->trigger();

    // A successful export asks only for the save dialog; a failure adds the Error box as a second
    // request.
    QCOMPARE(w.Asked().size(), error.isEmpty() ? 1 : 2);
    const DialogRequest& dialog = w.Asked().first();
    QCOMPARE(dialog.kind, DialogKind::SaveFile);
    QCOMPARE(dialog.caption, QStringLiteral("Export audiobook to file"));
    QCOMPARE(dialog.filter, Filter);
    QCOMPARE(dialog.defaultExt, QStringLiteral("abook"));
    if (error.isEmpty()) {
        // The expected bytes come from the same helper that defines the export format. It is given
        // the playlist path, so relative names are computed against the same folder.
        QCOMPARE(ReadAll(playlist), AbookPlaylistBytes(playlist, name, paths));
    } else {
        const DialogRequest& box = w.Asked().at(1);
        QCOMPARE(box.caption, QStringLiteral("Error"));
        QCOMPARE(box.type, MsgType::Error);
        QVERIFY2(box.text.startsWith(error), qPrintable(box.text));
        // A failed save leaves no partial playlist behind.
        QVERIFY(!QFile::exists(playlist));
    }
}

void TestPlaylistCommands::exportOnlyForLibraryBooks() {
    // No last book is set, so Start loads the untitled list, as the next check confirms.
    w.FillUntitledBook({.files = {QStringLiteral("/x/01.mp3")}});
    const std::int32_t dune =
        w.AddBook({.name = QStringLiteral("Dune"), .files = {QStringLiteral("/x/02.mp3")}});
    QVERIFY(w.Start());
    QCOMPARE(w.state().Player.CurAbookID, UntitledAbookID);
    QVERIFY(!act("actExportAbook")->isEnabled());
    // Even called directly, the untitled list is never written (and no dialog is asked).
    const QString playlist = Books() + QStringLiteral("/u.abook");
    w.answerer().Queue(DialogAnswer::SaveFile(playlist));
    // Calling the slot directly bypasses the disabled action, so the guard against the untitled
    // list has to sit inside the command itself.
    w.fm().playlists().actExportAbookExecute();
    QVERIFY(w.Asked().isEmpty());
    QVERIFY(!QFile::exists(playlist));

    // It follows the current book both ways.
    w.fm().books().LoadAbook(dune);
    // Loading a library book enables export; loading the untitled list disables it again.
    QVERIFY(act("actExportAbook")->isEnabled());
    w.fm().books().LoadAbook(UntitledAbookID);
    QVERIFY(!act("actExportAbook")->isEnabled());
}

void TestPlaylistCommands::exportThenImportGivesTheSameBook() {
    // Playback after importing is switched off, so the stream stays stopped, as the last check
    // expects.
    w.SetPreference(QStringLiteral("StartPlaybackAfterImporting"), 0);
    // The names are out of alphabetical order and one file lies outside the Dune folder. The round
    // trip must therefore keep list order and resolve a path leading out of the playlist's folder.
    const QStringList paths = MakeTones({"Dune/03.mp3", "Dune/01.mp3", "Extra/02.mp3"});
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune & Co é"), .files = paths});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    // Saved inside the Dune folder, so 03.mp3 sits beside the playlist and is written as a bare
    // name.
    const QString playlist = Books() + QStringLiteral("/Dune/Dune.abook");
    w.answerer().Queue(DialogAnswer::SaveFile(playlist));
    act("actExportAbook")->trigger();
    QVERIFY(QFile::exists(playlist));

    // The paths were written relative to the playlist and come back as the same full paths.
    QVERIFY(ReadAll(playlist).contains("<File>03.mp3</File>"));
    // The original book still has this name, so the confirmation is answered No and a copy is
    // added rather than the original replaced.
    Import(playlist, {MsgResult::No});

    const std::int32_t copy = NewestBook();
    QVERIFY(copy != dune);
    CheckCurrent(copy, QStringLiteral("Dune & Co é"), paths);
    QCOMPARE(Settings(copy), QStringLiteral("100|1.0|1.0|0.0|0|NULL|NULL"));
    // The exported book keeps its files, unaffected by the import.
    QCOMPARE(StoredPaths(dune), paths);
    QCOMPARE(PlaybackState, psStopped);
}

void TestPlaylistCommands::nameQuestion_data() {
    QTest::addColumn<MsgResult>("answer");
    QTest::newRow("Yes replaces the book") << MsgResult::Yes;
    QTest::newRow("No adds a second book") << MsgResult::No;
    QTest::newRow("Cancel changes nothing") << MsgResult::Cancel;
}

void TestPlaylistCommands::nameQuestion() {
    QFETCH(MsgResult, answer);
    w.SetPreference(QStringLiteral("StartPlaybackAfterImporting"), 0);
    const QStringList old = MakeTones({"Old/01.mp3", "Old/02.mp3"});
    const QStringList fresh = MakeTones({"New/02.mp3", "New/01.mp3"});
    // Dune is given non-default settings, a current file and a position, so a replace visibly
    // resets them and a No visibly keeps them.
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"),
                                         .files = old,
                                         .volume = 40,
                                         .tempo = 1.5,
                                         .pitch = 2,
                                         .rate = 0.75,
                                         .currentFile = 1,
                                         .posMs = 1200,
                                         .timePlayed = 5000});
    const std::int32_t other =
        w.AddBook({.name = QStringLiteral("Other"), .files = {QStringLiteral("/o.mp3")}});
    // Other is current, so no answer can be mistaken for a plain reload of Dune.
    w.SetLastAbook(other);
    const QString playlist = WritePlaylist(QStringLiteral("dune.abook"), QStringLiteral("Dune"), fresh);
    QVERIFY(w.Start());
    // Both snapshots are taken after Start, so only what the import changes is compared.
    const QString oldSettings = Settings(dune);
    const QString overall = w.DbValue(QStringLiteral("SELECT * FROM GlobalParams ORDER BY 1"));
    // An earlier pending file name. Cancel must leave it alone, while Yes and No replace it with
    // the chosen playlist.
    w.state().Pending.ImportFileName = QStringLiteral("/kept.abook");

    Import(playlist, {answer});

    // Exactly two requests: the open dialog, then the name question.
    QCOMPARE(w.Asked().size(), 2);
    const DialogRequest& dialog = w.Asked().at(0);
    QCOMPARE(dialog.kind, DialogKind::OpenFile);
    QCOMPARE(dialog.caption, QStringLiteral("Import audiobook to library"));
    QCOMPARE(dialog.filter, Filter);
    QCOMPARE(dialog.defaultExt, QStringLiteral("abook"));
    QVERIFY(!dialog.multiSelect);
    const DialogRequest& question = w.Asked().at(1);
    QCOMPARE(question.caption, QStringLiteral("Confirmation"));
    QCOMPARE(question.type, MsgType::Confirmation);
    QCOMPARE(question.buttons, MsgButtons::YesNoCancel);
    QCOMPARE(question.text,
             QStringLiteral("An audiobook with the name 'Dune' already exists.\r\nDo you want to "
                            "replace it (choose Yes) or add an another one (the No choice) "
                            "to the Library?"));
    // Nothing is playing, so the import runs at once and nothing is left waiting for a fade.
    QVERIFY(!w.state().Pending.ImportRequested);

    if (answer == MsgResult::Cancel) {
        // Three rows: the two added books plus the row the fixture's library already holds.
        QCOMPARE(BookCount(), 3);
        QCOMPARE(w.state().Player.CurAbookID, other);
        QCOMPARE(StoredPaths(dune), old);
        QCOMPARE(Settings(dune), oldSettings);
        QCOMPARE(LastAbook(), QString::number(other));
        QCOMPARE(w.state().Pending.ImportFileName, QStringLiteral("/kept.abook"));
        return;
    }
    if (answer == MsgResult::Yes) {
        // The same book, emptied and reset, before the new files were stored.
        QCOMPARE(BookCount(), 3);
        // Yes keeps Dune's ID but swaps in the new files and the playlist's order.
        CheckCurrent(dune, QStringLiteral("Dune"), fresh);
        QCOMPARE(Settings(dune), QStringLiteral("100|1.0|1.0|0.0|0|NULL|NULL"));
    } else {
        // No adds a fourth row, so two books now carry the name Dune.
        QCOMPARE(BookCount(), 4);
        QCOMPARE(BooksNamed(QStringLiteral("Dune")).size(), 2);
        const std::int32_t second = NewestBook();
        CheckCurrent(second, QStringLiteral("Dune"), fresh);
        QCOMPARE(Settings(second), QStringLiteral("100|1.0|1.0|0.0|0|NULL|NULL"));
        QCOMPARE(StoredPaths(dune), old);
        QCOMPARE(Settings(dune), oldSettings);
    }
    QCOMPARE(w.DbValue(QStringLiteral("SELECT * FROM GlobalParams ORDER BY 1")), overall);
    // Neither a replace nor an added book may leave file rows without a book.
    QCOMPARE(OrphanFiles(), 0);
    // Once the playlist is accepted, its path is kept as the pending file name.
    QCOMPARE(w.state().Pending.ImportFileName, playlist);
}

void TestPlaylistCommands::importWhileAStreamExists_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("playing") << false;
    QTest::newRow("paused") << true;
}

void TestPlaylistCommands::importWhileAStreamExists() {
    QFETCH(bool, paused);
    // The test clock drives played time, so time advances by exactly the milliseconds given to
    // Advance.
    TestClock clock;
    const QStringList fresh = MakeTones({"New/01.mp3", "New/02.mp3"});
    const QString playlist = WritePlaylist(QStringLiteral("new.abook"), QStringLiteral("Fresh"), fresh);
    // Dune starts 3000 ms into the long tone, a place the stored position can be checked against.
    const std::int32_t dune = w.AddBook(
        {.name = QStringLiteral("Dune"), .files = {Fixture(Long)}, .currentFile = 0, .posMs = 3000});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    act("actPlayPause")->trigger();
    // Polled, because the engine reports playing only after its stream has started.
    QTRY_COMPARE(PlaybackState, psPlaying);
    if (paused) {
        act("actPlayPause")->trigger();
        QCOMPARE(PlaybackState, psPaused);
    }
    // The place stored so far, which a paused import must leave unchanged.
    const qint64 pausedAt = w.BookField(dune, QStringLiteral("AbookPos")).toLongLong();
    // The channel is remembered to show that the old stream still exists right after the command.
    const TChannelHandle channel = w.state().Player.Channel;
    // 600 ms pass. While playing they count as played time; while paused they do not, as the
    // checks of 600 and 0 below show.
    clock.Advance(600);
    if (!paused) {
        // The progress tick stores the place too: only the command can have stored it after this.
        w.DbExec(QStringLiteral("UPDATE Abooks SET AbookPos = 0 WHERE AbookID = %1").arg(dune));
    }

    // No message answers are needed: the name Fresh matches no book, so only the open dialog is
    // asked.
    Import(playlist);

    // The old book's time and place are stored; the new book waits for the fade.
    QVERIFY(w.state().Pending.ImportRequested);
    QCOMPARE(w.state().Player.CurAbookID, dune);
    QCOMPARE(w.state().Player.Channel, channel);
    // Still two rows: Dune and the library's existing row. Fresh is not added until the fade is
    // over.
    QCOMPARE(BookCount(), 2);
    const qint64 leftAt = w.BookField(dune, QStringLiteral("AbookPos")).toLongLong();
    if (paused) {
        QCOMPARE(w.BookField(dune, QStringLiteral("AbookTimePlayed")), QStringLiteral("0"));
        QCOMPARE(leftAt, pausedAt);
    } else {
        QCOMPARE(w.BookField(dune, QStringLiteral("AbookTimePlayed")), QStringLiteral("600"));
        // Stored by the command (it was 0): the place heard, which is never before the start.
        QVERIFY2(leftAt >= 3000, qPrintable(QString::number(leftAt)));
    }

    // Polled until the fade ends and the deferred import has run.
    QTRY_VERIFY(!w.state().Pending.ImportRequested);
    const std::int32_t imported = NewestBook();
    CheckCurrent(imported, QStringLiteral("Fresh"), fresh);
    // The start-after-import preference is not set here, and the new book begins playing after the
    // fade.
    QTRY_COMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.state().Player.CurFilePath, fresh.first());
    // The place stored by the command is not overwritten when the old stream finally stops.
    QCOMPARE(w.BookField(dune, QStringLiteral("AbookPos")).toLongLong(), leftAt);
    QCOMPARE(StoredPaths(dune), QStringList{Fixture(Long)});
    // Time from now on is the new book's.
    clock.Advance(300);
    // Polled, because the played time reaches the database through the progress tick.
    QTRY_COMPARE(w.BookField(imported, QStringLiteral("AbookTimePlayed")), QStringLiteral("300"));
    QCOMPARE(w.BookField(dune, QStringLiteral("AbookTimePlayed")),
             paused ? QStringLiteral("0") : QStringLiteral("600"));
}

void TestPlaylistCommands::importWhileStartingDoesNothing() {
    const QString playlist =
        WritePlaylist(QStringLiteral("new.abook"), QStringLiteral("Fresh"), MakeTones({"New/01.mp3"}));
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"), .files = {Fixture(Long)}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    act("actPlayPause")->trigger();
    // Right after the trigger the engine is still starting; an import requested in this state is
    // ignored.
    QCOMPARE(PlaybackState, psStarting);
    Import(playlist);

    // No dialog, the answer stays queued, nothing is armed or stored.
    QVERIFY(w.Asked().isEmpty());
    // The open-files answer is still queued, which proves the dialog was never shown.
    QCOMPARE(w.answerer().Pending(), 1);
    QVERIFY(!w.state().Pending.ImportRequested);
    QCOMPARE(BookCount(), 2);
    // Dune's playback carries on and reaches playing as if nothing had been requested.
    QTRY_COMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.state().Player.CurAbookID, dune);
}

// Each row gives the bytes, the exact error text, whether a book is still imported, and the files
// it should end up with.
void TestPlaylistCommands::unreadablePlaylists_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("imported"); // else: rejected before any question or change
    QTest::addColumn<QStringList>("files");

    // The same XML declaration and line ending used in the rows below.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
    // Reading stops at the unknown element: the files before it are kept, and the file after it is
    // dropped.
    QTest::newRow("unknown element in the list")
        << head + "<Audiobook><Header><Version>1</Version><Name>Dune</Name></Header><FileList>"
                  "<File>/a/01.mp3</File><File>/a/02.mp3</File><Folder>/a</Folder><File>/a/03.mp3</File>"
                  "</FileList></Audiobook>"
        << "Unknown element: Folder" << true << QStringList{"/a/01.mp3", "/a/02.mp3"};
    // An unknown element in first place still imports the book, but with no files.
    QTest::newRow("unknown element first")
        << head + "<Audiobook><Header><Version>1</Version><Name>Dune</Name></Header><FileList>"
                  "<Track>/a/01.mp3</Track></FileList></Audiobook>"
        << "Unknown element: Track" << true << QStringList{};
    // A wrong root is rejected outright, before the name question and before any change.
    QTest::newRow("wrong root") << head + "<Playlist><Header><Version>1</Version><Name>Dune</Name></Header>"
                                          "<FileList/></Playlist>"
                                << "Invalid audiobook playlist root name: Playlist" << false << QStringList{};
    // A missing Header is rejected in the same way as a wrong root.
    QTest::newRow("no header") << head + "<Audiobook><FileList/></Audiobook>"
                               << "Couldn't find the Header subelement." << false << QStringList{};
}

void TestPlaylistCommands::unreadablePlaylists() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(bool, imported);
    QFETCH(QStringList, files);
    w.SetPreference(QStringLiteral("StartPlaybackAfterImporting"), 0);
    // A book of the same name: a rejected playlist asks nothing about it.
    const std::int32_t dune =
        w.AddBook({.name = QStringLiteral("Dune"), .files = {QStringLiteral("/d.mp3")}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    // The No answer is used only by rows that get as far as the name question; rejected rows leave
    // it queued.
    Import(WriteFile(QStringLiteral("bad.abook"), bytes), {MsgResult::No});

    // In both cases the error box is the last request.
    const DialogRequest& box = w.Asked().last();
    QCOMPARE(box.caption, QStringLiteral("Error"));
    QCOMPARE(box.type, MsgType::Error);
    QCOMPARE(box.buttons, MsgButtons::OK);
    QCOMPARE(box.text, error);
    // Dune's own files are never touched, even when No adds a second Dune.
    QCOMPARE(StoredPaths(dune), QStringList{"/d.mp3"});
    if (imported) {
        // For partly readable playlists the name question comes before the error box, and the book
        // is added with the files read so far.
        QCOMPARE(w.Asked().size(), 3); // dialog, question, error
        CheckCurrent(NewestBook(), QStringLiteral("Dune"), files);
        QCOMPARE(BookCount(), 3);
    } else {
        QCOMPARE(w.Asked().size(), 2); // dialog, error
        QCOMPARE(w.answerer().Pending(), 1);
        QCOMPARE(BookCount(), 2);
        QCOMPARE(w.state().Player.CurAbookID, dune);
    }
}

void TestPlaylistCommands::afterImporting_data() {
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("mute");
    QTest::newRow("plays") << true << false;
    QTest::newRow("stays stopped") << false << false;
    QTest::newRow("plays muted") << true << true;
    QTest::newRow("stopped, muted") << false << true;
}

void TestPlaylistCommands::afterImporting() {
    QFETCH(bool, start);
    QFETCH(bool, mute);
    w.SetPreference(QStringLiteral("StartPlaybackAfterImporting"), start ? 1 : 0);
    // The mute preference is applied when the window starts, before the import.
    w.SetPreference(QStringLiteral("Mute"), mute ? 1 : 0);
    const QStringList fresh = MakeTones({"New/01.mp3", "New/02.mp3"});
    const QString playlist = WritePlaylist(QStringLiteral("new.abook"), QStringLiteral("Fresh"), fresh);
    // No book is added, so no name can clash and only the open dialog is asked.
    QVERIFY(w.Start());
    Import(playlist);

    const std::int32_t imported = NewestBook();
    CheckCurrent(imported, QStringLiteral("Fresh"), fresh);
    QCOMPARE(w.Asked().size(), 1);
    QCOMPARE(w.panel().ssbtMute->isChecked(), mute);
    // When muted, the slider shows 0 while the book's stored volume stays at 100.
    QCOMPARE(w.panel().stbVolume->Value(), mute ? 0 : 100);
    QCOMPARE(w.BookField(imported, QStringLiteral("AbookVolume")), QStringLiteral("100"));
    if (start) {
        QVERIFY(PlaybackState != psStopped);
        QTRY_COMPARE(PlaybackState, psPlaying);
        QCOMPARE(w.state().Player.CurFilePath, fresh.first());
    } else {
        QCOMPARE(PlaybackState, psStopped);
        // A CurFileID of -1 means no file is loaded, and the now-playing label falls back to the
        // application's own text.
        QCOMPARE(w.state().Player.CurFileID, -1);
        QCOMPARE(w.panel().sslNowPlaying->text(), QStringLiteral("Velmora 1.6"));
    }
}

void TestPlaylistCommands::replacedBookGoneMeanwhile() {
    // The book to replace was deleted while the import waited: the files go into a new book, never
    // into rows of no book.
    w.SetPreference(QStringLiteral("StartPlaybackAfterImporting"), 0);
    const QStringList fresh = MakeTones({"New/01.mp3"});
    QVERIFY(w.Start());
    // The pending fields are filled by hand, standing for an import armed earlier. ImportAbook
    // then runs the step that normally follows the fade.
    PendingActions& pending = w.state().Pending;
    pending.ImportFileName = WritePlaylist(QStringLiteral("new.abook"), QStringLiteral("Fresh"), fresh);
    pending.ImportAbookName = QStringLiteral("Fresh");
    // A target ID this test never created, standing for the book that was deleted while the import
    // waited.
    pending.ImportTargetAbookID = 4711;
    w.fm().playlists().ImportAbook();

    const std::int32_t imported = NewestBook();
    // The files went into a freshly added book, not into the missing target.
    QVERIFY(imported != 4711);
    CheckCurrent(imported, QStringLiteral("Fresh"), fresh);
    QCOMPARE(OrphanFiles(), 0);
}

// Builds the application object that a widget test needs and runs every private slot, with init
// and cleanup around each.
QTEST_MAIN(TestPlaylistCommands)
#include "tst_playlistcommands.moc"
