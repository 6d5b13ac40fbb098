// Start-up and shut-down of the main window: the book used last with its file, position and settings,
// a book of many files (whose list the window completes after its first paint), the failures that end
// the start, the title, mute at start, the window's frame, and closing while playing followed by a new
// start.

#include "windowfixture.h"

#include "common/restricted.h"
#include "fifowatchdog.h"

#include "common/error.h"
#include "ui/kit/skinslider.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/library/commandlinehandler.h"
#include "ui/mainwindow/transport/transport.h"

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString Title = QStringLiteral(" - Velmora v1.6 by Norvane");

// Stand-ins for the playback layer's version checks, counting their calls.
int g_tempoChecks = 0;
TLibraryVersionCheck WrongDecoder() {
    return {false, QStringLiteral("libavcodec"), QStringLiteral("59.37"), QStringLiteral("58.134.100")};
}
TLibraryVersionCheck WrongTempo() {
    ++g_tempoChecks;
    return {false, QStringLiteral("SoundTouch"), QStringLiteral("2.3"), QStringLiteral("2.2.0")};
}
TLibraryVersionCheck CountedTempo() {
    ++g_tempoChecks;
    return CheckTempoLibraryVersion();
}

// A copy of a fixture in the test's home, so that a test may delete it.
QString CopyOfFixture(const TestHome& home, const QString& name, const QString& copyName) {
    const QString path = home.root() + QLatin1Char('/') + copyName;
    QFile::remove(path);
    if (!QFile::copy(Fixture(name), path)) {
        qFatal("cannot copy %s", qPrintable(name));
    }
    return path;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    WindowFixture w;

private slots:
    void init() {
        w.SetUp();
        g_tempoChecks = 0;
    }
    void cleanup() { w.TearDown(); }

    void loadsLastAbook_data();
    void loadsLastAbook();
    void longBookListsEveryFile_data();
    void longBookListsEveryFile();
    void missingLastAbookRowLoadsUntitled();
    void unusableCurrentFileIsCleared_data();
    void unusableCurrentFileIsCleared();
    void failuresEndTheStart_data();
    void failuresEndTheStart();
    void unwritableLibraryIsTheFirstBox_data();
    void unwritableLibraryIsTheFirstBox();
    void damagedLastAbookStillOpensTheWindow_data();
    void damagedLastAbookStillOpensTheWindow();
    void titleRule_data();
    void titleRule();
    void muteAtStart();
    void startupSteps_data();
    void startupSteps();
    void windowFrame();
    void commandsAndMenus();
    void keysStayWithListsAndOffSliders();
    void closingWhilePlayingResumesThere();
};

void TestStartup::loadsLastAbook_data() {
    QTest::addColumn<bool>("untitled");
    QTest::addColumn<int>("currentFile");
    QTest::addColumn<qint64>("posMs");
    QTest::addColumn<int>("sliderValue");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("nowPlaying");

    // 12.5 s and 2.5 s round to the even neighbour.
    QTest::newRow("library book, second file at 12.5 s") << false << 1 << qint64(12500) << 12 << "0:12"
                                                         << "tone_long_44100_1.mp3";
    QTest::newRow("untitled book, first file at 2.5 s") << true << 0 << qint64(2500) << 2 << "0:02"
                                                        << "tone_cbr_44100_2.mp3";
    QTest::newRow("current file at its start") << false << 1 << qint64(0) << 0 << "0:00"
                                               << "tone_long_44100_1.mp3";
    QTest::newRow("no current file") << false << -1 << qint64(0) << 0 << "0:00:00"
                                     << "Velmora 1.6";
}

