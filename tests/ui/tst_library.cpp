// The library commands of the main window: Add to Library and Edit, Play Selected (and the double click
// on the library list), Create New and Delete Selected, each in every playback state, played by the real
// engine on SDL's dummy driver from a library in a temporary home.

#include "audiocapture.h"
#include "common/clock.h"
#include "common/commonfuncs.h"
#include "ui/kit/skinslider.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/transport/transport.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace velmora;
using velmora::test::BookSpec;
using velmora::test::Fixture;
using velmora::test::WindowFixture;

namespace {

// Long is the file used wherever a stream has to keep playing through waits and a fade, and it is
// also what each book in the switching tests resumes in; Short and Wav mostly serve to give books
// different file lists.
const QString Long = QStringLiteral("tone_long_44100_1.mp3"); // 20 s
const QString Short = QStringLiteral("tone_cbr_44100_2.mp3"); // 3 s
const QString Wav = QStringLiteral("tone_wav_44100_2.wav");   // 3 s

// A book's settings as stored: volume|rate|tempo|pitch|current file|position|time played.
const QString SettingsColumns = QStringLiteral("AbookVolume, AbookPlaybackRate, AbookTempoScaling, "
                                               "AbookPitchShifting, AbookFileID, AbookPos, AbookTimePlayed");
// Those of a book that was reset.
const QString ResetSettings = QStringLiteral("100|1.0|1.0|0.0|NULL|NULL|0");

// The confirmation text is compared verbatim with the recorded dialog request, so any change to
// the window's wording has to be made here too.
const QString DeleteQuestion =
    QStringLiteral("Are you sure you want to delete the selected audiobook from the library?");

} // namespace

// Every test slot, and every data row of it, runs on a fresh window and database, because init and
// cleanup call the fixture's SetUp and TearDown around it; the helpers below read that database
// and window through w.
class TestLibrary : public QObject {
    Q_OBJECT
    WindowFixture w;

    // The action is looked up by its object name, and triggering it runs the command
    // synchronously, so a test can check state on the next line; anything that waits for a fade is
    // polled with QTRY_ instead.
    QAction* act(const char* name) const { return w.action(QLatin1String(name)); }

    // Any name other than "playing" or "paused" maps to psStopped, so a misspelt data row would
    // quietly test the stopped case.
    static TPlaybackState StateOf(const QString& state) {
        if (state == QLatin1String("playing")) {
            return psPlaying;
        }
        return state == QLatin1String("paused") ? psPaused : psStopped;
    }

    // Picks the library node with this text (the first when several have it).
    void Focus(const QString& text) const {
        QTreeView* list = w.fm().vstBookList;
        const QStringList texts = WindowFixture::ListTexts(list);
        // indexOf gives -1 when no node has this text; QVERIFY2 then records a failure and returns
        // from Focus only, so the calling test keeps running but is already marked failed.
        const qsizetype row = texts.indexOf(text);
        QVERIFY2(row >= 0, qPrintable(text));
        // The current index is the node that Play Selected and Delete Selected act on; the row is
        // cast because model indices take an int.
        list->setCurrentIndex(list->model()->index(static_cast<int>(row), 0));
    }

    // The columns come back joined with '|' in the order of SettingsColumns, with NULL written
    // out, so the result compares directly with ResetSettings or with a prefix such as
    // "70|0.9|1.25|2.0|…".
    QString Settings(std::int32_t id) const {
        return w.DbValue(QStringLiteral("SELECT %1 FROM Abooks WHERE AbookID = ?").arg(SettingsColumns),
                         {id});
    }

    // last_abook is the book ID the window stores as current, the one it comes back to after a
    // restart, as switchAndBackResumesEachBook checks.
    QString LastAbook() const {
        return w.DbValue(
            QStringLiteral("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = ?"),
            {QStringLiteral("last_abook")});
    }

    // COUNT over the primary key gives "1" or "0", so comparing the text to "1" is enough.
    bool BookExists(std::int32_t id) const {
        return w.DbValue(QStringLiteral("SELECT COUNT(*) FROM Abooks WHERE AbookID = ?"), {id}) ==
               QLatin1String("1");
    }

    // A book the window has just created is found as the highest ID; the tests depend on new books
    // getting IDs above every existing one, as second > first checks.
    std::int32_t NewestBook() const {
        return w.DbValue(QStringLiteral("SELECT MAX(AbookID) FROM Abooks")).toInt();
    }

    // The untitled book is a row too, so a library holding nothing else has a count of 1.
    int BookCount() const { return w.DbValue(QStringLiteral("SELECT COUNT(*) FROM Abooks")).toInt(); }

    // Time played only changes when a TestClock is advanced, which is what lets tests compare it
    // exactly, e.g. played + 500.
    qint64 TimePlayed(std::int32_t id) const {
        return w.BookField(id, QStringLiteral("AbookTimePlayed")).toLongLong();
    }

    // The caption carries the current book's name, so it changes on add, rename, delete and
    // create.
    QString Title() const { return w.fm().windowTitle(); }

    // The look of a stopped player showing nowPlaying (the product's name when no file is current).
    void CheckStopped(const QString& nowPlaying) const {
        QCOMPARE(PlaybackState, psStopped);
        QCOMPARE(w.panel().sslNowPlaying->text(), nowPlaying);
        QCOMPARE(act("actPlayPause")->text(), QStringLiteral("&Play"));
        // false asserts that the seek controls are disabled, as with no stream there is nothing to
        // seek in.
        w.CheckSeekControls(false);
    }

private slots:
    // SetUp gives each row its own temporary home, so books added in one row never show up in the
    // next.
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void addToLibraryMovesTheUntitledBook_data();
    void addToLibraryMovesTheUntitledBook();
    void addToLibraryProposedName_data();
    void addToLibraryProposedName();
    void addToLibraryAsksAgainOnAnEmptyName_data();
    void addToLibraryAsksAgainOnAnEmptyName();
    void addToLibraryUnderATakenName();
    void addToLibraryWhileMutedStaysSilent();
    void edit_data();
    void edit();
    void playSelected_data();
    void playSelected();
    void playSelectedIgnored_data();
    void playSelectedIgnored();
    void doubleClickPlaysTheBook();
    void deleteSelected_data();
    void deleteSelected();
    void deleteSelectedIgnored_data();
    void deleteSelectedIgnored();
    void createNew_data();
    void createNew();
    void createNewIgnoredWhileStarting();
    void switchAndBackResumesEachBook();
};

