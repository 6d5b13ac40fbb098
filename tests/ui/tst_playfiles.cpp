// Playing new files: Play File(s) and Play Directory turn the chosen files into a book of their own (a new
// library book named after their folder, or the emptied untitled book) and play it, at once or after the
// stream has faded out. Real engine on SDL's dummy driver, library in a temporary home.

#include "common/audiofiles.h"
#include "common/clock.h"
#include "common/transportstate.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/library/playnewfiles.h"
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

// Gives the untitled book and the other starting books a file that outlasts any check here, so
// their stored state can be compared after a command plays something else.
const QString Long = QStringLiteral("tone_long_44100_1.mp3"); // 20 s

// Compared character for character with the filter the Play File(s) dialog is asked with:
// description and patterns alternate, split by '|', and patterns are split by ';'. Any change to
// the dialog's filter text must be made here too.
const QString PlayFileFilter = QStringLiteral(
    "All Supported Formats|*.mp3;*.ogg;*.aac;*.mp4;*.m4a;*.m4b;*.wav|MP3 Audio (*.mp3)|*.mp3|Ogg Vorbis "
    "(*.ogg)|*.ogg|Advanced Audio Coding (*.aac;*.mp4;*.m4a;*.m4b)|*.aac;*.mp4;*.m4a;*.m4b|Waveform Audio "
    "(*.wav)|*.wav|All Files (*.*)|*.*");

// The generated fixture a file of this name is a copy of; other names get a few words of text.
QString SourceFor(const QString& name) {
    // Lowered so that a name such as "01.MP3" (the "extensions in capitals" row) still gets a copy
    // of the MP3 fixture.
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == QLatin1String("mp3")) {
        return Fixture(QStringLiteral("tone_cbr_44100_2.mp3"));
    }
    if (ext == QLatin1String("wav")) {
        return Fixture(QStringLiteral("tone_wav_44100_2.wav"));
    }
    if (ext == QLatin1String("ogg")) {
        return Fixture(QStringLiteral("tone_ogg_44100_2.ogg"));
    }
    // An empty result tells MakeFiles to write a text file. This covers "notes.txt", "cover.jpg"
    // and "01.mp3.txt", whose suffix is "txt".
    return QString();
}

} // namespace

// Drives Play File(s) and Play Directory through the window fixture. The helpers read the library
// database directly, so each check sees what was stored and not only what the window shows.
class TestPlayFiles : public QObject {
    Q_OBJECT
    WindowFixture w;

    // Looks a window action up by its object name, e.g. "actPlayFile".
    QAction* act(const char* name) const { return w.action(QLatin1String(name)); }

    // The folder the tests' books are made in.
    QString Books() const { return w.home().root() + QStringLiteral("/Books"); }

    // Makes the files (relative to Books) and returns their full paths, in the same order.
    QStringList MakeFiles(const QStringList& relative) const {
        QStringList paths;
        for (const QString& name : relative) {
            const QString path = Books() + QLatin1Char('/') + name;
            // Creates the subfolders first, e.g. "Title/CD1", because QFile::copy does not create
            // missing folders.
            QDir().mkpath(QFileInfo(path).path());
            const QString source = SourceFor(name);
            if (source.isEmpty()) {
                QFile text(path);
                // "not audio\n" is 10 bytes, so a short write counts as a failure. qFatal ends the
                // whole run rather than one row, because later checks would be meaningless without
                // the file.
                if (!text.open(QIODevice::WriteOnly) || text.write("not audio\n") != 10) {
                    qFatal("cannot write %s", qPrintable(path));
                }
            } else if (!QFile::copy(source, path)) {
                qFatal("cannot copy %s", qPrintable(path));
            }
            paths << path;
        }
        return paths;
    }