void TestStartup::loadsLastAbook() {
    QFETCH(bool, untitled);
    QFETCH(int, currentFile);
    QFETCH(qint64, posMs);
    QFETCH(int, sliderValue);
    QFETCH(QString, timeText);
    QFETCH(QString, nowPlaying);

    // Another book first, so that the one loaded is not simply the first there is.
    w.AddBook({.name = QStringLiteral("Other"),
               .files = {Fixture(QStringLiteral("tone_wav_44100_2.wav"))},
               .volume = 40,
               .currentFile = 0,
               .posMs = 1000});
    BookSpec spec{.name = QStringLiteral("Dune"),
                  .files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
                            Fixture(QStringLiteral("tone_long_44100_1.mp3"))},
                  .volume = 70,
                  .tempo = 1.25,
                  .pitch = 2.0,
                  .rate = 1.5,
                  .currentFile = currentFile,
                  .posMs = posMs};
    std::int32_t id = UntitledAbookID;
    if (untitled) {
        w.FillUntitledBook(spec);
    } else {
        id = w.AddBook(spec);
    }
    w.SetLastAbook(id);
    const QList<std::int32_t> files = w.FileIDs(id);

    QVERIFY(w.Start());
    TransportPanel& p = w.panel();

    QCOMPARE(w.state().Player.CurAbookID, id);
    QCOMPARE(w.state().Player.CurFileID, currentFile < 0 ? -1 : files.at(currentFile));
    QCOMPARE(w.state().Player.StartPosMs, currentFile < 0 ? 0 : posMs);
    QCOMPARE(p.ssTrackPos->Value(), sliderValue);
    QCOMPARE(p.sslProgressTime->text(), timeText);
    QCOMPARE(p.sslNowPlaying->text(), nowPlaying);
    QCOMPARE(p.sslBitrate->isVisible(), currentFile >= 0);
    QVERIFY(!p.ssTrackPos->isEnabled()); // nothing plays yet
    if (currentFile == 1) {
        QCOMPARE(p.ssTrackPos->MaxValue(), 20);
    }

    // The book's settings.
    QCOMPARE(p.stbVolume->Value(), 70);
    QCOMPARE(p.stbVolume->Tag(), 70);
    QCOMPARE(w.state().Player.VolumePercent, 70);
    QCOMPARE(p.sslVolume->text(), QStringLiteral("Volume: 70%"));
    QCOMPARE(w.state().Player.TempoFactor, 1.25);
    QCOMPARE(w.state().Player.PitchSemitones, 2.0);
    QCOMPARE(w.state().Player.RateFactor, 1.5);
    QVERIFY(p.ssPlaybackTempoAndPitch->Value() > 100); // it shows the tempo, which is above the original

    // The lists: every book, the book's files, and the bold marks.
    const QString bookName = untitled ? QStringLiteral("<Untitled>") : QStringLiteral("Dune");
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{bookName});
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstFileList),
             (QStringList{"tone_cbr_44100_2.mp3", "tone_long_44100_1.mp3"}));
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstFileList),
             currentFile < 0 ? QStringList{} : QStringList{nowPlaying});

    // Loading stores nothing new: the position and the volume are as they were.
    QCOMPARE(w.BookField(id, QStringLiteral("AbookPos")),
             currentFile < 0 ? QStringLiteral("NULL") : QString::number(posMs));
    QCOMPARE(w.BookField(id, QStringLiteral("AbookVolume")), QStringLiteral("70"));
}

void TestStartup::longBookListsEveryFile_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("currentFile");
    QTest::addColumn<bool>("appendAtStart");

    QTest::newRow("1,500 files, the current one near the top") << 1500 << 3 << true;
    QTest::newRow("1,500 files, the current one far down") << 1500 << 1234 << true;
    QTest::newRow("1,500 files, nothing appended") << 1500 << 1234 << false;
    QTest::newRow("1,001 files, the current one the last") << 1001 << 1000 << true;
    QTest::newRow("1,000 files, the current one the last") << 1000 << 999 << true;
}

// The window shows the first files of a long book at once and lists the others right after its first
// paint, before anything can act on the list: a file appended at the start (as "-q" does) goes after
// the last of them, and the list looks as it always has (at its top, nothing picked, the current file
// in bold wherever it is).
void TestStartup::longBookListsEveryFile() {
    QFETCH(int, files);
    QFETCH(int, currentFile);
    QFETCH(bool, appendAtStart);

    const std::int32_t id = w.AddBook({.name = QStringLiteral("Long")});
    w.DbExec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                       "INSERT INTO Files (FilePath, FileAbookID, FileOrdIdx) "
                       "SELECT printf('/books/Long/Chapter %04d.mp3', i + 1), %2, i FROM n")
            .arg(files)
            .arg(id));
    QString current = Fixture(QStringLiteral("tone_long_44100_1.mp3"));
    w.DbExec(QStringLiteral("UPDATE Files SET FilePath = '%1' WHERE FileAbookID = %2 AND FileOrdIdx = %3")
                 .arg(current.replace(QLatin1Char('\''), QStringLiteral("''")))
                 .arg(id)
                 .arg(currentFile));
    const QList<std::int32_t> ids = w.FileIDs(id);
    QCOMPARE(ids.size(), files);
    w.SetCurrentFile(id, ids.at(currentFile), 2500);
    w.SetLastAbook(id);
    const QString appended = Fixture(QStringLiteral("tone_cbr_44100_2.mp3"));
    if (appendAtStart) {
        w.program().AddStartupStep([&appended](TfmMain& fm) { fm.commandLine().AppendFiles({appended}); });
    }
    QStringList names;
    for (int i = 0; i < files; ++i) {
        names << (i == currentFile ? QStringLiteral("tone_long_44100_1.mp3")
                                   : QStringLiteral("Chapter %1.mp3").arg(i + 1, 4, 10, QLatin1Char('0')));
    }

    // The first paint, as the program shows the window: the book's first files from the top.
    QVERIFY(w.program().StartWindow());
    QTreeView* list = w.fm().vstFileList;
    w.fm().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.fm()));
    const QModelIndex top = list->indexAt(QPoint(1, 1));
    const QModelIndex bottom = list->indexAt(QPoint(1, list->viewport()->height() - 2));
    QCOMPARE(top.row(), 0);
    QVERIFY(bottom.row() > 5); // the pane shows a screenful of rows
    for (int row = 0; row <= bottom.row(); ++row) {
        QCOMPARE(list->model()->index(row, 0).data().toString(), names.at(row));
    }

    // Then the rest of the start.
    QVERIFY(w.program().FinishStart());
    if (appendAtStart) {
        names << QStringLiteral("tone_cbr_44100_2.mp3");
        QCOMPARE(
            w.DbValue(QStringLiteral("SELECT FileOrdIdx FROM Files WHERE FileAbookID = ? AND FilePath = ?"),
                      {id, appended}),
            QString::number(files));
    }
    QCOMPARE(WindowFixture::ListTexts(list), names);
    QCOMPARE(WindowFixture::BoldTexts(list), QStringList{QStringLiteral("tone_long_44100_1.mp3")});
    QCOMPARE(w.state().Player.CurFileID, ids.at(currentFile));
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    QCOMPARE(list->indexAt(QPoint(1, 1)).row(), 0);
    QVERIFY(list->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!list->currentIndex().isValid());
}