// --- Add to Library ------------------------------------------------------------------------------------

void TestLibrary::addToLibraryMovesTheUntitledBook_data() {
    // Each row leaves the window in a playback state, with or without mute, before adding the
    // untitled book to the library.
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("muted");
    QTest::newRow("stopped") << "stopped" << false;
    QTest::newRow("playing") << "playing" << false;
    QTest::newRow("paused") << "paused" << false;
    QTest::newRow("playing, muted") << "playing" << true;
}

void TestLibrary::addToLibraryMovesTheUntitledBook() {
    QFETCH(QString, state);
    QFETCH(bool, muted);
    // Time played only grows when the test moves the clock.
    TestClock clock;
    const QStringList files{Fixture(Long), Fixture(Short)};
    // Every setting differs from ResetSettings, so copying each column to the new book, and
    // resetting the untitled one, is visible column by column.
    w.FillUntitledBook({.files = files,
                        .volume = 70,
                        .tempo = 1.25,
                        .pitch = 2.0,
                        .rate = 0.9,
                        .currentFile = 0,
                        .posMs = 4000,
                        .timePlayed = 12345});
    // The file IDs are taken before the command; the new book must end up with these same IDs, so
    // the existing file rows are handed over and not created again.
    const QList<std::int32_t> fileIds = w.FileIDs(UntitledAbookID);
    // The preference is set before Start, so the window comes up already muted.
    w.SetPreference(QStringLiteral("Mute"), muted ? 1 : 0);
    QVERIFY(w.Start());
    QVERIFY(w.EnterState(state));

    // The settings are read after entering the state, because starting or pausing a stream can
    // change the stored position.
    const QString before = Settings(UntitledAbookID);
    // The channel handle is kept to prove later that the stream is neither reopened nor replaced.
    const TChannelHandle channel = w.state().Player.Channel;
    const int booksBefore = BookCount();
    // The answer is queued before the trigger, and the input dialog the command opens takes it as
    // if it had been typed.
    w.answerer().AnswerInput(true, QStringLiteral("Dune"));
    act("actAddEditAbook")->trigger();

    // A new book with everything the untitled list had.
    QCOMPARE(BookCount(), booksBefore + 1);
    const std::int32_t dune = NewestBook();
    QCOMPARE(w.BookField(dune, QStringLiteral("AbookName")), QStringLiteral("Dune"));
    QCOMPARE(Settings(dune), before);
    // The row starts "70|0.9|1.25|2.0|<first file's ID>|", which is volume 70, rate 0.9, tempo
    // 1.25 and pitch 2.0 in stored order; position and time played are left out because playing
    // may move them.
    QVERIFY(before.startsWith(QStringLiteral("70|0.9|1.25|2.0|%1|").arg(fileIds.first())));
    QCOMPARE(w.FileIDs(dune), fileIds);
    // The untitled list starts afresh.
    QCOMPARE(Settings(UntitledAbookID), ResetSettings);
    QVERIFY(w.FileIDs(UntitledAbookID).isEmpty());

    // The window shows the new book.
    QCOMPARE(w.state().Player.CurAbookID, dune);
    QCOMPARE(w.state().Player.CurFileID, fileIds.first());
    QCOMPARE(Title(), QStringLiteral("Dune - Velmora v1.6 by Norvane"));
    QCOMPARE(act("actAddEditAbook")->text(), QStringLiteral("&Edit Audiobook\u2026"));
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstBookList), (QStringList{"<Untitled>", "Dune"}));
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{"Dune"});
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstFileList), (QStringList{Long, Short}));
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstFileList), QStringList{Long});
    QCOMPARE(LastAbook(), QString::number(dune));
    // When muted, the volume bar shows 0 while its Tag keeps the book's 70, the value that
    // unmuting brings back.
    QCOMPARE(w.panel().ssbtMute->isChecked(), muted);
    QCOMPARE(w.panel().stbVolume->Value(), muted ? 0 : 70);
    QCOMPARE(w.panel().stbVolume->Tag(), 70);

    // Playback goes on undisturbed, now counted for the new book.
    QCOMPARE(PlaybackState, StateOf(state));
    QCOMPARE(w.state().Player.Channel, channel);
    QVERIFY(!w.AnyFlagSet());
    // The seek controls are enabled only while a stream is loaded, i.e. when playing or paused.
    w.CheckSeekControls(state != QLatin1String("stopped"));
    // Advancing the clock 500 ms must add exactly 500 to the new book's time played and move its
    // position, while the untitled row stays reset, which shows that counting now goes to the new
    // book.
    if (state == QLatin1String("playing")) {
        const qint64 played = TimePlayed(dune);
        const qint64 pos = w.BookField(dune, QStringLiteral("AbookPos")).toLongLong();
        clock.Advance(500);
        QTRY_COMPARE(TimePlayed(dune), played + 500);
        QTRY_VERIFY(w.BookField(dune, QStringLiteral("AbookPos")).toLongLong() > pos);
        QCOMPARE(PlaybackState, psPlaying);
        QCOMPARE(w.state().Player.Channel, channel);
        QCOMPARE(Settings(UntitledAbookID), ResetSettings);
    }
}