    // Full paths: those starting with "/" stay, others are under Books.
    QStringList Paths(const QStringList& names) const {
        QStringList paths;
        for (const QString& name : names) {
            // "Title/01.mp3" becomes "<home>/Books/Title/01.mp3", while "/01.mp3" is kept as it
            // is. Rows can therefore name paths that are never made and do not exist.
            paths << (name.startsWith(QLatin1Char('/')) ? name : Books() + QLatin1Char('/') + name);
        }
        return paths;
    }

    bool PlayAndWait() {
        // Returns false if playback has not reached psPlaying within 5 s.
        act("actPlayPause")->trigger();
        return QTest::qWaitFor([] { return PlaybackState == psPlaying; }, 5000);
    }

    // The stored paths of a book's files, in list order.
    QStringList StoredPaths(std::int32_t id) const {
        // Sorted by FileOrdIdx so the result is the book's list order, which the tests compare
        // with the dialog's order.
        return w.DbRows(
            QStringLiteral("SELECT FilePath FROM Files WHERE FileAbookID = ? ORDER BY FileOrdIdx"), {id});
    }

    QString OrdIdxs(std::int32_t id) const {
        // Joined with commas, e.g. "0,1,2" for three files, matching the string playFiles builds
        // for the expected numbering.
        return w
            .DbRows(QStringLiteral("SELECT FileOrdIdx FROM Files WHERE FileAbookID = ? ORDER BY FileOrdIdx"),
                    {id})
            .join(QLatin1Char(','));
    }

    std::int32_t NewestBook() const {
        // Takes the highest identifier as the book just made. This holds because new books get
        // larger identifiers, which sameFilesAgainMakeAnotherBook also checks.
        return w.DbValue(QStringLiteral("SELECT MAX(AbookID) FROM Abooks")).toInt();
    }
    // The untitled book is a row of its own, so a library holding only it counts 1.
    int BookCount() const { return w.DbValue(QStringLiteral("SELECT COUNT(*) FROM Abooks")).toInt(); }

    QString LastAbook() const {
        // Read back as text, so callers compare it with QString::number of the identifier.
        return w.DbValue(
            QStringLiteral("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = ?"),
            {QStringLiteral("last_abook")});
    }

    // volume|rate|tempo|pitch|time played
    QString SoundSettings(std::int32_t id) const {
        // Read as one '|'-joined string. A freshly reset book reads "100|1.0|1.0|0.0|0", and the
        // untitled book that playFiles fills reads "35|1.1|1.5|-1.0|4242".
        return w.DbValue(QStringLiteral("SELECT AbookVolume, AbookPlaybackRate, AbookTempoScaling, "
                                        "AbookPitchShifting, AbookTimePlayed FROM Abooks WHERE AbookID = ?"),
                         {id});
    }

    bool AnyFlagSet() const {
        // True while any of the nine pending requests is raised. The tests use it to show that a
        // command left nothing queued behind it.
        return w.state().Pending.PrevRequested || w.state().Pending.NextRequested ||
               w.state().Pending.PlayIndexRequested || w.state().Pending.SwitchAbookRequested ||
               w.state().Pending.CreateNewRequested || w.state().Pending.DeleteAbookRequested ||
               w.state().Pending.ImportRequested || w.state().Pending.PlayFilesRequested ||
               w.state().Pending.StopRequested;
    }

    // After a command that plays: the book is current, shown, stored as the last one, and playing the
    // file named playing (or, with none, nothing plays).
    void CheckPlaysBook(std::int32_t id, const QString& bookText, const QString& playing) const {
        // Checks the player's current book, the stored last book and the single bold row of the
        // book list, in that order.
        QCOMPARE(w.state().Player.CurAbookID, id);
        QCOMPARE(LastAbook(), QString::number(id));
        QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{bookText});
        // Node count equals the stored file count, showing that the file list was refilled for
        // this book and not left showing the previous one.
        QCOMPARE(w.fm().fileListModel()->nodes().size(), StoredPaths(id).size());
        if (playing.isEmpty()) {
            // Gives a start that should not happen time to show itself before checking that all is
            // stopped.
            QTest::qWait(300);
            QCOMPARE(PlaybackState, psStopped);
            QCOMPARE(w.state().Player.CurFileID, -1);
            // The caption shown when no file is current.
            QCOMPARE(w.panel().sslNowPlaying->text(), QStringLiteral("Velmora 1.6"));
            return;
        }
        // Polled, because playback may start only after the previous stream has faded out.
        QTRY_COMPARE(PlaybackState, psPlaying);
        QCOMPARE(QFileInfo(w.state().Player.CurFilePath).fileName(), playing);
        QCOMPARE(WindowFixture::BoldTexts(w.fm().vstFileList), QStringList{playing});
    }