void TestStartup::missingLastAbookRowLoadsUntitled() {
    w.FillUntitledBook({.files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3"))}, .volume = 55});
    w.AddBook({.name = QStringLiteral("Dune"), .volume = 80});
    {
        // The row is gone altogether (a library written by hand, say).
        Table& params = dmMain->acrtblGlobalParams;
        CloseGuard guard(params);
        params.open();
        QVERIFY(params.locate(QStringLiteral("GlobalParamName"), QStringLiteral("last_abook")));
        params.deleteRecord();
    }
    QVERIFY(w.Start());
    QCOMPARE(w.state().Player.CurAbookID, UntitledAbookID);
    QCOMPARE(w.fm().windowTitle(), "Untitled" + Title);
    QCOMPARE(w.panel().stbVolume->Value(), 55);
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstFileList), QStringList{"tone_cbr_44100_2.mp3"});
}

void TestStartup::unusableCurrentFileIsCleared_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted from the disk") << "deleted";
    QTest::newRow("not decodable") << "unplayable";
    QTest::newRow("its row is gone") << "row gone";
    QTest::newRow("a FIFO in its place") << "fifo";
}

void TestStartup::unusableCurrentFileIsCleared() {
    QFETCH(QString, how);
    const QString kept =
        CopyOfFixture(w.home(), QStringLiteral("tone_cbr_44100_2.mp3"), QStringLiteral("a.mp3"));
    QString current =
        CopyOfFixture(w.home(), QStringLiteral("tone_cbr_44100_2.mp3"), QStringLiteral("b.mp3"));
    if (how == QLatin1String("unplayable")) {
        current = Fixture(QStringLiteral("text.mp3"));
    }
    const std::int32_t id = w.AddBook({.name = QStringLiteral("Emma"),
                                       .files = {kept, current},
                                       .volume = 60,
                                       .currentFile = 1,
                                       .posMs = 2000});
    const std::int32_t otherId =
        w.AddBook({.name = QStringLiteral("Other"), .files = {kept}, .currentFile = 0, .posMs = 1000});
    w.SetLastAbook(id);
    if (how == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(current));
    } else if (how == QLatin1String("row gone")) {
        Table& files = dmMain->acrtblFiles;
        CloseGuard guard(files);
        files.open();
        QVERIFY(files.locate(QStringLiteral("FileID"), w.FileIDs(id).at(1)));
        files.deleteRecord();
    } else if (how == QLatin1String("fifo")) {
        // Nobody ever writes to it: opening it the usual way would hold the start for good.
        QVERIFY(QFile::remove(current));
        QVERIFY(MakeFifo(current));
    }

    FifoWatchdog watchdog(how == QLatin1String("fifo") ? QStringList{current} : QStringList{});
    QVERIFY(w.Start());
    QVERIFY2(watchdog.Stop(), "the start waited for a writer to the FIFO");
    QCOMPARE(w.state().Player.CurFileID, -1);
    QCOMPARE(w.BookField(id, QStringLiteral("AbookFileID")), QStringLiteral("NULL"));
    QCOMPARE(w.BookField(id, QStringLiteral("AbookPos")), QStringLiteral("NULL"));
    QCOMPARE(w.BookField(otherId, QStringLiteral("AbookPos")), QStringLiteral("1000"));
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstFileList), QStringList{});
    QCOMPARE(w.panel().sslNowPlaying->text(), QStringLiteral("Velmora 1.6"));
    // The rest of the book loads as usual, and nothing is said about the file.
    QCOMPARE(w.panel().stbVolume->Value(), 60);
    QCOMPARE(w.Asked().size(), 0);
}