// The proposal is the name of the folder that the first and the last file share below the root:
// /books/Title/01.mp3 and /books/Title/CD2/07.mp3 share /books/Title, giving "Title", while
// /books/a and /media/b share only the root, giving an empty proposal.
void TestLibrary::addToLibraryProposedName_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("proposed");

    QTest::newRow("one folder") << QStringList{"/books/Title/01.mp3", "/books/Title/02.mp3"} << "Title";
    QTest::newRow("last file in a subfolder")
        << QStringList{"/books/Title/01.mp3", "/books/Title/CD2/07.mp3"} << "Title";
    QTest::newRow("first file in a subfolder")
        << QStringList{"/books/Title/CD1/01.mp3", "/books/Title/07.mp3"} << "Title";
    QTest::newRow("only first and last count")
        << QStringList{"/books/Title/01.mp3", "/elsewhere/02.mp3", "/books/Title/03.mp3"} << "Title";
    QTest::newRow("a single file") << QStringList{"/books/Title/01.mp3"} << "Title";
    QTest::newRow("a folder right under the root")
        << QStringList{"/Title/01.mp3", "/Title/02.mp3"} << "Title";
    QTest::newRow("files in the root folder") << QStringList{"/01.mp3", "/02.mp3"} << "";
    QTest::newRow("a single file in the root folder") << QStringList{"/01.mp3"} << "";
    QTest::newRow("nothing shared below the root") << QStringList{"/books/a/01.mp3", "/media/b/02.mp3"} << "";
    QTest::newRow("an empty list") << QStringList{} << "";
}

void TestLibrary::addToLibraryProposedName() {
    QFETCH(QStringList, files);
    QFETCH(QString, proposed);
    // The paths are only stored in the untitled book; nothing here plays them, so they need not
    // exist.
    w.FillUntitledBook({.files = files});
    const QList<std::int32_t> fileIds = w.FileIDs(UntitledAbookID);
    QVERIFY(w.Start());

    // Whatever was proposed, the typed name is taken.
    w.answerer().AnswerInput(true, QStringLiteral("Typed"));
    act("actAddEditAbook")->trigger();

    // Exactly one dialog, since a non-empty answer is accepted the first time.
    QCOMPARE(w.Asked().size(), 1);
    const DialogRequest& asked = w.Asked().first();
    QCOMPARE(asked.kind, DialogKind::Input);
    QCOMPARE(asked.caption, QStringLiteral("Add to Library"));
    QCOMPARE(asked.text, QStringLiteral("Enter a name for the audiobook:"));
    QCOMPARE(asked.preset, proposed);

    const std::int32_t typed = NewestBook();
    // The new book gets an ID above the untitled one and takes over its file rows, whatever the
    // proposal was.
    QVERIFY(typed > UntitledAbookID);
    QCOMPARE(w.BookField(typed, QStringLiteral("AbookName")), QStringLiteral("Typed"));
    QCOMPARE(w.FileIDs(typed), fileIds);
    QCOMPARE(w.state().Player.CurAbookID, typed);
}

void TestLibrary::addToLibraryAsksAgainOnAnEmptyName_data() {
    QTest::addColumn<QStringList>("answers"); // "<cancel>" cancels
    QTest::addColumn<QString>("created");     // empty: no book

    QTest::newRow("cancel") << QStringList{"<cancel>"} << "";
    QTest::newRow("empty, then cancel") << QStringList{"", "<cancel>"} << "";
    QTest::newRow("empty twice, then a name") << QStringList{"", "", "Named"} << "Named";
    // A single blank is taken as the name: only a completely empty answer makes the dialog ask
    // again, and blanks are not trimmed.
    QTest::newRow("blanks are a name") << QStringList{" "} << " ";
}

void TestLibrary::addToLibraryAsksAgainOnAnEmptyName() {
    QFETCH(QStringList, answers);
    QFETCH(QString, created);
    w.FillUntitledBook({.files = {Fixture(Short)}, .volume = 60, .currentFile = 0, .posMs = 1000});
    QVERIFY(w.Start());
    const QString before = Settings(UntitledAbookID);
    const QString title = Title();
    // The answers are queued in order, and each dialog the command opens takes the next one;
    // Cancel is a false first argument.
    for (const QString& answer : answers) {
        w.answerer().AnswerInput(answer != QLatin1String("<cancel>"), answer);
    }
    act("actAddEditAbook")->trigger();

    // Every time with the same proposal.
    QCOMPARE(w.Asked().size(), answers.size());
    for (const DialogRequest& asked : w.Asked()) {
        QCOMPARE(asked.caption, QStringLiteral("Add to Library"));
        // The only file lies directly in the fixture folder, so that folder's name is proposed,
        // and it is proposed again on every repeat.
        QCOMPARE(asked.preset, QFileInfo(QStringLiteral(VELMORA_FIXTURE_DIR)).fileName());
    }
    // On cancel nothing changes: one book, the untitled settings and file as they were, the same
    // caption, and the untitled book still stored as the last one.
    if (created.isEmpty()) {
        QCOMPARE(BookCount(), 1);
        QCOMPARE(Settings(UntitledAbookID), before);
        QCOMPARE(w.FileIDs(UntitledAbookID).size(), 1);
        QCOMPARE(w.state().Player.CurAbookID, UntitledAbookID);
        QCOMPARE(Title(), title);
        QCOMPARE(LastAbook(), QStringLiteral("1"));
    } else {
        QCOMPARE(BookCount(), 2);
        QCOMPARE(w.BookField(NewestBook(), QStringLiteral("AbookName")), created);
        QCOMPARE(w.state().Player.CurAbookID, NewestBook());
    }
}