private slots:
    // Each row gets a fresh temporary home and library, so books made by one row never reach the
    // next.
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void abookNameOfFiles_data();
    void abookNameOfFiles();
    void playFiles_data();
    void playFiles();
    void sameFilesAgainMakeAnotherBook();
    void playDirectory_data();
    void playDirectory();
    void whileAStreamExists_data();
    void whileAStreamExists();
    void nothingHappens_data();
    void nothingHappens();
    void mutedStaysMuted();
};

// Only the first and last paths count. "CD1 to CD2" shares "/books/Title", hence "Title". "case
// matters" shares only "/books", hence "books". "nothing shared below the root" shares only "/",
// hence empty.
void TestPlayFiles::abookNameOfFiles_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("name");

    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one file") << QStringList{"/books/Title/01.mp3"} << "Title";
    QTest::newRow("one file right under the root") << QStringList{"/01.mp3"} << "";
    QTest::newRow("one file without a folder") << QStringList{"01.mp3"} << "";
    QTest::newRow("one folder") << QStringList{"/books/Title/01.mp3", "/books/Title/02.mp3"} << "Title";
    QTest::newRow("a folder under the root") << QStringList{"/Title/01.mp3", "/Title/02.mp3"} << "Title";
    QTest::newRow("all in CD1") << QStringList{"/books/Title/CD1/01.mp3", "/books/Title/CD1/09.mp3"} << "CD1";
    QTest::newRow("CD1 to CD2") << QStringList{"/books/Title/CD1/01.mp3", "/books/Title/CD2/09.mp3"}
                                << "Title";
    QTest::newRow("last in a subfolder")
        << QStringList{"/books/Title/01.mp3", "/books/Title/CD2/09.mp3"} << "Title";
    QTest::newRow("only first and last count")
        << QStringList{"/books/Title/01.mp3", "/other/x.mp3", "/books/Title/03.mp3"} << "Title";
    QTest::newRow("root files") << QStringList{"/01.mp3", "/02.mp3"} << "";
    QTest::newRow("nothing shared below the root") << QStringList{"/books/a/01.mp3", "/media/b/01.mp3"} << "";
    QTest::newRow("case matters") << QStringList{"/books/Title/01.mp3", "/books/title/02.mp3"} << "books";
    QTest::newRow("the same file twice")
        << QStringList{"/books/Title/01.mp3", "/books/Title/01.mp3"} << "Title";
}

void TestPlayFiles::abookNameOfFiles() {
    QFETCH(QStringList, files);
    QFETCH(QString, name);
    // The list overload and the count-first-last overload must agree for every row.
    QCOMPARE(AbookNameOfFiles(files), name);
    // Skipped for no files, where first() and last() have nothing to return.
    if (!files.isEmpty()) {
        QCOMPARE(AbookNameOfFiles(files.size(), files.first(), files.last()), name);
    }
}