void TestStartup::failuresEndTheStart_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");    // the exact text, or empty
    QTest::addColumn<QString>("starts");  // what the text starts with
    QTest::addColumn<int>("tempoChecks"); // whether the tempo library was checked
    QTest::newRow("F1 decoder library") << "F1"
                                        << "An incorrect version of FFmpeg was loaded (libavcodec 59.37 or a "
                                           "later 59.x is required)."
                                        << "" << 0;
    QTest::newRow("F2 tempo library") << "F2"
                                      << "An incorrect version of SoundTouch was loaded (2.3 is required)."
                                      << "" << 1;
    QTest::newRow("F3 sound output") << "F3"
                                     << ""
                                     << "Couldn't initialize digital output. Error: " << 1;
    // The library is opened before the audio libraries are checked.
    QTest::newRow("D1 damaged library") << "D1"
                                        << ""
                                        << "" << 0;
}

void TestStartup::failuresEndTheStart() {
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QFETCH(QString, starts);
    QFETCH(int, tempoChecks);

    // The book's current file is gone from the disk: were it probed before the checks, the book would
    // lose it.
    const QString gone =
        CopyOfFixture(w.home(), QStringLiteral("tone_cbr_44100_2.mp3"), QStringLiteral("gone.mp3"));
    const std::int32_t id =
        w.AddBook({.name = QStringLiteral("Dune"), .files = {gone}, .currentFile = 0, .posMs = 1000});
    w.SetLastAbook(id);
    QVERIFY(QFile::remove(gone));
    int stepsRun = 0;
    w.program().AddStartupStep([&stepsRun](TfmMain&) { ++stepsRun; });
    StartupVersionChecks().Tempo = &CountedTempo;
    if (failure == QLatin1String("F1")) {
        StartupVersionChecks().Decoder = &WrongDecoder;
        StartupVersionChecks().Tempo = &WrongTempo;
    } else if (failure == QLatin1String("F2")) {
        StartupVersionChecks().Tempo = &WrongTempo;
    } else if (failure == QLatin1String("F3")) {
        // The output opens at the start; SDL then finds no such driver.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
    } else {
        dmMain.reset();
        QFile db(w.DatabasePath());
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.write(QByteArray("This is not a library, just some text that fills the first page.").repeated(64));
        db.close();
    }

    QVERIFY(!w.Start());
    QVERIFY(!w.fm().ShowMainForm());
    QVERIFY(!w.fm().isVisible());
    QCOMPARE(g_tempoChecks, tempoChecks);
    // One box: "Error", the error icon, OK alone.
    QCOMPARE(w.Asked().size(), 1);
    const DialogRequest& box = w.Asked().first();
    QCOMPARE(box.kind, DialogKind::Message);
    QCOMPARE(box.caption, QStringLiteral("Error"));
    QCOMPARE(box.type, MsgType::Error);
    QCOMPARE(box.buttons, MsgButtons::OK);
    if (!text.isEmpty()) {
        QCOMPARE(box.text, text);
    }
    if (!starts.isEmpty()) {
        QVERIFY2(box.text.startsWith(starts), qPrintable(box.text));
        QVERIFY2(box.text.size() > starts.size() + 1 && box.text.endsWith(QLatin1Char('.')),
                 qPrintable(box.text));
    }
    if (failure == QLatin1String("D1")) {
        QVERIFY2(box.text.contains(QLatin1String("not a database"), Qt::CaseInsensitive),
                 qPrintable(box.text));
    }
    if (failure == QLatin1String("D1")) {
        // Nothing was loaded.
        QCOMPARE(w.state().Player.CurAbookID, 0);
        QCOMPARE(WindowFixture::ListTexts(w.fm().vstBookList), QStringList{});
    } else {
        // The window had been filled for its first showing, but nothing acted on the book: its file
        // and position stay stored, nothing plays, no start-up step ran.
        QCOMPARE(w.state().Player.CurAbookID, id);
        QCOMPARE(w.BookField(id, QStringLiteral("AbookFileID")), QString::number(w.FileIDs(id).at(0)));
        QCOMPARE(w.BookField(id, QStringLiteral("AbookPos")), QStringLiteral("1000"));
        QCOMPARE(PlaybackState, psStopped);
    }
    QCOMPARE(stepsRun, 0);

    // The shut-down after a failed start does no harm, and the next start works again.
    w.Stop();
    w.TearDown();
    w.SetUp();
    QVERIFY(w.Start());
}