void TestLibrary::addToLibraryUnderATakenName() {
    // A library book already named "Title" exists before the untitled book is added under that
    // same name.
    const std::int32_t first = w.AddBook({.name = QStringLiteral("Title"), .files = {Fixture(Wav)}});
    w.FillUntitledBook({.files = {Fixture(Short)}});
    QVERIFY(w.Start());
    w.answerer().AnswerInput(true, QStringLiteral("Title"));
    act("actAddEditAbook")->trigger();

    // A second book of that name; the first keeps its files.
    const std::int32_t second = NewestBook();
    QVERIFY(second > first);
    QCOMPARE(w.BookField(second, QStringLiteral("AbookName")), QStringLiteral("Title"));
    QCOMPARE(w.FileIDs(first).size(), 1);
    QCOMPARE(w.FileIDs(second).size(), 1);
    // Names need not be unique: both books are listed, and the list shows only their text.
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstBookList), (QStringList{"<Untitled>", "Title", "Title"}));
    // The newer one is the current one, listed after the older.
    const QVector<TAbookNodeData>& nodes = w.fm().bookListModel()->nodes();
    QCOMPARE(nodes.at(1).AbookID, first);
    QCOMPARE(nodes.at(2).AbookID, second);
    QCOMPARE(w.state().Player.CurAbookID, second);
}

void TestLibrary::addToLibraryWhileMutedStaysSilent() {
    // What reaches the device: loading the new book moves the volume bar, and muting must win.
    velmora::test::OutputCapture capture;
    // The capture is installed into the temporary home before Start, and RecentPeak then reads
    // what has recently reached the output.
    capture.Install(w.home());
    w.FillUntitledBook({.files = {Fixture(Long)}, .volume = 80, .currentFile = 0});
    w.SetPreference(QStringLiteral("Mute"), 1);
    QVERIFY(w.Start());
    QVERIFY(w.PlayAndWait());
    // A peak below 0.001 is taken as silence: the muted stream is playing, but nothing audible
    // leaves it.
    QVERIFY(capture.RecentPeak() < 0.001f);

    w.answerer().AnswerInput(true, QStringLiteral("Quiet"));
    act("actAddEditAbook")->trigger();
    QCOMPARE(w.state().Player.CurAbookID, NewestBook());
    QCOMPARE(PlaybackState, psPlaying);
    // Loading the new book sets the volume bar from its stored 80, yet the output must stay silent
    // and the label must still say muted.
    QVERIFY(capture.RecentPeak() < 0.001f);
    QCOMPARE(w.panel().sslVolume->text(), QStringLiteral("Volume muted"));
    // Muting is not written into the book; the stored volume stays 80.
    QCOMPARE(w.BookField(NewestBook(), QStringLiteral("AbookVolume")), QStringLiteral("80"));
}

// --- Edit ----------------------------------------------------------------------------------------------

void TestLibrary::edit_data() {
    QTest::addColumn<QStringList>("answers"); // "<cancel>" cancels
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("refilled"); // the library list was built again

    // "refilled" separates a real rename, which rebuilds the library list, from an unchanged name
    // or a cancel, which leave it alone.
    QTest::newRow("same name") << QStringList{"Dune"} << "Dune" << false;
    // A change in letter case alone counts as a new name, is stored, and rebuilds the list.
    QTest::newRow("another letter case") << QStringList{"dune"} << "dune" << true;
    QTest::newRow("another name") << QStringList{"Arrakis"} << "Arrakis" << true;
    QTest::newRow("empty, then a name") << QStringList{"", "Arrakis"} << "Arrakis" << true;
    QTest::newRow("cancel") << QStringList{"<cancel>"} << "Dune" << false;
    QTest::newRow("empty, then cancel") << QStringList{"", "<cancel>"} << "Dune" << false;
}

void TestLibrary::edit() {
    QFETCH(QStringList, answers);
    QFETCH(QString, stored);
    QFETCH(bool, refilled);
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"), .files = {Fixture(Long)}});
    w.AddBook({.name = QStringLiteral("Emma"), .files = {Fixture(Short)}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    QVERIFY(w.PlayAndWait());
    const TChannelHandle channel = w.state().Player.Channel;
    const QString settings = Settings(dune);
    // modelReset is emitted whenever the library list is built again, so the spy's count tells
    // whether the rename refilled it.
    QSignalSpy rebuilt(w.fm().bookListModel(), &QAbstractItemModel::modelReset);

    for (const QString& answer : answers) {
        w.answerer().AnswerInput(answer != QLatin1String("<cancel>"), answer);
    }
    act("actAddEditAbook")->trigger();

    QCOMPARE(w.Asked().size(), answers.size());
    for (const DialogRequest& asked : w.Asked()) {
        QCOMPARE(asked.caption, QStringLiteral("Edit Audiobook"));
        QCOMPARE(asked.text, QStringLiteral("Enter a new name for the audiobook:"));
        // The rename dialog always proposes the current name, including when it asks again after
        // an empty answer.
        QCOMPARE(asked.preset, QStringLiteral("Dune"));
    }
    QCOMPARE(w.BookField(dune, QStringLiteral("AbookName")), stored);
    // Three rows, the untitled book and the two named ones, so renaming never adds a book.
    QCOMPARE(BookCount(), 3);
    QCOMPARE(rebuilt.count() > 0, refilled);
    QVERIFY(WindowFixture::ListTexts(w.fm().vstBookList).contains(stored));
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{stored});
    QCOMPARE(Title(), stored + QStringLiteral(" - Velmora v1.6 by Norvane"));
    // Nothing else is touched.
    QCOMPARE(w.state().Player.CurAbookID, dune);
    QCOMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.state().Player.Channel, channel);
    QVERIFY(!w.AnyFlagSet());
    // Sections 0 to 4 are volume, rate, tempo, pitch and current file; position and time played
    // are left out because the stream keeps playing.
    QCOMPARE(Settings(dune).section(QLatin1Char('|'), 0, 4), settings.section(QLatin1Char('|'), 0, 4));
}

// --- Play Selected ---------------------------------------------------------------------------------------