void TestPlayFiles::playFiles_data() {
    QTest::addColumn<QStringList>("make");   // files made under Books
    QTest::addColumn<QStringList>("chosen"); // as the dialog returns them
    QTest::addColumn<bool>("autoCreate");
    QTest::addColumn<QString>("book");    // the new book's name; empty: the untitled book
    QTest::addColumn<QString>("playing"); // the file that plays; empty: nothing does

    // Made once per row and chosen in another order, to show that the stored order follows the
    // dialog rather than the names.
    const QStringList title{"Title/01.mp3", "Title/02.wav", "Title/03.ogg"};
    QTest::newRow("three files of one folder")
        << title << QStringList{"Title/03.ogg", "Title/01.mp3", "Title/02.wav"} << true << "Title"
        << "03.ogg";
    QTest::newRow("preference off") << title << QStringList{"Title/02.wav", "Title/01.mp3"} << false << ""
                                    << "02.wav";
    // Nothing is made and the paths start with "/", so they point at files that do not exist. With
    // no shared folder below the root the untitled book takes them, and nothing plays.
    QTest::newRow("files in the root folder")
        << QStringList{} << QStringList{"/01.mp3", "/02.mp3"} << true << ""
        << "";
    QTest::newRow("nothing shared below the root")
        << QStringList{} << QStringList{"/books/a/01.mp3", "/media/b/02.mp3"} << true << ""
        << "";
    // The text file is stored with the book like any chosen file, but playback starts on 01.mp3.
    QTest::newRow("a file that is not audio")
        << QStringList{"Title/notes.txt", "Title/01.mp3"} << QStringList{"Title/notes.txt", "Title/01.mp3"}
        << true << "Title"
        << "01.mp3";
    // A single file is named after its own folder, here "CD1" rather than "Title".
    QTest::newRow("one file") << QStringList{"Title/CD1/01.mp3"} << QStringList{"Title/CD1/01.mp3"} << true
                              << "CD1"
                              << "01.mp3";
}

void TestPlayFiles::playFiles() {
    QFETCH(QStringList, make);
    QFETCH(QStringList, chosen);
    QFETCH(bool, autoCreate);
    QFETCH(QString, book);
    QFETCH(QString, playing);
    // Time moves only when the test advances it (see whileAStreamExists). The new book's time
    // played is therefore still 0 when read below, even though it plays.
    TestClock clock;
    MakeFiles(make);
    const QStringList paths = Paths(chosen);
    // The untitled book holds something of its own, which a play into it replaces.
    w.FillUntitledBook({.files = {Fixture(Long)},
                        .volume = 35,
                        .tempo = 1.5,
                        .pitch = -1.0,
                        .rate = 1.1,
                        .currentFile = 0,
                        .posMs = 700,
                        .timePlayed = 4242});
    // Current at start, so the command must switch away from it. Its single file must survive
    // whatever the command stores.
    const std::int32_t other = w.AddBook({.name = QStringLiteral("Other"), .files = {Fixture(Long)}});
    w.SetLastAbook(other);
    // 1 makes a new library book of the files; 0 puts them into the untitled book.
    w.SetPreference(QStringLiteral("AutoCreateLibRecordWhenCallingPlay"), autoCreate ? 1 : 0);
    QVERIFY(w.Start());
    // Kept for the untitled case, where no row may be added to the book list.
    const QStringList listBefore = WindowFixture::ListTexts(w.fm().vstBookList);

    // Queued before the trigger because the dialog is answered at once. One recorded request
    // afterwards shows that it was asked exactly once.
    w.answerer().Queue(DialogAnswer::OpenFiles(paths));
    act("actPlayFile")->trigger();

    QCOMPARE(w.Asked().size(), 1);
    const DialogRequest& asked = w.Asked().first();
    QCOMPARE(asked.kind, DialogKind::OpenFile);
    QCOMPARE(asked.caption, QStringLiteral("Select files to play"));
    QCOMPARE(asked.filter, PlayFileFilter);
    QCOMPARE(asked.filterIndex, 1);
    QCOMPARE(asked.defaultExt, QStringLiteral("mp3"));
    QVERIFY(asked.multiSelect);
    // The chosen paths are already pending right after the trigger, before any book is checked.
    QCOMPARE(w.state().PendingFiles, paths);

    const std::int32_t target = book.isEmpty() ? UntitledAbookID : NewestBook();
    // Stored as chosen, in the dialog's order, numbered from 0.
    QCOMPARE(StoredPaths(target), paths);
    QStringList ord;
    for (int i = 0; i < paths.size(); ++i) {
        ord << QString::number(i);
    }
    // Numbered from 0 in dialog order, e.g. "0,1,2" for three chosen files.
    QCOMPARE(OrdIdxs(target), ord.join(QLatin1Char(',')));
    QCOMPARE(StoredPaths(other).size(), 1);
    if (book.isEmpty()) {
        // The untitled book was reset and emptied before it took the files.
        QCOMPARE(BookCount(), 2);
        // Volume, rate, tempo, pitch and time played are back to their defaults, replacing 35,
        // 1.1, 1.5, -1.0 and 4242.
        QCOMPARE(SoundSettings(UntitledAbookID), QStringLiteral("100|1.0|1.0|0.0|0"));
        QCOMPARE(WindowFixture::ListTexts(w.fm().vstBookList), listBefore);
        // Title shown for the untitled book.
        QCOMPARE(w.fm().windowTitle(), QStringLiteral("Untitled - Velmora v1.6 by Norvane"));
        CheckPlaysBook(UntitledAbookID, QStringLiteral("<Untitled>"), playing);
    } else {
        QCOMPARE(BookCount(), 3);
        QCOMPARE(w.BookField(target, QStringLiteral("AbookName")), book);
        QCOMPARE(SoundSettings(target), QStringLiteral("100|1.0|1.0|0.0|0"));
        QVERIFY(WindowFixture::ListTexts(w.fm().vstBookList).contains(book));
        // The window title starts with the new book's name.
        QCOMPARE(w.fm().windowTitle(), book + QStringLiteral(" - Velmora v1.6 by Norvane"));
        // The untitled book is not touched.
        QCOMPARE(SoundSettings(UntitledAbookID), QStringLiteral("35|1.1|1.5|-1.0|4242"));
        QCOMPARE(StoredPaths(UntitledAbookID).size(), 1);
        CheckPlaysBook(target, book, playing);
    }
    // The list of files waits unchanged for the next command that replaces it.
    QCOMPARE(w.state().PendingFiles, paths);
}