void TestStartup::unwritableLibraryIsTheFirstBox_data() {
    QTest::addColumn<QString>("restriction");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only per-user folder") << "read-only"
                                               << "Permission denied";
    QTest::newRow("full disk") << "full"
                               << "(the disk is full)";
}

void TestStartup::unwritableLibraryIsTheFirstBox() {
    QFETCH(QString, restriction);
    QFETCH(QString, reason);
    // A first start: no library anywhere, and the per-user folder cannot take one.
    const QString folder = GetSpecialFolderPath(CSIDL_APPDATA) + QStringLiteral("/Norvane/Velmora");
    QDir().mkpath(folder);
    QFile::remove(folder + QStringLiteral("/Velmora.dat"));
    const QString library = folder + QStringLiteral("/Velmora.dat");
    const auto start = [this] {
        const bool started = w.Start();
        QStringList seen;
        for (const DialogRequest& box : w.Asked()) {
            seen << box.caption + QLatin1Char('|') + box.text;
        }
        return QStringLiteral("%1|%2|%3\n").arg(started).arg(g_tempoChecks).arg(w.fm().ShowMainForm()) +
               seen.join(QLatin1Char('\n'));
    };
    StartupVersionChecks().Tempo = &CountedTempo;
    g_tempoChecks = 0;
    ChildAnswer answer;
    if (restriction == QLatin1String("read-only")) {
        // Reachable by the unprivileged user, writable by nobody but root.
        for (QString level = folder; level.startsWith(w.HomeDir(QString()));
             level = QFileInfo(level).path()) {
            QFile::setPermissions(level, QFile::permissions(level) | QFile::ExeOther | QFile::ReadOther);
        }
        QFile::setPermissions(folder,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        answer = RunAsUnprivilegedUser(start);
        QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOwner);
    } else {
        answer = RunWithSmallDisk(QFile::encodeName(folder), 4, start);
    }
    CHECK_CHILD(answer);
    // Not started, the audio checks never ran, and one Error box names the per-user file and why.
    const QStringList lines = answer.text.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("0|0|0"));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Error|Cannot create file \"%1\".").arg(library)),
             qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).contains(reason), qPrintable(lines.at(1)));
}

void TestStartup::damagedLastAbookStillOpensTheWindow_data() {
    QTest::addColumn<QString>("sql");   // what damages the library before the start
    QTest::addColumn<QString>("named"); // a word the box names
    QTest::newRow("last_abook not a number")
        << "UPDATE GlobalParams SET GlobalParamValue = 'twelve' WHERE GlobalParamName = 'last_abook'"
        << "twelve";
    QTest::newRow("tempo of the last book not a number")
        << "UPDATE Abooks SET AbookTempoScaling = 'fast' WHERE AbookName = 'Dune'"
        << "fast";
}

void TestStartup::damagedLastAbookStillOpensTheWindow() {
    QFETCH(QString, sql);
    QFETCH(QString, named);
    const auto dune = w.AddBook({.name = QStringLiteral("Dune")});
    w.DbExec(
        QStringLiteral("UPDATE GlobalParams SET GlobalParamValue = '%1' WHERE GlobalParamName = 'last_abook'")
            .arg(dune));
    w.DbExec(sql);
    // The failure is reported, and the window opens with what was done until then, under the
    // program's name, so that it can be found on the desktop.
    QVERIFY(w.Start());
    QVERIFY(w.fm().isVisible());
    QCOMPARE(w.fm().windowTitle(), QStringLiteral("Velmora v1.6 by Norvane"));
    QCOMPARE(w.Asked().size(), 1);
    QCOMPARE(w.Asked().first().caption, QStringLiteral("Error"));
    QVERIFY2(w.Asked().first().text.contains(named), qPrintable(w.Asked().first().text));
    // The table of the lookup was closed: the library is still usable.
    QVERIFY(!dmMain->acrtblGlobalParams.active());
}