void TestLibrary::playSelected_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("target"); // the node picked in the library list

    // Rows cover switching to another book, to the current one and to the untitled one, and each
    // target resumes at its own stored position.
    QTest::newRow("another book, stopped") << "stopped"
                                           << "Emma";
    QTest::newRow("another book, playing") << "playing"
                                           << "Emma";
    QTest::newRow("another book, paused") << "paused"
                                          << "Emma";
    QTest::newRow("the current book, playing") << "playing"
                                               << "Dune";
    QTest::newRow("the current book, stopped") << "stopped"
                                               << "Dune";
    QTest::newRow("the untitled book, playing") << "playing"
                                                << "<Untitled>";
}

void TestLibrary::playSelected() {
    QFETCH(QString, state);
    QFETCH(QString, target);
    TestClock clock;
    // Both library books have their second file current and a stored position, so a resume from
    // the wrong file or from zero shows up.
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"),
                                         .files = {Fixture(Short), Fixture(Long)},
                                         .currentFile = 1,
                                         .posMs = 5000});
    const std::int32_t emma = w.AddBook({.name = QStringLiteral("Emma"),
                                         .files = {Fixture(Wav), Fixture(Long)},
                                         .currentFile = 1,
                                         .posMs = 9000});
    w.FillUntitledBook({.files = {Fixture(Long)}, .currentFile = 0, .posMs = 2000});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    QVERIFY(w.EnterState(state));
    // Waiting until the stream is past 5100 ms makes sure it has moved beyond the stored 5000, so
    // the later check leftAt > 5000 proves that the position was saved at the switch; the long
    // timeout is there for slow machines.
    if (state == QLatin1String("playing")) {
        // It moves on from where it started.
        QTRY_VERIFY_WITH_TIMEOUT(GetPositionMs(w.state().Player.Channel) > 5100, 30000);
    }
    // Row names map to IDs; any name other than the two books means the untitled one.
    const std::int32_t targetId = target == QLatin1String("Dune")   ? dune
                                  : target == QLatin1String("Emma") ? emma
                                                                    : UntitledAbookID;
    const QList<std::int32_t> targetFiles = w.FileIDs(targetId);
    const TChannelHandle channel = w.state().Player.Channel;
    // 700 ms of clock go by before the command; if the old book was playing it must then hold
    // exactly 700 ms of time played, and 0 if paused, since paused time is not counted.
    clock.Advance(700);

    Focus(target);
    QElapsedTimer since;
    since.start();
    act("actPlaySelectedAbook")->trigger();

    // With no stream there is no fade, so the switch happens within the command and no pending
    // flag is left.
    if (state == QLatin1String("stopped")) {
        QVERIFY(!w.state().Pending.SwitchAbookRequested);
        QCOMPARE(w.state().Player.CurAbookID, targetId);
    } else {
        // The old book's time and position are stored at once; the switch waits for the fade.
        QVERIFY(w.state().Pending.SwitchAbookRequested);
        QCOMPARE(w.state().Player.CurAbookID, dune);
        QCOMPARE(w.state().Player.Channel, channel);
        QCOMPARE(TimePlayed(dune), qint64(state == QLatin1String("playing") ? 700 : 0));
        QCOMPARE(w.state().Pending.SwitchAbookID, targetId);
    }
    // For the old book this is the position just saved at the switch; for any other target it is
    // the stored posMs, 9000 or 2000.
    const qint64 leftAt = w.BookField(targetId, QStringLiteral("AbookPos")).toLongLong();
    if (state == QLatin1String("playing") && targetId == dune) {
        QVERIFY2(leftAt > 5000, qPrintable(QString::number(leftAt)));
    }

    // The target book plays from its stored file and position (the old stream plays on while it fades).
    QTRY_VERIFY(!w.state().Pending.SwitchAbookRequested);
    QTRY_COMPARE(PlaybackState, psPlaying);
    QVERIFY(!w.AnyFlagSet());
    QCOMPARE(w.state().Player.CurAbookID, targetId);
    // Every target's stored current file is the last in its list (the second for the two library
    // books, the only one for the untitled book), and that file is always Long.
    QCOMPARE(w.state().Player.CurFileID, targetFiles.last());
    // It plays from there: never more of it than the time that went by since the command.
    const qint64 heard = GetPositionMs(w.state().Player.Channel);
    // The stream must resume where the book was left: with leftAt 9000 and 400 ms gone by it has
    // to be between 8950 and 9500, and the slack covers rounding and scheduling.
    QVERIFY2(
        heard >= leftAt - 50 && heard <= leftAt + since.elapsed() + 100,
        qPrintable(QStringLiteral("%1 from %2 after %3 ms").arg(heard).arg(leftAt).arg(since.elapsed())));
    QCOMPARE(LastAbook(), QString::number(targetId));
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{target});
    QCOMPARE(w.fm().fileListModel()->nodes().size(), targetFiles.size());
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstFileList), QStringList{Long});
    // The old book keeps its files; the time counted after the switch goes to the new one.
    QCOMPARE(w.FileIDs(dune).size(), 2);
    const qint64 targetPlayed = TimePlayed(targetId);
    // After the switch, clock time is counted only for the new book, 300 ms here.
    clock.Advance(300);
    QTRY_COMPARE(TimePlayed(targetId), targetPlayed + 300);
}

void TestLibrary::playSelectedIgnored_data() {
    QTest::addColumn<QString>("why");
    // Play Selected is ignored when no node is picked and while a stream is still starting.
    QTest::newRow("no node picked") << "unfocused";
    QTest::newRow("starting") << "starting";
}

