// The command line as the window carries it out: the start's own arguments, the first-run sample, and
// real later launches of the program handing their command lines over to the window running here.

#include "app/commandline.h"
#include "app/commandlinerun.h"
#include "common/paths.h"
#include "common/smallfile.h"
#include "fifowatchdog.h"
#include "platform/singleinstance.h"
#include "playlists/abook.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "windowfixture.h"

#include <QDialog>
#include <QProcess>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace velmora;

Q_DECLARE_METATYPE(velmora::MsgResult)
using velmora::test::Fixture;

namespace {

bool TrayShown() {
    return true;
}

// Copies a generated fixture to root/relative; returns the copy's full path.
QString CopyFixture(const QString& fixture, const QString& root, const QString& relative) {
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFile::copy(Fixture(fixture), path)) {
        qFatal("cannot copy %s", qPrintable(fixture));
    }
    return path;
}

} // namespace

class TestCommandLineWindow : public QObject {
    Q_OBJECT
    velmora::test::WindowFixture w;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_tree;

    // The tree the command lines name, below the test's home:
    //   Title/a.mp3  Title/b.wav  Title/notes.txt  Other/Sub/c.mp3  Other/Sub/d.ogg  launch/
    QStringList TitleFiles() const { return {m_tree + "/Title/a.mp3", m_tree + "/Title/b.wav"}; }
    QStringList OtherFiles() const { return {m_tree + "/Other/Sub/c.mp3", m_tree + "/Other/Sub/d.ogg"}; }

    // The start's command line as the program adds it, read from folder as its launch reads it.
    void AddStartCommandLine(const QStringList& arguments, const QString& folder,
                             const QString& executableFolder = QString()) {
        const PreparedCommandLine prepared = PrepareCommandLine(arguments, folder);
        AddCommandLineStep(w.program(),
                           {prepared.arguments, prepared.lists, folder, executableFolder, QString()});
    }

    // The private copies of playlists that launches made, in this test's runtime folder.
    QStringList Copies() const {
        return QDir(m_runtime->path() + QStringLiteral("/velmora-%1-playlists").arg(::geteuid()))
            .entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    QString CurrentBookName() const { return w.BookField(w.state().Player.CurAbookID, "AbookName"); }

    QStringList BookIDsNamed(const QString& name) const {
        return w.DbRows("SELECT AbookID FROM Abooks WHERE AbookName = ? ORDER BY AbookID", {name});
    }

    // A launch of the built program, in folder, with this command line; it must hand over and end.
    std::unique_ptr<QProcess> Launch(const QStringList& arguments, const QString& folder) const {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(VELMORA_EXECUTABLE));
        process->setArguments(arguments);
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start();
        return process;
    }

    // Pumps this program's events (the window must take the hand-over) until the launch has ended.
    static void Finish(QProcess& process) {
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 30000);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, process.readAll().constData());
    }

    // A playlist of the book name holding files, written at path.
    void WritePlaylist(const QString& path, const QString& name, const QStringList& files) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteAbookPlaylist(path, name, files);
    }