void TestStartup::titleRule_data() {
    QTest::addColumn<QString>("book"); // empty: the untitled book
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("addEditCaption");
    QTest::addColumn<QString>("addEditHint");
    QTest::newRow("untitled book") << ""
                                   << "Untitled - Velmora v1.6 by Norvane"
                                   << QStringLiteral("&Add to Library\u2026")
                                   << "Add the audiobook to the library";
    QTest::newRow("library book") << "Dune"
                                  << "Dune - Velmora v1.6 by Norvane"
                                  << QStringLiteral("&Edit Audiobook\u2026") << "Edit the current audiobook";
    QTest::newRow("name with format characters")
        << "100% %1 %s"
        << "100% %1 %s - Velmora v1.6 by Norvane" << QStringLiteral("&Edit Audiobook\u2026")
        << "Edit the current audiobook";
    QTest::newRow("book without a row")
        << "<gone>"
        << "Untitled - Velmora v1.6 by Norvane" << QStringLiteral("&Add to Library\u2026")
        << "Add the audiobook to the library";
    // Stored by some earlier import: the whole name would make a title the X server refuses, which
    // ends the program at every start.
    QTest::newRow("name of 100,000,000 characters")
        << "<long>" << QString(1023, u'n') + QChar(0x2026) + Title << QStringLiteral("&Edit Audiobook\u2026")
        << "Edit the current audiobook";
}

void TestStartup::titleRule() {
    QFETCH(QString, book);
    QFETCH(QString, title);
    QFETCH(QString, addEditCaption);
    QFETCH(QString, addEditHint);

    std::int32_t id = UntitledAbookID;
    if (book == QLatin1String("<gone>")) {
        id = 4711;
    } else if (book == QLatin1String("<long>")) {
        id = w.AddBook({.name = QString(100'000'000, u'n')});
    } else if (!book.isEmpty()) {
        id = w.AddBook({.name = book});
    }
    w.SetLastAbook(id);
    QVERIFY(w.Start());
    QCOMPARE(w.state().Player.CurAbookID, id);
    QCOMPARE(w.fm().windowTitle(), title);
    // The book list shows the name as the title does.
    const QStringList bold = w.BoldTexts(w.fm().vstBookList);
    if (book == QLatin1String("<long>")) {
        QCOMPARE(bold, QStringList{title.chopped(Title.size())});
    }
    // Captions of boxes and dialogs are theirs alone: no display name that Qt would append to them.
    QVERIFY(!QGuiApplication::applicationDisplayName().contains(QLatin1String("Velmora")));
    QAction* addEdit = w.action(QStringLiteral("actAddEditAbook"));
    QCOMPARE(addEdit->text(), addEditCaption);
    QCOMPARE(addEdit->toolTip(), addEditHint);
    QCOMPARE(addEdit->statusTip(), addEditHint);
}

void TestStartup::muteAtStart() {
    const std::int32_t id = w.AddBook({.name = QStringLiteral("Dune"), .volume = 70});
    w.SetLastAbook(id);
    w.SetPreference(QStringLiteral("Mute"), 1);
    QVERIFY(w.Start());
    TransportPanel& p = w.panel();
    QVERIFY(w.action(QStringLiteral("miMute"))->isChecked());
    QVERIFY(p.ssbtMute->isChecked());
    QCOMPARE(p.stbVolume->Value(), 0);
    QVERIFY(!p.stbVolume->isEnabled());
    QCOMPARE(p.stbVolume->Tag(), 70);
    QCOMPARE(p.sslVolume->text(), QStringLiteral("Volume muted"));
    QCOMPARE(w.state().Player.VolumePercent, 0);
    // The book keeps its volume.
    QCOMPARE(w.BookField(id, QStringLiteral("AbookVolume")), QStringLiteral("70"));
}

void TestStartup::startupSteps_data() {
    QTest::addColumn<bool>("firstFails");
    QTest::addColumn<QStringList>("ran");

    QTest::newRow("in the order added, after the last book") << false << QStringList{"first Dune", "second"};
    QTest::newRow("a failure ends the steps, the window opens") << true << QStringList{"first Dune"};
}

void TestStartup::startupSteps() {
    QFETCH(bool, firstFails);
    QFETCH(QStringList, ran);

    w.SetLastAbook(w.AddBook({.name = QStringLiteral("Dune")}));
    QStringList steps;
    w.program().AddStartupStep([&steps, firstFails](TfmMain& fm) {
        steps << QStringLiteral("first ") + fm.windowTitle().section(QLatin1Char(' '), 0, 0);
        if (firstFails) {
            throw Error(QStringLiteral("The sample book is missing"));
        }
    });
    w.program().AddStartupStep([&steps](TfmMain&) { steps << QStringLiteral("second"); });

    QVERIFY(w.Start());
    QVERIFY(w.fm().isVisible());
    QCOMPARE(steps, ran);
    if (firstFails) {
        QCOMPARE(w.Asked().size(), 1);
        QCOMPARE(w.Asked().first().caption, QStringLiteral("Error"));
        QCOMPARE(w.Asked().first().text, QStringLiteral("The sample book is missing"));
    } else {
        QVERIFY(w.Asked().isEmpty());
    }
}