void TestLibrary::playSelectedIgnored() {
    QFETCH(QString, why);
    TestClock clock;
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"), .files = {Fixture(Long)}});
    w.AddBook({.name = QStringLiteral("Emma"), .files = {Fixture(Short)}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    if (why == QLatin1String("starting")) {
        // Focus and Play are triggered in a row with no event processed in between, so the state
        // is still psStarting when Play Selected arrives.
        Focus(QStringLiteral("Emma"));
        act("actPlayPause")->trigger();
        QCOMPARE(PlaybackState, psStarting); // no event has run since the start
    } else {
        QVERIFY(w.PlayAndWait());
    }
    const TChannelHandle channel = w.state().Player.Channel;
    // The clock moves 400 ms before the ignored command; a switch would have stored that time for
    // the current book, so a time played of 0 shows that nothing was stored.
    clock.Advance(400);
    act("actPlaySelectedAbook")->trigger();

    QVERIFY(!w.AnyFlagSet());
    QCOMPARE(w.state().Player.CurAbookID, dune);
    QCOMPARE(w.state().Player.Channel, channel);
    QCOMPARE(TimePlayed(dune), qint64(0));
    QTRY_COMPARE(PlaybackState, psPlaying);
    // The pause gives a late switch time to show; the book and the channel must still be the same
    // afterwards.
    QTest::qWait(300);
    QCOMPARE(w.state().Player.CurAbookID, dune);
    QCOMPARE(w.state().Player.Channel, channel);
}

void TestLibrary::doubleClickPlaysTheBook() {
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"), .files = {Fixture(Short)}});
    const std::int32_t emma = w.AddBook({.name = QStringLiteral("Emma"), .files = {Fixture(Long)}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    QTreeView* list = w.fm().vstBookList;
    // Row 2 is the second named book, because the untitled node is row 0.
    const QRect row = list->visualRect(list->model()->index(2, 0));
    QVERIFY(row.isValid());
    // A double click is a click and then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());

    QTRY_COMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.state().Player.CurAbookID, emma);
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstFileList), QStringList{Long});
    QCOMPARE(LastAbook(), QString::number(emma));
}

// --- Delete Selected ---------------------------------------------------------------------------------------

void TestLibrary::deleteSelected_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("current"); // the book current before
    QTest::addColumn<QString>("target");  // the node picked
    QTest::addColumn<bool>("yes");        // the answer

    QTest::newRow("another book, playing") << "playing"
                                           << "Dune"
                                           << "Emma" << true;
    QTest::newRow("another book, stopped") << "stopped"
                                           << "Dune"
                                           << "Emma" << true;
    QTest::newRow("the current book, playing") << "playing"
                                               << "Dune"
                                               << "Dune" << true;
    QTest::newRow("the current book, paused") << "paused"
                                              << "Dune"
                                              << "Dune" << true;
    QTest::newRow("the current book, stopped") << "stopped"
                                               << "Dune"
                                               << "Dune" << true;
    QTest::newRow("untitled, not current, playing") << "playing"
                                                    << "Dune"
                                                    << "<Untitled>" << true;
    QTest::newRow("untitled, current, playing") << "playing"
                                                << "<Untitled>"
                                                << "<Untitled>" << true;
    QTest::newRow("untitled, current, stopped") << "stopped"
                                                << "<Untitled>"
                                                << "<Untitled>" << true;
    QTest::newRow("answered No") << "playing"
                                 << "Dune"
                                 << "Dune" << false;
}

void TestLibrary::deleteSelected() {
    QFETCH(QString, state);
    QFETCH(QString, current);
    QFETCH(QString, target);
    QFETCH(bool, yes);
    // Dune has volume 50 and its file current, while the untitled book has its own volume 40,
    // tempo 1.5, two files and 999 of time played; the checks use these values to tell a reset
    // untitled book from one that kept its contents.
    const std::int32_t dune =
        w.AddBook({.name = QStringLiteral("Dune"), .files = {Fixture(Long)}, .volume = 50, .currentFile = 0});
    const std::int32_t emma = w.AddBook({.name = QStringLiteral("Emma"), .files = {Fixture(Short)}});
    w.FillUntitledBook({.files = {Fixture(Long), Fixture(Wav)},
                        .volume = 40,
                        .tempo = 1.5,
                        .currentFile = 0,
                        .timePlayed = 999});
    // Row names map to IDs; anything but the two books means the untitled one.
    const auto idOf = [&](const QString& name) {
        return name == QLatin1String("Dune") ? dune : name == QLatin1String("Emma") ? emma : UntitledAbookID;
    };
    const std::int32_t currentId = idOf(current);
    const std::int32_t targetId = idOf(target);
    const bool untitled = targetId == UntitledAbookID;
    const bool wasCurrent = targetId == currentId;
    w.SetLastAbook(currentId);
    QVERIFY(w.Start());
    QVERIFY(w.EnterState(state));
    const TChannelHandle channel = w.state().Player.Channel;
    // The untitled row before the command, so deleting a different book can be shown to leave it
    // untouched.
    const QString untitledBefore = Settings(UntitledAbookID);
    const QStringList listBefore = WindowFixture::ListTexts(w.fm().vstBookList);

    Focus(target);
    // The answer is queued before the trigger and taken by the confirmation dialog.
    w.answerer().AnswerMessage(yes ? MsgResult::Yes : MsgResult::No);
    act("actDeleteSelectedAbook")->trigger();

    QCOMPARE(w.Asked().size(), 1);
    const DialogRequest& asked = w.Asked().first();
    QCOMPARE(asked.kind, DialogKind::Message);
    QCOMPARE(asked.text, DeleteQuestion);
    QCOMPARE(asked.caption, QStringLiteral("Confirmation"));
    QCOMPARE(asked.type, MsgType::Confirmation);
    QCOMPARE(asked.buttons, MsgButtons::YesNo);

    // On No the pause gives a late deletion time to show; the target keeps its single file, and
    // the book and channel are unchanged.
    if (!yes) {
        QVERIFY(!w.AnyFlagSet());
        QTest::qWait(300);
        QVERIFY(BookExists(targetId));
        QCOMPARE(w.FileIDs(targetId).size(), 1);
        QCOMPARE(w.state().Player.CurAbookID, currentId);
        QCOMPARE(PlaybackState, psPlaying);
        QCOMPARE(w.state().Player.Channel, channel);
        return;
    }

    // Only the current book with a live stream waits for its fade: it is still in the database
    // while the flag is set, and is deleted once the fade has ended.
    if (wasCurrent && state != QLatin1String("stopped")) {
        // The current book waits for its stream to fade out.
        QVERIFY(w.state().Pending.DeleteAbookRequested);
        QVERIFY(BookExists(targetId));
        QTRY_VERIFY(!w.state().Pending.DeleteAbookRequested);
    }
    QVERIFY(!w.AnyFlagSet());

    // The book is gone, or for the untitled one emptied and reset.
    QVERIFY(w.FileIDs(targetId).isEmpty());
    if (untitled) {
        QVERIFY(BookExists(UntitledAbookID));
        QCOMPARE(Settings(UntitledAbookID), ResetSettings);
        // The untitled book is emptied and reset, but it stays in the list, so the list looks as
        // before.
        QCOMPARE(WindowFixture::ListTexts(w.fm().vstBookList), listBefore);
    } else {
        QVERIFY(!BookExists(targetId));
        QStringList listAfter = listBefore;
        // removeOne drops only the first match, which is how the deleted name leaves the expected
        // list.
        listAfter.removeOne(target);
        QCOMPARE(WindowFixture::ListTexts(w.fm().vstBookList), listAfter);
        QCOMPARE(Settings(UntitledAbookID), untitledBefore);
    }
    // The other books keep their files.
    for (const std::int32_t other : {dune, emma}) {
        if (other != targetId) {
            QVERIFY(!w.FileIDs(other).isEmpty());
        }
    }

    if (wasCurrent) {
        // The untitled book is shown, stopped, with whatever it holds.
        CheckStopped(untitled ? QStringLiteral("Velmora 1.6") : Long);
        QCOMPARE(w.state().Player.CurAbookID, UntitledAbookID);
        QCOMPARE(Title(), QStringLiteral("Untitled - Velmora v1.6 by Norvane"));
        QCOMPARE(act("actAddEditAbook")->text(), QStringLiteral("&Add to Library\u2026"));
        QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{"<Untitled>"});
        QCOMPARE(w.fm().fileListModel()->nodes().size(), untitled ? 0 : 2);
        // 100 is the reset volume; 40 is the untitled book's own volume, kept when another book
        // was the one deleted.
        QCOMPARE(w.panel().stbVolume->Value(), untitled ? 100 : 40);
        QCOMPARE(LastAbook(), QStringLiteral("1"));
        // The pause shows that loading the untitled book does not start it.
        QTest::qWait(300);
        QCOMPARE(PlaybackState, psStopped); // not started
    } else {
        // What plays goes on.
        QCOMPARE(w.state().Player.CurAbookID, currentId);
        QCOMPARE(PlaybackState, StateOf(state));
        QCOMPARE(w.state().Player.Channel, channel);
        QCOMPARE(LastAbook(), QString::number(currentId));
        QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{current});
    }
}