private slots:
    void init() {
        w.SetUp();
        // A runtime folder of this test's own: the channel never meets a real Velmora of the user.
        m_runtime = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        m_tree = w.HomeDir("tree");
        CopyFixture("tone_cbr_44100_2.mp3", m_tree, "Title/a.mp3");
        CopyFixture("tone_wav_44100_2.wav", m_tree, "Title/b.wav");
        velmora::test::MakeFile(m_tree, "Title/notes.txt");
        CopyFixture("tone_cbr_44100_2.mp3", m_tree, "Other/Sub/c.mp3");
        CopyFixture("tone_ogg_44100_2.ogg", m_tree, "Other/Sub/d.ogg");
        QDir().mkpath(m_tree + "/launch");
    }
    void cleanup() {
        w.TearDown();
        TrayAvailability() = TrayAvailabilityFn(&QSystemTrayIcon::isSystemTrayAvailable);
        m_runtime.reset();
    }

    // --- The start's own command line. ---

    void startPlaysFiles_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("autoCreate");
        QTest::addColumn<QString>("book");      // "" = the untitled book
        QTest::addColumn<QStringList>("files"); // "%T" = the tree
        QTest::newRow("folder, book named after it")
            << QStringList{"../Title"} << true << "Title" << QStringList{"%T/Title/a.mp3", "%T/Title/b.wav"};
        QTest::newRow("folder, preference off: untitled")
            << QStringList{"../Title"} << false << "" << QStringList{"%T/Title/a.mp3", "%T/Title/b.wav"};
        QTest::newRow("files in one subfolder: named after it")
            << QStringList{"../Other"} << true << "Sub"
            << QStringList{"%T/Other/Sub/c.mp3", "%T/Other/Sub/d.ogg"};
        QTest::newRow("files of two folders, argument order")
            << QStringList{"../Other/Sub/d.ogg", "%T/Title/a.mp3"} << true << "tree"
            << QStringList{"%T/Other/Sub/d.ogg", "%T/Title/a.mp3"};
    }
    void startPlaysFiles() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, autoCreate);
        QFETCH(QString, book);
        QFETCH(QStringList, files);
        arguments.replaceInStrings("%T", m_tree);
        files.replaceInStrings("%T", m_tree);
        w.SetPreference("AutoCreateLibRecordWhenCallingPlay", autoCreate ? 1 : 0);
        // The start finds another book current, and the untitled book holding something else.
        w.FillUntitledBook({.files = {Fixture("tone_wav_44100_2.wav")}});
        w.SetLastAbook(w.AddBook({.name = "Before", .files = {Fixture("tone_cbr_44100_2.mp3")}}));
        AddStartCommandLine(arguments, m_tree + "/launch");
        QVERIFY(w.Start());

        QCOMPARE(w.ListPaths(), files);
        if (book.isEmpty()) {
            QCOMPARE(w.state().Player.CurAbookID, UntitledAbookID);
        } else {
            QCOMPARE(CurrentBookName(), book);
            QCOMPARE(BookIDsNamed(book).size(), 1);
        }
        QCOMPARE(w.DbValue("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'last_abook'"),
                 QString::number(w.state().Player.CurAbookID));
        QTRY_COMPARE(PlaybackState, psPlaying);
        QCOMPARE(w.state().Player.CurFilePath, files.first());
    }

    void startWithoutUsableFiles_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("untitledCurrent"); // else the book current before stays, untouched
        QTest::newRow("no arguments: nothing") << QStringList{} << false;
        QTest::newRow("append switch alone: nothing") << QStringList{"-q"} << false;
        QTest::newRow("missing file: Create New") << QStringList{"missing.mp3"} << true;
        QTest::newRow("unsupported file: Create New") << QStringList{"../Title/notes.txt"} << true;
    }
    void startWithoutUsableFiles() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, untitledCurrent);
        w.FillUntitledBook({.files = {Fixture("tone_wav_44100_2.wav")}});
        const auto before = w.AddBook({.name = "Before", .files = {Fixture("tone_cbr_44100_2.mp3")}});
        w.SetLastAbook(before);
        AddStartCommandLine(arguments, m_tree + "/launch");
        QVERIFY(w.Start());
        if (untitledCurrent) {
            QCOMPARE(w.state().Player.CurAbookID, UntitledAbookID);
            QCOMPARE(w.ListPaths(), QStringList());
            QCOMPARE(w.FileIDs(UntitledAbookID).size(), 0);
        } else {
            QCOMPARE(w.state().Player.CurAbookID, before);
            QCOMPARE(w.ListPaths(), QStringList{Fixture("tone_cbr_44100_2.mp3")});
            QCOMPARE(w.FileIDs(UntitledAbookID).size(), 1);
        }
        QCOMPARE(PlaybackState, psStopped);
    }

    void startAppendsBehindExistingRows() {
        QStringList five;
        for (int i = 0; i < 5; ++i) {
            five << Fixture("tone_cbr_44100_2.mp3");
        }
        const auto book = w.AddBook({.name = "Five", .files = five});
        w.SetLastAbook(book);
        AddStartCommandLine({"../Title/a.mp3", "/Q", "../Other"}, m_tree + "/launch");
        QVERIFY(w.Start());
        const QStringList added{m_tree + "/Title/a.mp3", m_tree + "/Other/Sub/c.mp3",
                                m_tree + "/Other/Sub/d.ogg"};
        QCOMPARE(
            w.DbRows(
                "SELECT FilePath || '|' || FileOrdIdx FROM Files WHERE FileAbookID = ? AND FileOrdIdx >= 5 "
                "ORDER BY FileOrdIdx",
                {book}),
            (QStringList{added[0] + "|5", added[1] + "|6", added[2] + "|7"}));
        QCOMPARE(w.ListPaths(), five + added);
        QCOMPARE(w.FileOrderProblem(), QString());
        QCOMPARE(w.state().Player.CurAbookID, book);
        QCOMPARE(PlaybackState, psStopped);
    }

    void startReadsListFile() {
        const QString list = m_tree + "/launch/list.txt";
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Lines relative to the launch's folder, a folder, a missing file.
            file.write("../Other\r\nmissing.mp3\r\n" + QFile::encodeName(m_tree) + "/Title/b.wav\r\n");
        }
        AddStartCommandLine({"@list.txt"}, m_tree + "/launch");
        QVERIFY(w.Start());
        QCOMPARE(w.ListPaths(), OtherFiles() + QStringList{m_tree + "/Title/b.wav"});
        QVERIFY(!QFile::exists(list));
        QTRY_COMPARE(PlaybackState, psPlaying);
    }

    // An import at the start whose book the library holds: switched to without reading the playlist.
    void startImportOfExistingBook_data() {
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("playAfterImport");
        QTest::newRow("another book current, plays") << false << true;
        QTest::newRow("another book current, stays stopped") << false << false;
        QTest::newRow("already current, plays") << true << true;
    }
    void startImportOfExistingBook() {
        QFETCH(bool, current);
        QFETCH(bool, playAfterImport);
        const auto book = w.AddBook({.name = "Tolvenbury", .files = {Fixture("tone_cbr_44100_2.mp3")}});
        const auto other = w.AddBook({.name = "Other", .files = {Fixture("tone_wav_44100_2.wav")}});
        w.SetLastAbook(current ? book : other);
        w.SetPreference("StartPlaybackAfterImporting", playAfterImport ? 1 : 0);
        WritePlaylist(m_tree + "/launch/t.abook", "Tolvenbury", TitleFiles());
        // Files before the import are dropped.
        AddStartCommandLine({"../Title", "-I=t.abook", "../Other"}, m_tree + "/launch");
        QVERIFY(w.Start());
        QCOMPARE(w.state().Player.CurAbookID, book);
        QCOMPARE(w.ListPaths(), QStringList{Fixture("tone_cbr_44100_2.mp3")});
        QCOMPARE(BookIDsNamed("Tolvenbury"), QStringList{QString::number(book)});
        QCOMPARE(BookIDsNamed("Title"), QStringList());
        QCOMPARE(w.DbValue("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'last_abook'"),
                 QString::number(book));
        if (playAfterImport) {
            QTRY_COMPARE(PlaybackState, psPlaying);
        } else {
            QCOMPARE(PlaybackState, psStopped);
        }
    }

    // A playlist to import that is no regular file of a sane size cannot be read: the start neither
    // waits for it nor reads without end, skips it quietly and goes on with the next argument.
    void startImportThatCannotBeRead_data() {
        QTest::addColumn<QString>("playlist"); // a made thing's kind, or a path
        QTest::newRow("FIFO without a writer") << "fifo";
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("file over the limit") << "sparse";
        QTest::newRow("folder") << "folder";
    }
    void startImportThatCannotBeRead() {
        QFETCH(QString, playlist);
        std::unique_ptr<test::FifoWatchdog> fifo;
        QString path = playlist;
        if (playlist == "fifo") {
            path = m_tree + "/launch/fifo.abook";
            QVERIFY(test::MakeFifo(path));
            fifo = std::make_unique<test::FifoWatchdog>(QStringList{path});
        } else if (playlist == "sparse") {
            // A valid playlist of another book, padded with blanks to one byte over the limit.
            path = m_tree + "/launch/big.abook";
            WritePlaylist(path, "Big", OtherFiles());
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            const QByteArray blanks(MaxSmallFileSize + 1 - file.size(), ' ');
            QCOMPARE(file.write(blanks), blanks.size());
        } else if (playlist == "folder") {
            path = m_tree + "/launch/folder.abook";
            QVERIFY(QDir().mkpath(path));
        }
        w.SetPreference("AutoCreateLibRecordWhenCallingPlay", 1);
        AddStartCommandLine({"-I=" + path, "../Title"}, m_tree + "/launch");
        QVERIFY(w.Start());
        QCOMPARE(CurrentBookName(), QStringLiteral("Title"));
        QCOMPARE(w.ListPaths(), TitleFiles());
        QCOMPARE(BookIDsNamed("Big"), QStringList());
        if (fifo) {
            QVERIFY2(fifo->Stop(), "the playlist was waited for");
        }
        QVERIFY(QFileInfo::exists(path));
    }

    // A file whose name is not UTF-8, named on the command line or in a list file, at the start or by a
    // later launch, reaches the book under its own name and plays.
    void namesThatAreNotUtf8_data() {
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("listFile");
        QTest::newRow("start, argument") << false << false;
        QTest::newRow("start, list file") << false << true;
        QTest::newRow("later launch, argument") << true << false;
        QTest::newRow("later launch, list file") << true << true;
    }
    void namesThatAreNotUtf8() {
        QFETCH(bool, later);
        QFETCH(bool, listFile);
        const QByteArray folder = QFile::encodeName(m_tree) + "/Latin";
        QVERIFY(QDir().mkpath(m_tree + "/Latin"));
        const QString plain = CopyFixture("tone_long_44100_1.mp3", m_tree, "Latin/plain.mp3");
        const QByteArray name = folder + "/caf\xe9.mp3";
        QVERIFY(::rename(QFile::encodeName(plain).constData(), name.constData()) == 0);
        // Qt's own clean-up of the test's folder passes over such a name.
        const auto removeName = qScopeGuard([&name] { ::unlink(name.constData()); });
        const QString file = DecodeFileName(name);
        QVERIFY(IsExistingFile(file));
        // The argument's bytes: the name relative to the launch's folder, or the list file's.
        QByteArray argument = "../Latin/caf\xe9.mp3";
        if (listFile) {
            QFile list(m_tree + "/launch/list.txt");
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(argument + "\n");
            argument = "@list.txt";
        }
        w.SetPreference("AutoCreateLibRecordWhenCallingPlay", 1);
        w.SetLastAbook(w.AddBook({.name = "Before", .files = {Fixture("tone_wav_44100_2.wav")}}));
        LocalSocketInstance oiMain;
        if (!later) {
            const char* argv[] = {"velmora", argument.constData()};
            AddStartCommandLine(ArgumentsFromArgv(2, argv), m_tree + "/launch");
            QVERIFY(w.Start());
        } else {
            QCOMPARE(oiMain.Start({}, QDir::currentPath()), OneInstance::Role::First);
            ConnectSecondLaunches(oiMain, w.program());
            QVERIFY(w.Start());
            // Through a shell: a process's arguments from here would be UTF-8.
            auto launch = std::make_unique<QProcess>();
            launch->setProgram("/bin/sh");
            launch->setArguments({"-c", "exec \"$0\" \"$(printf '%b' \"$1\")\"", VELMORA_EXECUTABLE,
                                  QString::fromLatin1(argument).replace(QChar(0xE9), "\\0351")});
            launch->setWorkingDirectory(m_tree + "/launch");
            launch->setProcessChannelMode(QProcess::MergedChannels);
            launch->start();
            Finish(*launch);
        }
        QTRY_COMPARE(CurrentBookName(), QStringLiteral("Latin"));
        QCOMPARE(w.ListPaths(), QStringList{file});
        QTRY_COMPARE(PlaybackState, psPlaying);
        QCOMPARE(w.state().Player.CurFilePath, file);
        QVERIFY(!QFile::exists(m_tree + "/launch/list.txt"));
    }

    // --- The first run. ---

    void firstRun_data() {
        QTest::addColumn<QString>("sample"); // "installed", "in library", "missing"
        QTest::newRow("sample found") << "installed";
        QTest::newRow("sample already in the library") << "in library";
        QTest::newRow("sample missing") << "missing";
    }
    void firstRun() {
        QFETCH(QString, sample);
        const QString exeFolder = w.HomeDir("program");
        const QString sampleFolder = exeFolder + "/" + SampleFolderName;
        if (sample != "missing") {
            const QString audio = CopyFixture("tone_ogg_44100_2.ogg", sampleFolder, SampleAudioFileName);
            WritePlaylist(sampleFolder + "/" + SamplePlaylistFileName, SampleFolderName, {audio});
        }
        if (sample == "in library") {
            w.AddBook({.name = SampleFolderName, .files = {Fixture("tone_cbr_44100_2.mp3")}});
        }
        w.SetPreference("FirstRun", 1);
        AddStartCommandLine({"../Title"}, m_tree + "/launch", exeFolder);
        QVERIFY(w.Start());

        QVERIFY(!FirstRun);
        QCOMPARE(IniFile(GetIniPath()).readInteger(QString::fromLatin1(PreferencesSection), u"FirstRun", 1),
                 0);
        // The command line runs unless the sample was imported.
        QCOMPARE(BookIDsNamed("Title").size(), sample == "installed" ? 0 : 1);
        if (sample != "installed") {
            QCOMPARE(CurrentBookName(), QStringLiteral("Title"));
            QCOMPARE(BookIDsNamed(SampleFolderName).size(), sample == "in library" ? 1 : 0);
            return;
        }
        QCOMPARE(BookIDsNamed(SampleFolderName).size(), 1);
        QCOMPARE(CurrentBookName(), QString::fromLatin1(SampleFolderName));
        QCOMPARE(w.ListPaths(), QStringList{sampleFolder + "/" + SampleAudioFileName});
    }

    // --- Later launches handing over to the window running here. ---

    // Files from a later launch while a book plays: the stream fades out and their book plays. Relative
    // paths resolve in the launch's own folder, not in ours.
    void launchWithFilesWhilePlaying_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        QTest::newRow("relative path from another folder") << QStringList{"../Other"} << "%T/launch";
        QTest::newRow("absolute path") << QStringList{"%T/Other"} << "%T";
    }
    void launchWithFilesWhilePlaying() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        arguments.replaceInStrings("%T", m_tree);
        folder.replace("%T", m_tree);
        LocalSocketInstance oiMain;
        QCOMPARE(oiMain.Start({}, QDir::currentPath()), OneInstance::Role::First);
        ConnectSecondLaunches(oiMain, w.program());
        const auto first = w.AddBook({.name = "First", .files = {Fixture("tone_long_44100_1.mp3")}});
        w.SetLastAbook(first);
        QVERIFY(w.Start());
        QVERIFY(QDir::currentPath() != folder);
        QVERIFY(w.PlayAndWait());

        const auto launch = Launch(arguments, folder);
        Finish(*launch);
        QTRY_COMPARE(CurrentBookName(), QStringLiteral("Sub"));
        QCOMPARE(w.ListPaths(), OtherFiles());
        QTRY_COMPARE(PlaybackState, psPlaying);
        QCOMPARE(w.state().Player.CurFilePath, OtherFiles().first());
        // The book left behind keeps where it was.
        QVERIFY(w.BookField(first, "AbookPos").toLongLong() > 0);
        QVERIFY(w.BookField(first, "AbookTimePlayed").toLongLong() > 0);
    }

    void launchWithoutArgumentsRestoresFromTray() {
        TrayAvailability() = &TrayShown;
        LocalSocketInstance oiMain;
        QCOMPARE(oiMain.Start({}, QDir::currentPath()), OneInstance::Role::First);
        ConnectSecondLaunches(oiMain, w.program());
        QVERIFY(w.Start());
        TfmMain& fm = w.fm();
        fm.chrome().MinimizeToTray();
        QTRY_VERIFY(!fm.isVisible());
        QVERIFY(fm.chrome().tiMain()->isVisible());

        const auto launch = Launch({}, m_tree + "/launch");
        Finish(*launch);
        QTRY_VERIFY(fm.isVisible());
        QVERIFY(!fm.isMinimized());
        QVERIFY(!fm.chrome().tiMain()->isVisible());
        QCOMPARE(PlaybackState, psStopped);
    }

    // A hand-over is carried out while a modal dialog of the program is open, from the dialog's loop.
    void launchWhileModalDialogOpen() {
        LocalSocketInstance oiMain;
        QCOMPARE(oiMain.Start({}, QDir::currentPath()), OneInstance::Role::First);
        ConnectSecondLaunches(oiMain, w.program());
        QVERIFY(w.Start());
        QDialog dialog(&w.fm());
        std::unique_ptr<QProcess> launch;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (CurrentBookName() == QStringLiteral("Title")) {
                dialog.accept();
            }
        });
        QTimer::singleShot(0, &dialog, [&] {
            launch = Launch({"../Title"}, m_tree + "/launch");
            poll.start(20);
        });
        QTimer::singleShot(30000, &dialog, &QDialog::reject);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        Finish(*launch);
        QCOMPARE(w.ListPaths(), TitleFiles());
    }

    // A later launch with a playlist whose book the library holds: Yes replaces it, No adds another one,
    // Cancel drops the hand-over; while playing the stream fades out first.
    void launchImportOfExistingBook_data() {
        QTest::addColumn<MsgResult>("answer");
        QTest::addColumn<int>("booksNamed");
        QTest::newRow("Cancel: nothing changes") << MsgResult::Cancel << 1;
        QTest::newRow("Yes: replaced") << MsgResult::Yes << 1;
        QTest::newRow("No: another one") << MsgResult::No << 2;
    }
    void launchImportOfExistingBook() {
        QFETCH(MsgResult, answer);
        QFETCH(int, booksNamed);
        LocalSocketInstance oiMain;
        QCOMPARE(oiMain.Start({}, QDir::currentPath()), OneInstance::Role::First);
        ConnectSecondLaunches(oiMain, w.program());
        const auto book = w.AddBook({.name = "Tolvenbury", .files = {Fixture("tone_long_44100_1.mp3")}});
        w.SetLastAbook(book);
        WritePlaylist(m_tree + "/launch/t.abook", "Tolvenbury", TitleFiles());
        QVERIFY(w.Start());
        QVERIFY(w.PlayAndWait());
        w.answerer().AnswerMessage(answer);

        const auto launch = Launch({"-i=t.abook", "../Other"}, m_tree + "/launch");
        Finish(*launch);
        QTRY_COMPARE(w.Asked().size(), 1);
        QCOMPARE(w.Asked().first().text, AbookExistsQuestion("Tolvenbury"));
        QCOMPARE(w.Asked().first().caption, QStringLiteral("Confirmation"));
        QCOMPARE(w.Asked().first().buttons, MsgButtons::YesNoCancel);
        if (answer == MsgResult::Cancel) {
            QCOMPARE(PlaybackState, psPlaying);
            QCOMPARE(w.state().Player.CurAbookID, book);
            QCOMPARE(BookIDsNamed("Tolvenbury").size(), 1);
            QCOMPARE(BookIDsNamed("Sub").size(), 0);
            return;
        }
        QTRY_COMPARE(w.ListPaths(), TitleFiles());
        QCOMPARE(BookIDsNamed("Tolvenbury").size(), booksNamed);
        QCOMPARE(CurrentBookName(), QStringLiteral("Tolvenbury"));
        QCOMPARE(BookIDsNamed("Sub").size(), 0); // the files after the import are not looked at
        if (answer == MsgResult::Yes) {
            QCOMPARE(w.state().Player.CurAbookID, book);
        } else {
            QVERIFY(w.state().Player.CurAbookID != book);
            QCOMPARE(w.FileIDs(book).size(), 1);
        }
    }

    // A later launch hands over a playlist from a pipe (a shell's "<(...)") while a book plays: the
    // running window never opens the launch's descriptor but the launch's private copy, imports it once
    // the stream has faded out, and removes the copy then.
    void launchImportFromPipeWhilePlaying() {
        LocalSocketInstance oiMain;
        QCOMPARE(oiMain.Start({}, QDir::currentPath()), OneInstance::Role::First);
        ConnectSecondLaunches(oiMain, w.program());
        const auto first = w.AddBook({.name = "First", .files = {Fixture("tone_long_44100_1.mp3")}});
        w.SetLastAbook(first);
        WritePlaylist(m_tree + "/launch/t.abook", "Tolvenbury", TitleFiles());
        QVERIFY(w.Start());
        QVERIFY(w.PlayAndWait());

        auto launch = std::make_unique<QProcess>();
        launch->setProgram("/bin/bash");
        launch->setArguments({"-c", "exec \"$0\" -i=<(cat t.abook)", VELMORA_EXECUTABLE});
        launch->setWorkingDirectory(m_tree + "/launch");
        launch->setProcessChannelMode(QProcess::MergedChannels);
        launch->start();
        Finish(*launch);
        QTRY_COMPARE(CurrentBookName(), QStringLiteral("Tolvenbury"));
        QCOMPARE(w.ListPaths(), TitleFiles());
        QCOMPARE(BookIDsNamed("Tolvenbury").size(), 1);
        QCOMPARE(Copies(), QStringList());
        QVERIFY(QFileInfo::exists(m_tree + "/launch/t.abook"));
    }

    // Twenty launches at once, each appending one file: every launch ends with 0, nothing hangs, and
    // the list holds what was handed over, in order.
    void twentyLaunchesAtOnce() {
        LocalSocketInstance oiMain;
        QCOMPARE(oiMain.Start({}, QDir::currentPath()), OneInstance::Role::First);
        ConnectSecondLaunches(oiMain, w.program());
        QVERIFY(w.Start());
        std::vector<std::unique_ptr<QProcess>> launches;
        for (int i = 0; i < 20; ++i) {
            launches.push_back(
                Launch({"-q", i % 2 == 0 ? "../Title/a.mp3" : "../Other/Sub/d.ogg"}, m_tree + "/launch"));
        }
        for (const auto& launch : launches) {
            Finish(*launch);
        }
        QTest::qWait(200); // hand-overs taken just before their launch ended are carried out from the loop
        const QStringList paths = w.ListPaths();
        QVERIFY(!paths.isEmpty());
        QVERIFY(paths.size() <= 20);
        for (const QString& path : paths) {
            QVERIFY(path == m_tree + "/Title/a.mp3" || path == m_tree + "/Other/Sub/d.ogg");
        }
        QCOMPARE(w.FileOrderProblem(), QString());
        // Still ours to use: a further launch plays its files.
        const auto last = Launch({"../Title"}, m_tree + "/launch");
        Finish(*last);
        QTRY_COMPARE(CurrentBookName(), QStringLiteral("Title"));
        QTRY_COMPARE(PlaybackState, psPlaying);
    }
};

QTEST_MAIN(TestCommandLineWindow)
#include "tst_commandlinewindow.moc"