void TestStartup::windowFrame() {
    w.SetLastAbook(w.AddBook({.name = QStringLiteral("A Tale of Two Cities"),
                              .files = {Fixture(QStringLiteral("tone_long_44100_1.mp3")),
                                        Fixture(QStringLiteral("tone_cbr_44100_2.mp3"))},
                              .currentFile = 0,
                              .posMs = 7000}));
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    QCOMPARE(fm.objectName(), QStringLiteral("fmMain"));
    QCOMPARE(fm.minimumSize(), QSize(777, 480));

    // Every pane and control under its name.
    for (const char* name : {"spLeft",
                             "spControls",
                             "spLibrary",
                             "sslLibraryHeader",
                             "spSkinToolBar1",
                             "vstBookList",
                             "ssMain",
                             "spFileList",
                             "sslFileListHeader",
                             "stbMain",
                             "vstFileList",
                             "ssbMain",
                             "sspHint",
                             "ssbtPlayPause",
                             "ssbtPrev",
                             "ssbtStop",
                             "ssbtNext",
                             "ssTrackPos",
                             "sslNowPlaying",
                             "sslProgressTime",
                             "sslBitrate",
                             "sslSampleRate",
                             "sslChannels",
                             "sslTrackPos",
                             "stbVolume",
                             "sslVolume",
                             "ssbtMute",
                             "ssbtTimer",
                             "ssPlaybackTempoAndPitch",
                             "sslPlaybackTempoAndPitch",
                             "sudTempoAndPitchControls"}) {
        QVERIFY2(fm.findChild<QWidget*>(QLatin1String(name)) != nullptr, name);
    }
    QCOMPARE(fm.sslLibraryHeader->text(), QStringLiteral("Library"));
    QCOMPARE(fm.sslFileListHeader->text(), QStringLiteral("File List"));
    QCOMPARE(fm.vstBookList->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Book Name"));
    QCOMPARE(fm.vstFileList->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File Name"));
    QCOMPARE(fm.vstFileList->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(fm.vstBookList->selectionMode(), QAbstractItemView::SingleSelection);

    // The panel's height, and a left pane that the splitter cannot make narrower than 397.
    QCOMPARE(fm.spControls->height(), 209);
    QVERIFY(fm.spLeft->width() >= 397);
    fm.ssMain->setSizes({300, fm.ssMain->width() - 300});
    QVERIFY(fm.spLeft->width() >= 397);
    fm.resize(777, 480);
    QVERIFY(fm.spFileList->width() > 0);
    QCOMPARE(fm.spControls->sslTrackPos->isVisible(), false);
    QCOMPARE(fm.spControls->sslPlaybackTempoAndPitch->text(), QStringLiteral("Tempo: original"));

    // A look at the window, for whoever wants one.
    const QString grabDir = qEnvironmentVariable("VELMORA_GRAB_DIR");
    if (!grabDir.isEmpty()) {
        fm.resize(900, 600);
        QVERIFY(fm.grab().save(grabDir + QStringLiteral("/mainwindow.png")));
        QVERIFY(fm.spControls->grab().save(grabDir + QStringLiteral("/transportpanel.png")));
    }
}

void TestStartup::commandsAndMenus() {
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();

    QStringList menus;
    for (QAction* menu : fm.menuBar()->actions()) {
        menus << menu->text();
    }
    QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Play", "&Library", "&View", "&Help"}));

    // Commands whose handlers exist are enabled (Back, Fwd and Skip only once something plays); the
    // others wait for theirs.
    for (const char* name :
         {"actPlayPause", "actStop", "actPrevious", "actNext", "miSpeedUp", "miSlowDown", "miVolumeUp",
          "miVolumeDown", "miMute", "miCountdownMode", "miExit", "actAddFile", "actPlaySelectedAbook",
          "actAddEditAbook", "actSettings", "miAbout", "miTimer"}) {
        QVERIFY2(w.action(QLatin1String(name))->isEnabled(), name);
    }
    for (const char* name : {"miBack", "miForward", "miSkipCommercials", "actExportAbook"}) {
        QVERIFY2(!w.action(QLatin1String(name))->isEnabled(), name);
    }
    QCOMPARE(
        w.action(QStringLiteral("actPlayPause"))->shortcuts(),
        (QList<QKeySequence>{QKeySequence(Qt::Key_X), QKeySequence(Qt::Key_C), QKeySequence(Qt::Key_Space)}));
    QCOMPARE(w.action(QStringLiteral("miSpeedUp"))->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Up));
    QVERIFY(w.action(QStringLiteral("miStatusBar"))->isChecked());
    QCOMPARE(fm.spControls->ssbtPlayPause->defaultAction(), w.action(QStringLiteral("actPlayPause")));

    // "short|long" hints: the tooltip shows the short part, the status bar the long one.
    QAction* pellmoor = w.action(QStringLiteral("actRunPellmoor"));
    QCOMPARE(pellmoor->toolTip(), QStringLiteral("Run Pellmoor"));
    QCOMPARE(pellmoor->statusTip(),
             QStringLiteral("Launch the Pellmoor to get some free audio books from the Web"));
    QStatusTipEvent tip(pellmoor->statusTip());
    QApplication::sendEvent(&fm, &tip);
    QCOMPARE(fm.sspHint->text(), pellmoor->statusTip());
    fm.ShowAppHint(QStringLiteral("Short|The long part"));
    QCOMPARE(fm.sspHint->text(), QStringLiteral("The long part"));

    // Exit closes the window.
    w.action(QStringLiteral("miExit"))->trigger();
    QVERIFY(!fm.isVisible());
}

void TestStartup::keysStayWithListsAndOffSliders() {
    const std::int32_t id = w.AddBook({.name = QStringLiteral("Dune"),
                                       .files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
                                                 Fixture(QStringLiteral("tone_wav_44100_2.wav"))},
                                       .volume = 50,
                                       .currentFile = 0,
                                       .posMs = 2000});
    w.SetLastAbook(id);
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    TransportPanel& p = w.panel();
    fm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fm));

    // In the file list Down moves the cursor; the volume stays.
    fm.vstFileList->setFocus();
    fm.vstFileList->setCurrentIndex(fm.vstFileList->model()->index(0, 0));
    QTest::keyClick(fm.vstFileList, Qt::Key_Down);
    QCOMPARE(fm.vstFileList->currentIndex().row(), 1);
    QCOMPARE(p.stbVolume->Value(), 50);
    QTest::keyClick(fm.vstFileList, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(fm.vstFileList->currentIndex().row(), 0);
    QCOMPARE(w.state().Player.TempoFactor, 1.0);

    // On the position slider the keys that would move it do nothing (Back and Fwd are disabled while
    // nothing plays); Down is the Volume Down command.
    p.ssTrackPos->setEnabled(true);
    p.ssTrackPos->setFocus();
    QVERIFY(p.ssTrackPos->hasFocus());
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp}) {
        QTest::keyClick(p.ssTrackPos, key);
        QCOMPARE(p.ssTrackPos->Value(), 2);
    }
    QTest::keyClick(p.ssTrackPos, Qt::Key_Down);
    QCOMPARE(p.stbVolume->Value(), 49);
    QCOMPARE(p.ssTrackPos->Value(), 2);

    // A click on a free spot of the panel gives the focus to the tempo slider.
    QTest::mouseClick(p.ssPlaybackTempoAndPitch->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(p.ssPlaybackTempoAndPitch->hasFocus());
}