void TestLibrary::deleteSelectedIgnored_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("no node picked") << "unfocused";
    QTest::newRow("starting") << "starting";
}

void TestLibrary::deleteSelectedIgnored() {
    QFETCH(QString, why);
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"), .files = {Fixture(Long)}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    if (why == QLatin1String("starting")) {
        Focus(QStringLiteral("Dune"));
        act("actPlayPause")->trigger();
        QCOMPARE(PlaybackState, psStarting);
    }
    w.answerer().AnswerMessage(MsgResult::Yes);
    act("actDeleteSelectedAbook")->trigger();

    // Not even asked.
    QVERIFY(w.Asked().isEmpty());
    QVERIFY(!w.AnyFlagSet());
    QVERIFY(BookExists(dune));
    QCOMPARE(w.FileIDs(dune).size(), 1);
}

// --- Create New -----------------------------------------------------------------------------------------

void TestLibrary::createNew_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("muted");

    // Rows cover Create New from a library book in each state, with mute, and from the untitled
    // book itself.
    QTest::newRow("library book, stopped") << "stopped"
                                           << "Dune" << false;
    QTest::newRow("library book, playing") << "playing"
                                           << "Dune" << false;
    QTest::newRow("library book, paused") << "paused"
                                          << "Dune" << false;
    QTest::newRow("library book, playing, muted") << "playing"
                                                  << "Dune" << true;
    QTest::newRow("untitled book, playing") << "playing"
                                            << "<Untitled>" << false;
}