void TestPlayFiles::sameFilesAgainMakeAnotherBook() {
    const QStringList paths = MakeFiles({"Title/01.mp3", "Title/02.mp3", "Title/03.mp3"});
    QVERIFY(w.Start());
    w.answerer().Queue(DialogAnswer::OpenFiles(paths));
    act("actPlayFile")->trigger();
    const std::int32_t first = NewestBook();
    QTRY_COMPARE(PlaybackState, psPlaying);

    // While the first plays: it fades out, then the second book of the same name plays.
    w.answerer().Queue(DialogAnswer::OpenFiles(paths));
    act("actPlayFile")->trigger();
    // Waits until the request has been carried out, which happens only after the first book's
    // fade-out.
    QTRY_VERIFY(!w.state().Pending.PlayFilesRequested);
    const std::int32_t second = NewestBook();
    QVERIFY(second > first);
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstBookList), (QStringList{"<Untitled>", "Title", "Title"}));
    // Same-named books are ordered by identifier, so the newer "Title" is the last row.
    QCOMPARE(w.fm().bookListModel()->nodes().at(2).AbookID, second);
    QCOMPARE(StoredPaths(first), paths);
    QCOMPARE(StoredPaths(second), paths);
    CheckPlaysBook(second, QStringLiteral("Title"), QStringLiteral("01.mp3"));
}