void TestStartup::closingWhilePlayingResumesThere() {
    const std::int32_t id = w.AddBook({.name = QStringLiteral("Dune"),
                                       .files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
                                                 Fixture(QStringLiteral("tone_long_44100_1.mp3"))},
                                       .currentFile = 1,
                                       .posMs = 4000});
    w.SetLastAbook(id);
    QVERIFY(w.Start());
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QTRY_COMPARE(PlaybackState, psPlaying);
    QTRY_VERIFY(GetPositionMs(w.state().Player.Channel) > 5500);

    // Closing pauses, which stores the position and the time played, and frees the stream.
    const std::int64_t heard = GetPositionMs(w.state().Player.Channel);
    w.fm().close();
    w.Stop();
    const qint64 stored = w.BookField(id, QStringLiteral("AbookPos")).toLongLong();
    QVERIFY2(stored >= heard && stored <= heard + 300,
             qPrintable(QStringLiteral("%1 %2").arg(stored).arg(heard)));
    QVERIFY(w.BookField(id, QStringLiteral("AbookTimePlayed")).toLongLong() >= 1500);
    QCOMPARE(w.BookField(id, QStringLiteral("AbookFileID")), QString::number(w.FileIDs(id).at(1)));

    // The next start stands there, and Play goes on from there.
    QVERIFY(w.Start());
    QCOMPARE(w.state().Player.CurFileID, w.FileIDs(id).at(1));
    QCOMPARE(w.state().Player.StartPosMs, stored);
    QCOMPARE(w.panel().ssTrackPos->Value(), static_cast<int>(std::nearbyint(stored / 1000.0)));
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QTRY_COMPARE(PlaybackState, psPlaying);
    const std::int64_t resumed = GetPositionMs(w.state().Player.Channel);
    QVERIFY2(resumed >= stored - 50 && resumed < stored + 1000,
             qPrintable(QStringLiteral("%1 %2").arg(resumed).arg(stored)));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