void TestLibrary::createNew() {
    QFETCH(QString, state);
    QFETCH(QString, current);
    QFETCH(bool, muted);
    TestClock clock;
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"),
                                         .files = {Fixture(Long), Fixture(Short)},
                                         .volume = 55,
                                         .currentFile = 0,
                                         .posMs = 3000});
    // The untitled book starts with settings other than the reset ones, including a pitch of -2.0
    // and time played 5, so its reset can be seen.
    w.FillUntitledBook(
        {.files = {Fixture(Long)}, .volume = 30, .pitch = -2.0, .currentFile = 0, .timePlayed = 5});
    const std::int32_t currentId = current == QLatin1String("Dune") ? dune : UntitledAbookID;
    w.SetLastAbook(currentId);
    w.SetPreference(QStringLiteral("Mute"), muted ? 1 : 0);
    QVERIFY(w.Start());
    QVERIFY(w.EnterState(state));
    // 250 ms of clock go by before the command, so the current book's stored time played shows
    // whether it was saved.
    clock.Advance(250);
    act("actCreateNew")->trigger();

    // No question; with a stream it waits for the fade, the time and position stored first.
    QVERIFY(w.Asked().isEmpty());
    // With a stream, the command waits for the fade; the library book's time is stored first, 250
    // if it was playing and 0 if paused, and only the library book is checked, since the untitled
    // one is reset anyway.
    if (state != QLatin1String("stopped")) {
        QVERIFY(w.state().Pending.CreateNewRequested);
        if (currentId == dune) {
            QCOMPARE(TimePlayed(dune), qint64(state == QLatin1String("playing") ? 250 : 0));
        }
        QTRY_VERIFY(!w.state().Pending.CreateNewRequested);
    }
    QVERIFY(!w.AnyFlagSet());

    QCOMPARE(Settings(UntitledAbookID), ResetSettings);
    QVERIFY(w.FileIDs(UntitledAbookID).isEmpty());
    CheckStopped(QStringLiteral("Velmora 1.6"));
    QCOMPARE(w.state().Player.CurAbookID, UntitledAbookID);
    // -1 is the current file ID when the untitled book holds no files.
    QCOMPARE(w.state().Player.CurFileID, -1);
    QCOMPARE(Title(), QStringLiteral("Untitled - Velmora v1.6 by Norvane"));
    QVERIFY(WindowFixture::ListTexts(w.fm().vstFileList).isEmpty());
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{"<Untitled>"});
    QCOMPARE(LastAbook(), QStringLiteral("1"));
    // The reset volume is 100, shown as 0 when muted, and the mute button keeps its state.
    QCOMPARE(w.panel().stbVolume->Value(), muted ? 0 : 100);
    QCOMPARE(w.panel().ssbtMute->isChecked(), muted);
    // The library book stays as it was.
    QVERIFY(BookExists(dune));
    QCOMPARE(w.FileIDs(dune).size(), 2);
    QCOMPARE(w.BookField(dune, QStringLiteral("AbookVolume")), QStringLiteral("55"));
    // The library book keeps its first file as current; Create New never writes into it.
    QCOMPARE(w.BookField(dune, QStringLiteral("AbookFileID")), QString::number(w.FileIDs(dune).first()));
    // The pause shows that the new empty book is never started.
    QTest::qWait(300);
    QCOMPARE(PlaybackState, psStopped);
}

// Play leaves the player in psStarting until events run, and Create New arriving then is ignored:
// the untitled book keeps its file and starts playing normally.
void TestLibrary::createNewIgnoredWhileStarting() {
    w.FillUntitledBook({.files = {Fixture(Long)}});
    QVERIFY(w.Start());
    act("actPlayPause")->trigger();
    QCOMPARE(PlaybackState, psStarting);
    act("actCreateNew")->trigger();
    QVERIFY(!w.AnyFlagSet());
    QTRY_COMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.FileIDs(UntitledAbookID).size(), 1);
    QCOMPARE(w.fm().fileListModel()->nodes().size(), 1);
}

// --- Together ---------------------------------------------------------------------------------------

void TestLibrary::switchAndBackResumesEachBook() {
    // Both books use the same long file, so positions are compared on equal terms and neither ends
    // within the test.
    const std::int32_t dune = w.AddBook({.name = QStringLiteral("Dune"), .files = {Fixture(Long)}});
    const std::int32_t emma = w.AddBook({.name = QStringLiteral("Emma"), .files = {Fixture(Long)}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    QVERIFY(w.PlayAndWait());
    // Each book is left once a second of it (half a second of the other) has been heard, however slowly
    // the machine gets there; the stored place is at least what was heard.
    QTRY_VERIFY_WITH_TIMEOUT(GetPositionMs(w.state().Player.Channel) >= 1000, 30000);
    const qint64 duneHeard = GetPositionMs(w.state().Player.Channel);

    Focus(QStringLiteral("Emma"));
    act("actPlaySelectedAbook")->trigger();
    QTRY_COMPARE(w.state().Player.CurAbookID, emma);
    QTRY_COMPARE(PlaybackState, psPlaying);
    // The position stored when leaving must be at least what had been heard by then.
    const qint64 duneLeftAt = w.BookField(dune, QStringLiteral("AbookPos")).toLongLong();
    QVERIFY2(duneLeftAt >= duneHeard, qPrintable(QStringLiteral("%1 < %2").arg(duneLeftAt).arg(duneHeard)));
    QTRY_VERIFY_WITH_TIMEOUT(GetPositionMs(w.state().Player.Channel) >= 500, 30000);
    const qint64 emmaHeard = GetPositionMs(w.state().Player.Channel);

    Focus(QStringLiteral("Dune"));
    QElapsedTimer since;
    since.start();
    act("actPlaySelectedAbook")->trigger();
    QTRY_COMPARE(w.state().Player.CurAbookID, dune);
    QTRY_COMPARE(PlaybackState, psPlaying);
    const qint64 emmaLeftAt = w.BookField(emma, QStringLiteral("AbookPos")).toLongLong();
    QVERIFY2(emmaLeftAt >= emmaHeard, qPrintable(QStringLiteral("%1 < %2").arg(emmaLeftAt).arg(emmaHeard)));
    // Dune goes on from where it was left: never more of it than the time that went by since.
    const qint64 heard = GetPositionMs(w.state().Player.Channel);
    QVERIFY2(
        heard >= duneLeftAt - 50 && heard <= duneLeftAt + since.elapsed() + 100,
        qPrintable(QStringLiteral("%1 from %2 after %3 ms").arg(heard).arg(duneLeftAt).arg(since.elapsed())));

    // After a restart the last book is current, at the position it was left.
    QVERIFY(w.Restart());
    QCOMPARE(w.state().Player.CurAbookID, dune);
    const qint64 stored = w.BookField(dune, QStringLiteral("AbookPos")).toLongLong();
    // A restart only restores the stored position; by then it may have moved further on from where
    // the book was left.
    QVERIFY(stored >= duneLeftAt);
    // The track slider holds whole seconds, so the stored milliseconds are divided by 1000 and
    // rounded before they are compared.
    QCOMPARE(w.panel().ssTrackPos->Value(), static_cast<int>(RoundHalfEven(stored / 1000.0)));
}

// QTEST_MAIN creates the application object and runs each private slot in turn, feeding the rows
// from each _data function to its test.
QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