void TestPlayFiles::playDirectory_data() {
    QTest::addColumn<QStringList>("make"); // under Books
    QTest::addColumn<bool>("autoCreate");
    QTest::addColumn<QString>("book");       // empty: the untitled book
    QTest::addColumn<QStringList>("stored"); // the files taken
    // Unordered rows are sorted on both sides, because the order a folder is listed in is not
    // fixed by these rows.
    QTest::addColumn<bool>("ordered");       // the order is known (else compared as a set)

    QTest::newRow("files in the folder itself")
        << QStringList{"Title/01.mp3", "Title/notes.txt", "Title/02.wav"} << true << "Title"
        << QStringList{"Title/01.mp3", "Title/02.wav"} << false;
    QTest::newRow("all in one subfolder CD1")
        << QStringList{"Title/CD1/01.mp3", "Title/CD1/02.mp3", "Title/cover.jpg"} << true << "CD1"
        << QStringList{"Title/CD1/01.mp3", "Title/CD1/02.mp3"} << false;
    QTest::newRow("two subfolders") << QStringList{"Title/CD1/01.mp3", "Title/CD2/01.mp3"} << true << "Title"
                                    << QStringList{"Title/CD1/01.mp3", "Title/CD2/01.mp3"} << false;
    // Files lying in the chosen folder itself are stored before those of its subfolders, even
    // though "A/02.mp3" was made first.
    QTest::newRow("the folder's own files first")
        << QStringList{"Title/A/02.mp3", "Title/01.mp3"} << true << "Title"
        << QStringList{"Title/01.mp3", "Title/A/02.mp3"} << true;
    QTest::newRow("extensions in capitals")
        << QStringList{"Title/01.MP3"} << true << "Title" << QStringList{"Title/01.MP3"} << true;
    // "01.mp3.txt" has the suffix "txt", so nothing is taken. The untitled book is still emptied
    // and nothing plays.
    QTest::newRow("no supported files")
        << QStringList{"Title/notes.txt", "Title/01.mp3.txt"} << true << "" << QStringList{} << true;
    QTest::newRow("preference off") << QStringList{"Title/01.mp3"} << false << ""
                                    << QStringList{"Title/01.mp3"} << true;
}

void TestPlayFiles::playDirectory() {
    QFETCH(QStringList, make);
    QFETCH(bool, autoCreate);
    QFETCH(QString, book);
    QFETCH(QStringList, stored);
    QFETCH(bool, ordered);
    MakeFiles(make);
    // Volume 20 makes the reset to 100 visible when the untitled book takes the files.
    w.FillUntitledBook({.files = {Fixture(Long)}, .volume = 20, .currentFile = 0});
    w.SetPreference(QStringLiteral("AutoCreateLibRecordWhenCallingPlay"), autoCreate ? 1 : 0);
    QVERIFY(w.Start());

    w.answerer().Queue(DialogAnswer::Folder(Books() + QStringLiteral("/Title")));
    act("actPlayDirectory")->trigger();

    QCOMPARE(w.Asked().size(), 1);
    QCOMPARE(w.Asked().first().kind, DialogKind::Folder);
    QCOMPARE(w.Asked().first().caption,
             QStringLiteral("Select directory to scan for supported file formats"));

    const std::int32_t target = book.isEmpty() ? UntitledAbookID : NewestBook();
    // 1 is the untitled book alone; 2 adds the new library book.
    QCOMPARE(BookCount(), book.isEmpty() ? 1 : 2);
    QStringList got = StoredPaths(target);
    QStringList want = Paths(stored);
    if (!ordered) {
        got.sort();
        want.sort();
    }
    QCOMPARE(got, want);
    // Only the supported files become pending, e.g. 2 of the 3 made in the first row.
    QCOMPARE(w.state().PendingFiles.size(), stored.size());
    if (book.isEmpty()) {
        QCOMPARE(SoundSettings(UntitledAbookID), QStringLiteral("100|1.0|1.0|0.0|0"));
        CheckPlaysBook(UntitledAbookID, QStringLiteral("<Untitled>"),
                       stored.isEmpty() ? QString() : QFileInfo(StoredPaths(target).first()).fileName());
    } else {
        QCOMPARE(w.BookField(target, QStringLiteral("AbookName")), book);
        // The untitled book keeps its file.
        QCOMPARE(StoredPaths(UntitledAbookID), QStringList{Fixture(Long)});
        CheckPlaysBook(target, book, QFileInfo(StoredPaths(target).first()).fileName());
    }
}

void TestPlayFiles::whileAStreamExists_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("command");
    QTest::newRow("Play File(s), playing") << "playing"
                                           << "actPlayFile";
    QTest::newRow("Play File(s), paused") << "paused"
                                          << "actPlayFile";
    QTest::newRow("Play Directory, playing") << "playing"
                                             << "actPlayDirectory";
}

void TestPlayFiles::whileAStreamExists() {
    QFETCH(QString, state);
    QFETCH(QString, command);
    TestClock clock;
    const QStringList paths = MakeFiles({"Title/01.mp3"});
    const std::int32_t dune = w.AddBook(
        {.name = QStringLiteral("Dune"), .files = {Fixture(Long)}, .currentFile = 0, .posMs = 3000});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    QVERIFY(PlayAndWait());
    // Some of the book is heard, however slowly the machine gets there.
    QTRY_VERIFY_WITH_TIMEOUT(GetPositionMs(w.state().Player.Channel) >= 3400, 30000);
    const qint64 heardBefore = GetPositionMs(w.state().Player.Channel);
    if (state == QLatin1String("paused")) {
        act("actPlayPause")->trigger();
        QCOMPARE(PlaybackState, psPaused);
    }
    // Read after the pause, so it is the position stored when pausing.
    const qint64 pausedAt = w.BookField(dune, QStringLiteral("AbookPos")).toLongLong();
    // Kept to show that the old stream is still the current one while it fades.
    const TChannelHandle channel = w.state().Player.Channel;
    // These 600 ms count as time played only if the book is playing when the command comes.
    clock.Advance(600);

    if (command == QLatin1String("actPlayFile")) {
        w.answerer().Queue(DialogAnswer::OpenFiles(paths));
    } else {
        w.answerer().Queue(DialogAnswer::Folder(Books() + QStringLiteral("/Title")));
    }
    w.action(command)->trigger();

    // The old book's time and position are stored first; the new book waits for the fade.
    QVERIFY(w.state().Pending.PlayFilesRequested);
    QCOMPARE(w.state().Player.CurAbookID, dune);
    QCOMPARE(w.state().Player.Channel, channel);
    // Still 2 (the untitled book and Dune): the new book is created only once the fade has ended.
    QCOMPARE(BookCount(), 2);
    const qint64 leftAt = w.BookField(dune, QStringLiteral("AbookPos")).toLongLong();
    if (state == QLatin1String("playing")) {
        QCOMPARE(w.BookField(dune, QStringLiteral("AbookTimePlayed")), QStringLiteral("600"));
        // The stored position cannot lie before what had already been heard.
        QVERIFY2(leftAt >= heardBefore, qPrintable(QStringLiteral("%1 < %2").arg(leftAt).arg(heardBefore)));
    } else {
        QCOMPARE(w.BookField(dune, QStringLiteral("AbookTimePlayed")), QStringLiteral("0"));
        QCOMPARE(leftAt, pausedAt);
    }

    QTRY_VERIFY(!w.state().Pending.PlayFilesRequested);
    // Once the play request is done, no other request may be left raised either.
    QVERIFY(!AnyFlagSet());
    const std::int32_t title = NewestBook();
    QCOMPARE(w.BookField(title, QStringLiteral("AbookName")), QStringLiteral("Title"));
    CheckPlaysBook(title, QStringLiteral("Title"), QStringLiteral("01.mp3"));
    // Dune is left where it was, and the time played from now on is the new book's.
    QCOMPARE(w.BookField(dune, QStringLiteral("AbookPos")).toLongLong(), leftAt);
    QCOMPARE(StoredPaths(dune), QStringList{Fixture(Long)});
    clock.Advance(300);
    // Polled because the 300 ms reach the database only when the time played is next stored. They
    // are credited to the new book alone, while Dune keeps its 600 or 0.
    QTRY_COMPARE(w.BookField(title, QStringLiteral("AbookTimePlayed")), QStringLiteral("300"));
    QCOMPARE(w.BookField(dune, QStringLiteral("AbookTimePlayed")),
             state == QLatin1String("playing") ? QStringLiteral("600") : QStringLiteral("0"));
}

void TestPlayFiles::nothingHappens_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("starting"); // else: the dialog is cancelled
    QTest::newRow("Play File(s) cancelled") << "actPlayFile" << false;
    QTest::newRow("Play Directory cancelled") << "actPlayDirectory" << false;
    // While playback is starting the command is ignored and no dialog opens.
    QTest::newRow("Play File(s) while starting") << "actPlayFile" << true;
    QTest::newRow("Play Directory while starting") << "actPlayDirectory" << true;
}

void TestPlayFiles::nothingHappens() {
    QFETCH(QString, command);
    QFETCH(bool, starting);
    const QStringList paths = MakeFiles({"Title/01.mp3"});
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"), .files = {Fixture(Long)}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    // A marker list that must survive, proving the command neither cleared nor replaced the
    // pending paths.
    w.state().PendingFiles = QStringList{QStringLiteral("/kept.mp3")};
    if (starting) {
        act("actPlayPause")->trigger();
        QCOMPARE(PlaybackState, psStarting);
        // Answers are queued all the same: they must stay unused.
        w.answerer().Queue(DialogAnswer::OpenFiles(paths));
        w.answerer().Queue(DialogAnswer::Folder(Books() + QStringLiteral("/Title")));
    } else {
        // The dismissal is of the kind the command asks for, so it is the answer that command
        // receives.
        w.answerer().Queue(DialogAnswer::Dismissed(
            command == QLatin1String("actPlayFile") ? DialogKind::OpenFile : DialogKind::Folder));
    }
    w.action(command)->trigger();

    QCOMPARE(w.Asked().size(), starting ? 0 : 1);
    QCOMPARE(w.state().PendingFiles, QStringList{QStringLiteral("/kept.mp3")});
    QVERIFY(!AnyFlagSet());
    QCOMPARE(BookCount(), 2);
    QCOMPARE(w.state().Player.CurAbookID, dune);
    // The untitled book is still empty, so neither branch put files into it.
    QVERIFY(StoredPaths(UntitledAbookID).isEmpty());
    if (starting) {
        // The Play given before the command still goes on to play Dune.
        QTRY_COMPARE(PlaybackState, psPlaying);
        QCOMPARE(w.state().Player.CurAbookID, dune);
    }
}

void TestPlayFiles::mutedStaysMuted() {
    MakeFiles({"Title/01.mp3"});
    // Starts muted. Playing the new book must neither unmute nor store the muted level as the
    // book's volume.
    w.SetPreference(QStringLiteral("Mute"), 1);
    QVERIFY(w.Start());
    w.answerer().Queue(DialogAnswer::Folder(Books() + QStringLiteral("/Title")));
    act("actPlayDirectory")->trigger();
    const std::int32_t title = NewestBook();
    CheckPlaysBook(title, QStringLiteral("Title"), QStringLiteral("01.mp3"));
    QVERIFY(w.panel().ssbtMute->isChecked());
    QCOMPARE(w.panel().stbVolume->Value(), 0);
    // The bar shows 0 while its Tag keeps 100, the volume the new book is stored with.
    QCOMPARE(w.panel().stbVolume->Tag(), 100);
    QCOMPARE(w.panel().sslVolume->text(), QStringLiteral("Volume muted"));
    QCOMPARE(w.BookField(title, QStringLiteral("AbookVolume")), QStringLiteral("100"));
}

// Generates the main function that runs every private slot once for each data row.
QTEST_MAIN(TestPlayFiles)
#include "tst_playfiles.moc"
