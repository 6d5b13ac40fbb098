/*
 * Exercises the command line's path from a launch to the running program: PrepareCommandLine reads
 * list files and makes playlist copies in the launching process, ReadCommandLine turns the
 * handed-over arguments and list bytes into an action and a file list, and FinishHandOver then
 * deletes list files or copies depending on whether the hand-over was taken. Each test gets a
 * fresh TestHome holding the fixed tree below and a private runtime folder set as XDG_RUNTIME_DIR.
 * The tests that prepare keep the same order: prepare, read with the prepared lists' bytes,
 * finish. Further tests cover book naming, row numbering, the sample search and the first-run step
 * with stubbed steps.
 */
#include "app/commandline.h"
#include "app/firstrun.h"
#include "common/error.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "common/smallfile.h"
#include "fifowatchdog.h"
#include "platform/singleinstance.h"
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using Action = CommandLineResult::Action;

// Registers the action enum with Qt's meta-type system so it can be a QTest data column and be
// fetched and compared.
Q_DECLARE_METATYPE(CommandLineResult::Action)

namespace {

// The tree every test reads from (relative to the test's root):
//   Title/a.mp3  Title/b.OGG  Title/notes.txt  Title/Sub/c.wav
//   Only/Sub/d.mp3  Only/Sub/e.m4b
//   launch/one.mp3  launch/x.txt  launch/.hidden.m4a  elsewhere/two.aac
const QStringList TreeFiles = {"Title/a.mp3",        "Title/b.OGG",      "Title/notes.txt", "Title/Sub/c.wav",
                               "Only/Sub/d.mp3",     "Only/Sub/e.m4b",   "launch/one.mp3",  "launch/x.txt",
                               "launch/.hidden.m4a", "elsewhere/two.aac"};

// Creates the parent folders first, so any tree path is made in one call; opening WriteOnly
// truncates, so a second call leaves only the last content.
void Touch(const QString& path, const QByteArray& content = QByteArray()) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// "%R" stands for the test's root folder in table rows.
QStringList Expand(const QStringList& items, const QString& root) {
    QStringList out;
    for (const QString& item : items) {
        // QString::replace works in place, so the replacement is made in a copy; with root
        // "/h/tree", "%R/Only" becomes "/h/tree/Only".
        out << QString(item).replace(QStringLiteral("%R"), root);
    }
    return out;
}

} // namespace

// Every test slot runs between init and cleanup, so each data row starts from the same freshly
// built tree.
class TestCommandLine : public QObject {
    Q_OBJECT

private:
    // Made anew in init for every row, so files one test creates or deletes never reach the next.
    std::unique_ptr<TestHome> m_home;
    // The home's "/tree" folder; every expected file in the tables is given relative to it.
    QString m_root;
    QString m_launch; // the launching process's own folder: not the test process's current folder

    // QByteArrayView does not own its bytes, so the views are valid only while prepared lives;
    // they follow prepared.lists order, the first list matching ListArgument(0) as the tests
    // expect.
    static QList<QByteArrayView> Views(const PreparedCommandLine& prepared) {
        QList<QByteArrayView> views;
        for (const PreparedCommandLine::List& list : prepared.lists) {
            views.append(list.bytes);
        }
        return views;
    }

    // A command line as its launch reads it and the program carries it out once the lines have
    // arrived: its list files are deleted then.
    static CommandLineResult ReadAsLaunched(const QStringList& arguments, const QString& folder,
                                            const CommandLineImport& import = {}) {
        const PreparedCommandLine prepared = PrepareCommandLine(arguments, folder);
        // Deleting the list files before the read shows that ReadCommandLine works from the bytes
        // already held in prepared, never from the files.
        FinishHandOver(prepared, true);
        return ReadCommandLine(prepared.arguments, folder, import, Views(prepared));
    }

    // Builds the stderr line expected in prepared.skipped: Skipped("list file", "b.lst",
    // "Permission denied") gives velmora: list file "b.lst" skipped: Permission denied.
    static QString Skipped(const char* what, const QString& given, const QString& reason) {
        return QStringLiteral("velmora: %1 \"%2\" skipped: %3").arg(QLatin1String(what), given, reason);
    }

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        m_root = m_home->root() + "/tree";
        m_launch = m_root + "/launch";
        for (const QString& file : TreeFiles) {
            Touch(m_root + "/" + file);
        }
        // Relative arguments must resolve against the folder passed in, not the process's current
        // folder; were the two equal, that difference would go untested.
        QVERIFY(QDir::currentPath() != m_launch);
        // Copies of playlists are made beside the channel: in a runtime folder of the test's own.
        const QString runtime = m_home->root() + "/runtime";
        QVERIFY(QDir().mkpath(runtime));
        // Owner-only permissions here; the folder holding a playlist copy is later checked to have
        // mode 0700.
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    void cleanup() { m_home.reset(); }

    void argumentTable_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("files");   // relative to the root
        QTest::addColumn<QStringList>("imports"); // full paths the import was offered, "%R" = root
        const QStringList none;

        // No arguments at all gives NoArguments, but a single empty argument counts as one and,
        // yielding no file, gives CreateNew.
        QTest::newRow("no arguments") << none << Action::NoArguments << none << none;
        QTest::newRow("one empty argument") << QStringList{""} << Action::CreateNew << none << none;
        QTest::newRow("import, lower-case i") << QStringList{"-i=book.abook"} << Action::Imported << none
                                              << QStringList{"%R/launch/book.abook"};
        // Import paths resolve against the launching folder: launch/../b/book.abook becomes
        // <root>/b/book.abook; a dash or slash and either case of the letter are accepted.
        QTest::newRow("import, slash") << QStringList{"/I=../b/book.abook"} << Action::Imported << none
                                       << QStringList{"%R/b/book.abook"};
        QTest::newRow("import, absolute")
            << QStringList{"-I=/x/y.abook"} << Action::Imported << none << QStringList{"/x/y.abook"};
        // An import switch without a path offers nothing to the import callback, so the result is
        // CreateNew.
        QTest::newRow("dash I equals, no path") << QStringList{"-I="} << Action::CreateNew << none << none;
        QTest::newRow("dash I alone") << QStringList{"-I"} << Action::CreateNew << none << none;
        // A lone append switch with no files gives Nothing, unlike the empty argument's CreateNew.
        QTest::newRow("slash lower q alone") << QStringList{"/q"} << Action::Nothing << none << none;
        // -Qx is not read as the append switch, so the file simply plays.
        QTest::newRow("dash Q and one more letter ignored")
            << QStringList{"-Qx", "one.mp3"} << Action::PlayFiles << QStringList{"launch/one.mp3"} << none;
        QTest::newRow("unknown dash switch ignored")
            << QStringList{"-verbose", "one.mp3"} << Action::PlayFiles << QStringList{"launch/one.mp3"}
            << none;
        // The append switch's position does not matter: after the files or before them, the whole
        // command line becomes AppendFiles.
        QTest::newRow("append switch after the files applies to all")
            << QStringList{"one.mp3", "../elsewhere/two.aac", "-Q"} << Action::AppendFiles
            << QStringList{"launch/one.mp3", "elsewhere/two.aac"} << none;
        // A folder expands to its supported files, its own before its subfolder's; notes.txt is
        // left out and the upper-case OGG extension is accepted.
        QTest::newRow("append switch before the files")
            << QStringList{"-q", "../Title"} << Action::AppendFiles
            << QStringList{"Title/a.mp3", "Title/b.OGG", "Title/Sub/c.wav"} << none;
        // With no usable file the result is CreateNew, but with the append switch it is Nothing.
        QTest::newRow("missing file") << QStringList{"missing.mp3"} << Action::CreateNew << none << none;
        QTest::newRow("unsupported file") << QStringList{"x.txt"} << Action::CreateNew << none << none;
        QTest::newRow("missing file with append")
            << QStringList{"missing.mp3", "-q"} << Action::Nothing << none << none;
        // Hidden files are not filtered out: .hidden.m4a plays.
        QTest::newRow("hidden supported file")
            << QStringList{".hidden.m4a"} << Action::PlayFiles << QStringList{"launch/.hidden.m4a"} << none;
        QTest::newRow("folder in search order")
            << QStringList{"../Title"} << Action::PlayFiles
            << QStringList{"Title/a.mp3", "Title/b.OGG", "Title/Sub/c.wav"} << none;
        // The leading slash of an absolute path is not taken for a slash switch.
        QTest::newRow("absolute paths are not switches")
            << QStringList{"%R/elsewhere/two.aac", "%R/Only"} << Action::PlayFiles
            << QStringList{"elsewhere/two.aac", "Only/Sub/d.mp3", "Only/Sub/e.m4b"} << none;
        // Files are neither deduplicated nor sorted: ./one.mp3 gives the same path again in third
        // place.
        QTest::newRow("duplicates kept, argument order")
            << QStringList{"one.mp3", "../elsewhere/two.aac", "./one.mp3"} << Action::PlayFiles
            << QStringList{"launch/one.mp3", "elsewhere/two.aac", "launch/one.mp3"} << none;
        // The first import that succeeds wins: files on both sides of it are dropped, and b.abook
        // is never offered.
        QTest::newRow("files before and after an import are dropped")
            << QStringList{"one.mp3", "-I=a.abook", "../Title", "-I=b.abook"} << Action::Imported << none
            << QStringList{"%R/launch/a.abook"};
        // A refused import is offered once and then ignored, so the files around it play.
        QTest::newRow("a failed import lets the next argument follow")
            << QStringList{"one.mp3", "-I=bad.abook", "../elsewhere/two.aac"} << Action::PlayFiles
            << QStringList{"launch/one.mp3", "elsewhere/two.aac"} << QStringList{"%R/launch/bad.abook"};
        // bad.abook is refused and good.abook taken, so both are offered in order and one.mp3 is
        // dropped.
        QTest::newRow("a failed import, then one that takes")
            << QStringList{"-I=bad.abook", "-I=good.abook", "one.mp3"} << Action::Imported << none
            << QStringList{"%R/launch/bad.abook", "%R/launch/good.abook"};
    }

    // Reads the arguments directly, with no preparation and no list bytes, so no @ argument is
    // involved.
    void argumentTable() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QStringList, files);
        QFETCH(QStringList, imports);

        QStringList offered;
        // The callback records every offered path and reports failure only for names ending in
        // bad.abook, which drives the failed-import rows.
        const CommandLineResult result =
            ReadCommandLine(Expand(arguments, m_root), m_launch, [&](const QString& fileName) {
                offered << fileName;
                return !fileName.endsWith(QStringLiteral("bad.abook"));
            });
        QCOMPARE(result.action, action);
        QStringList expectedFiles;
        for (const QString& file : files) {
            // Expected paths are the table entries joined to the root, compared with their order
            // and duplicates intact.
            expectedFiles << m_root + "/" + file;
        }
        QCOMPARE(result.files, expectedFiles);
        QCOMPARE(offered, Expand(imports, m_root));
    }

    void listFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Action>("action");

        // Trace: one.mp3 resolves in launch, ../Only expands to d.mp3 and e.m4b, missing.mp3 and
        // x.txt drop out; each CR before an LF is stripped, or no line would match a file.
        QTest::newRow("file, folder, missing and unsupported lines, CR LF")
            << QByteArray("one.mp3\r\n../Only\r\nmissing.mp3\r\nx.txt\r\n")
            << QStringList{"launch/one.mp3", "Only/Sub/d.mp3", "Only/Sub/e.m4b"} << Action::PlayFiles;
        QTest::newRow("absolute line, no final line break")
            << QByteArray("%R/elsewhere/two.aac") << QStringList{"elsewhere/two.aac"} << Action::PlayFiles;
        // Leading and trailing spaces stay part of the name, so neither line names an existing
        // file.
        QTest::newRow("lines are not trimmed")
            << QByteArray(" one.mp3\none.mp3 \n") << QStringList{} << Action::CreateNew;
        // A list with no usable line, blank lines included, still gives CreateNew, and the taken
        // hand-over deletes it like any other.
        QTest::newRow("nothing usable, deleted all the same")
            << QByteArray("missing.mp3\nx.txt\n\n") << QStringList{} << Action::CreateNew;
        QTest::newRow("empty list file") << QByteArray() << QStringList{} << Action::CreateNew;
    }

    void listFiles() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, files);
        QFETCH(Action, action);

        // A relative list path, like its lines, resolves against the launching folder.
        const QString listPath = m_launch + "/files.lst";
        // QFETCH gives a local copy, so replacing %R in content leaves the table untouched.
        Touch(listPath, content.replace("%R", m_root.toUtf8()));
        const PreparedCommandLine prepared = PrepareCommandLine({"@files.lst"}, m_launch);
        // The @ argument is replaced by a placeholder for the first list, while the list's bytes
        // travel in prepared.lists.
        QCOMPARE(prepared.arguments, QStringList{ListArgument(0)});
        QCOMPARE(prepared.lists.size(), 1);
        QCOMPARE(prepared.lists[0].file, listPath);
        QVERIFY2(QFileInfo::exists(listPath), "deleted only once its lines have arrived");
        const CommandLineResult result = ReadCommandLine(prepared.arguments, m_launch, {}, Views(prepared));
        QCOMPARE(result.action, action);
        QStringList expected;
        for (const QString& file : files) {
            expected << m_root + "/" + file;
        }
        QCOMPARE(result.files, expected);
        // true marks the hand-over as taken, the case in which carried list files are deleted.
        FinishHandOver(prepared, true);
        QVERIFY2(!QFileInfo::exists(listPath), "the list file is deleted once its lines have arrived");
    }

    // An "@" argument that reaches the program unread (a hand-over not made by a launch of ours) names
    // nothing it may open: it would be the program's own, not the launch's.
    void listFileLeftInIsNotOpened() {
        Touch(m_launch + "/files.lst", "one.mp3\n");
        // No views are passed, so neither the file nor standard input is read: both @ arguments
        // yield nothing and CreateNew results.
        const CommandLineResult result = ReadCommandLine({"@files.lst", "@/dev/stdin"}, m_launch, {});
        QCOMPARE(result.action, Action::CreateNew);
        QCOMPARE(result.files, QStringList());
        QVERIFY(QFileInfo::exists(m_launch + "/files.lst"));
    }

    void unreadableListFileKept() {
        // A link to nothing cannot be read; removing it would lose what the user pointed at.
        const QString link = m_launch + "/dangling.lst";
        // The link's target under the root is never created, so the link dangles.
        QVERIFY(QFile::link(m_root + "/nowhere.lst", link));
        QStringList paths{"@dangling.lst", "one.mp3"};
        if (geteuid() != 0) {
            // Only an unprivileged user is kept out by the permission bits.
            const QString locked = m_launch + "/locked.lst";
            Touch(locked, "one.mp3\n");
            // Write-only for the owner, so opening it for reading fails with Permission denied.
            QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
            paths.prepend("@locked.lst");
        }
        const PreparedCommandLine prepared = PrepareCommandLine(paths, m_launch);
        // Messages come in argument order, and locked.lst, prepended to paths, comes first.
        QStringList said{Skipped("list file", "dangling.lst", "No such file or directory")};
        if (geteuid() != 0) {
            said.prepend(Skipped("list file", "locked.lst", "Permission denied"));
        }
        QCOMPARE(prepared.skipped, said);
        // After both lists are skipped, the plain one.mp3 argument still plays.
        const CommandLineResult result = ReadAsLaunched(paths, m_launch);
        QCOMPARE(result.action, Action::PlayFiles);
        QCOMPARE(result.files, QStringList{m_launch + "/one.mp3"});
        // The dangling link itself is kept, not merely its absent target.
        QVERIFY(QFileInfo(link).isSymLink());
        if (geteuid() != 0) {
            QVERIFY(QFileInfo::exists(m_launch + "/locked.lst"));
        }
    }

    // Anything but a regular file of a sane size, a pipe or a FIFO cannot be read: it is skipped without
    // waiting for it, with a line saying why, and left where it is; the next argument follows.
    void listFileThatCannotBeRead_data() {
        QTest::addColumn<QString>("list"); // a made thing's kind, or a path; "%R" = root
        QTest::addColumn<QString>("reason");
        QTest::newRow("endless device") << "/dev/zero"
                                        << "not a regular file";
        QTest::newRow("file over the limit") << "sparse"
                                             << "larger than 64 MB";
        QTest::newRow("folder") << "%R/Title"
                                << "Is a directory";
        QTest::newRow("missing") << "%R/launch/missing.lst"
                                 << "No such file or directory";
    }
    void listFileThatCannotBeRead() {
        QFETCH(QString, list);
        QFETCH(QString, reason);
        QString path = QString(list).replace("%R", m_root);
        if (list == "sparse") {
            // Lines of files that exist, then nothing but a hole up to one byte over the limit.
            path = m_launch + "/big.lst";
            Touch(path, "one.mp3\n");
            // truncate extends the file with a hole, so it is one byte past MaxSmallFileSize
            // without writing that much data; the expected message gives the limit as 64 MB.
            QVERIFY(::truncate(QFile::encodeName(path).constData(), MaxSmallFileSize + 1) == 0);
        }
        // Recorded first, so the last check proves that skipping neither creates nor removes the
        // path.
        const bool existed = QFileInfo::exists(path);
        const QStringList arguments{"@" + path, "one.mp3"};
        const PreparedCommandLine prepared = PrepareCommandLine(arguments, m_launch);
        QCOMPARE(prepared.skipped, QStringList{Skipped("list file", path, reason)});
        // The skipped @ argument vanishes without a placeholder, leaving only one.mp3, and no list
        // is carried.
        QCOMPARE(prepared.arguments, QStringList{"one.mp3"});
        QCOMPARE(prepared.lists.size(), 0);
        const CommandLineResult result = ReadAsLaunched(arguments, m_launch);
        QCOMPARE(result.action, Action::PlayFiles);
        QCOMPARE(result.files, QStringList{m_launch + "/one.mp3"});
        QCOMPARE(QFileInfo::exists(path), existed);
    }

    // A pipe or a FIFO given as a list file is read by its launch to its end (a FIFO nobody writes to
    // is an empty list) and never deleted.
    void listFileThatIsAPipe_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO without a writer") << "fifo";
        QTest::newRow("pipe on a descriptor") << "pipe";
    }
    void listFileThatIsAPipe() {
        QFETCH(QString, kind);
        std::unique_ptr<test::FifoWatchdog> fifo;
        int pipeEnds[2] = {-1, -1};
        // Closes the pipe's read end on every exit from the test; the write end is closed as soon
        // as the bytes are in.
        const auto closePipe = qScopeGuard([&pipeEnds] { ::close(pipeEnds[0]); });
        QString path = m_launch + "/fifo.lst";
        if (kind == "fifo") {
            QVERIFY(test::MakeFifo(path));
            fifo = std::make_unique<test::FifoWatchdog>(QStringList{path});
        } else {
            QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
            // 16 bytes: one.mp3 and ../Only, each with a newline; closing the write end then lets
            // the reader see the end of the data.
            QCOMPARE(::write(pipeEnds[1], "one.mp3\n../Only\n", 16), 16);
            ::close(pipeEnds[1]);
            // The pipe is named through /dev/fd, as a descriptor of the launching process.
            path = QStringLiteral("/dev/fd/%1").arg(pipeEnds[0]);
        }
        const PreparedCommandLine prepared =
            PrepareCommandLine({"@" + path, "../elsewhere/two.aac"}, m_launch);
        if (fifo) {
            QVERIFY2(fifo->Stop(), "the list file was waited for");
        }
        QCOMPARE(prepared.skipped, QStringList());
        QCOMPARE(prepared.lists.size(), 1);
        // An empty file name marks a list that has no file to delete after the hand-over.
        QCOMPARE(prepared.lists[0].file, QString());
        const CommandLineResult result = ReadCommandLine(prepared.arguments, m_launch, {}, Views(prepared));
        QStringList expected{m_root + "/elsewhere/two.aac"};
        // Only the pipe had lines: one.mp3 and Only's two files, all ahead of two.aac because the
        // @ argument came first; the unwritten FIFO adds nothing.
        if (kind == "pipe") {
            expected.prepend(m_root + "/Only/Sub/e.m4b");
            expected.prepend(m_root + "/Only/Sub/d.mp3");
            expected.prepend(m_launch + "/one.mp3");
        }
        QCOMPARE(result.files, expected);
        FinishHandOver(prepared, true);
        if (kind == "fifo") {
            // A FIFO given as a list stays in place even after a taken hand-over.
            QVERIFY(QFileInfo::exists(path));
        }
    }

    // The list files of one command line go over together, in what one list file may hold: a list that
    // would bring them over it is skipped, and kept.
    void listFilesOverTheLimitTogether() {
        for (const char* name : {"/a.lst", "/b.lst"}) {
            Touch(m_launch + name, "one.mp3\n");
            // Each list is sparse at 40 MiB, under the limit alone: a.lst is taken, but a.lst and
            // b.lst together would be 80 MiB, over 64 MB, so b.lst is skipped.
            QVERIFY(::truncate(QFile::encodeName(m_launch + name).constData(), 40 * 1024 * 1024) == 0);
        }
        const PreparedCommandLine prepared = PrepareCommandLine({"@a.lst", "@b.lst"}, m_launch);
        // Only a.lst gets a placeholder; the skipped b.lst leaves no argument.
        QCOMPARE(prepared.arguments, QStringList{ListArgument(0)});
        QCOMPARE(prepared.skipped, QStringList{Skipped("list file", "b.lst",
                                                       "over 64 MB together with the list files before it")});
        FinishHandOver(prepared, true);
        // After the taken hand-over the carried a.lst is deleted and the skipped b.lst kept.
        QVERIFY(!QFileInfo::exists(m_launch + "/a.lst"));
        QVERIFY(QFileInfo::exists(m_launch + "/b.lst"));
    }

    // A second launch reads its own list files (named in its folder or by its descriptors) and hands
    // over their bytes; the running program collects their lines as it would have collected the list's.
    // Lines that look like switches or list files are paths all the same.
    void handOverReadsListFiles() {
        // Trace: one.mp3, its CR stripped, resolves in launch; -q, @files.lst and /I=x.abook are
        // looked up as files there, do not exist and drop out; ../Only gives d.mp3 and e.m4b; the
        // blank line gives nothing.
        const QByteArray lines = "one.mp3\r\n-q\n@files.lst\n/I=x.abook\n../Only\n\n";
        Touch(m_launch + "/files.lst", lines);
        // copy.lst holds the same lines, so the direct read below can be compared without touching
        // files.lst.
        Touch(m_launch + "/copy.lst", lines);
        const QStringList arguments{"../elsewhere/two.aac", "@files.lst", "@missing.lst"};
        const PreparedCommandLine prepared = PrepareCommandLine(arguments, m_launch);
        QCOMPARE(prepared.lists.size(), 1);
        QCOMPARE(prepared.lists[0].file, m_launch + "/files.lst");
        // given keeps the name as typed, file the resolved path.
        QCOMPARE(prepared.lists[0].given, QStringLiteral("files.lst"));
        QCOMPARE(prepared.lists[0].bytes, lines);
        QVERIFY2(QFileInfo::exists(m_launch + "/files.lst"), "deleted only once the launch hands over");
        // The missing list is skipped and leaves no argument; the placeholder sits where
        // @files.lst stood.
        QCOMPARE(prepared.arguments, (QStringList{"../elsewhere/two.aac", ListArgument(0)}));

        QStringList offered;
        const auto import = [&](const QString& fileName) {
            offered << fileName;
            return true;
        };
        // Read by another process in another folder, which has no such list file.
        const CommandLineResult handedOver =
            ReadCommandLine(prepared.arguments, m_launch, import, Views(prepared));
        const CommandLineResult direct =
            ReadAsLaunched({"../elsewhere/two.aac", "@copy.lst", "@missing.lst"}, m_launch, import);
        // No import is offered, since /I=x.abook inside a list is a path, and append stays false
        // despite the -q line.
        QCOMPARE(offered, QStringList());
        QCOMPARE(handedOver.action, Action::PlayFiles);
        QCOMPARE(handedOver.append, false);
        const QStringList expected{m_root + "/elsewhere/two.aac", m_launch + "/one.mp3",
                                   m_root + "/Only/Sub/d.mp3", m_root + "/Only/Sub/e.m4b"};
        QCOMPARE(handedOver.files, expected);
        QCOMPARE(direct.files, expected);
        // ReadAsLaunched's taken hand-over deleted copy.lst once its lines were read.
        QVERIFY(!QFileInfo::exists(m_launch + "/copy.lst"));
    }

    // "@/dev/fd/N": a list on a descriptor of the launching process (as a shell's process substitution
    // into a file gives it) is read through it and never removed.
    void listFileOnDescriptor() {
        const QString path = m_launch + "/on-descriptor.lst";
        Touch(path, "one.mp3\n");
        // The list is named through /dev/fd with this open descriptor, so it is read through the
        // descriptor rather than by its path.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const QString argument = QStringLiteral("@/dev/fd/%1").arg(fd);
        const PreparedCommandLine prepared = PrepareCommandLine({argument}, m_launch);
        // Finished as taken before the descriptor closes: a descriptor list has no file to delete,
        // so the file at path survives.
        FinishHandOver(prepared, true);
        ::close(fd);
        QCOMPARE(prepared.arguments, QStringList{ListArgument(0)});
        QCOMPARE(prepared.lists.size(), 1);
        QCOMPARE(prepared.lists[0].file, QString());
        const CommandLineResult result = ReadCommandLine(prepared.arguments, m_launch, {}, Views(prepared));
        QCOMPARE(result.files, QStringList{m_launch + "/one.mp3"});
        QVERIFY(QFileInfo::exists(path));
        // MayDeleteListFile is asked about the path without its leading @.
        QVERIFY(!MayDeleteListFile(argument.mid(1)));
    }

    // A playlist to import is read by the program that imports it, by name: one that only the launch
    // can read (a pipe, a descriptor of its own) is handed on as the file's own name, or else as a
    // private copy of what the launch read. One that cannot be read is said; an ordinary name of it
    // stays for the import to refuse, a name of the launch's own goes.
    void playlistForImport_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("becomes"); // "as given", "real path", "copy", "nothing"
        QTest::addColumn<QString>("reason");  // of the line on stderr; empty for none
        QTest::newRow("ordinary file") << "file"
                                       << "as given"
                                       << "";
        QTest::newRow("descriptor of a file") << "descriptor"
                                              << "real path"
                                              << "";
        QTest::newRow("link to a descriptor of a file") << "link"
                                                        << "real path"
                                                        << "";
        QTest::newRow("descriptor of a removed file") << "removed"
                                                      << "copy"
                                                      << "";
        QTest::newRow("pipe") << "pipe"
                              << "copy"
                              << "";
        QTest::newRow("missing file") << "missing"
                                      << "as given"
                                      << "No such file or directory";
        QTest::newRow("device") << "/dev/zero"
                                << "nothing"
                                << "not a regular file";
        QTest::newRow("descriptor that is not open") << "/dev/fd/999"
                                                     << "nothing"
                                                     << "No such file or directory";
    }
    void playlistForImport() {
        QFETCH(QString, kind);
        QFETCH(QString, becomes);
        QFETCH(QString, reason);
        const QByteArray content = "<Audiobook/>\n";
        const QString file = m_launch + "/book.abook";
        Touch(file, content);
        int fd = -1;
        int pipeEnds[2] = {-1, -1};
        // fd and pipeEnds[0] are captured by reference, so whichever the chosen branch opened is
        // closed on any exit, the early return included.
        const auto closeAll = qScopeGuard([&] {
            for (const int open : {fd, pipeEnds[0]}) {
                if (open >= 0) {
                    ::close(open);
                }
            }
        });
        // kind doubles as the path for the rows that name one directly, /dev/zero and /dev/fd/999.
        QString given = kind;
        if (kind == "file") {
            given = "book.abook";
        } else if (kind == "missing") {
            given = "missing.abook";
        } else if (kind == "descriptor" || kind == "link" || kind == "removed") {
            fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            given = QStringLiteral("/dev/fd/%1").arg(fd);
            if (kind == "link") {
                // A link in the launch folder to /dev/fd/N; expecting book.abook's real path shows
                // the link is followed through the descriptor to the file.
                QVERIFY(QFile::link(given, m_launch + "/link.abook"));
                given = "link.abook";
            } else if (kind == "removed") {
                // The file is unlinked while the descriptor stays open, so only the launch can
                // still read it and a copy is expected.
                QVERIFY(QFile::remove(file));
            }
        } else if (kind == "pipe") {
            QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
            // The pipe holds the whole playlist before its write end is closed.
            QCOMPARE(::write(pipeEnds[1], content.constData(), static_cast<std::size_t>(content.size())),
                     static_cast<ssize_t>(content.size()));
            ::close(pipeEnds[1]);
            given = QStringLiteral("/dev/fd/%1").arg(pipeEnds[0]);
        }
        const PreparedCommandLine prepared = PrepareCommandLine({"/i=" + given, "one.mp3"}, m_launch);
        QCOMPARE(prepared.skipped,
                 reason.isEmpty() ? QStringList() : QStringList{Skipped("playlist", given, reason)});
        // An unreadable name of the launch's own drops the import switch altogether, leaving
        // one.mp3 alone.
        if (becomes == "nothing") {
            QCOMPARE(prepared.arguments, QStringList{"one.mp3"});
            return;
        }
        QCOMPARE(prepared.arguments.size(), 2);
        const QString argument = prepared.arguments[0];
        QVERIFY(argument.startsWith("/i="));
        // Drops the three-character /i= prefix, which keeps the switch's spelling as given.
        const QString name = argument.mid(3);
        if (becomes == "as given") {
            QCOMPARE(name, given);
        } else if (becomes == "real path") {
            QCOMPARE(name, file);
        } else {
            // A copy is listed in prepared.copies and holds exactly the bytes the launch read.
            QCOMPARE(prepared.copies, QStringList{name});
            QVERIFY(IsHandOverCopy(name));
            QFile copy(name);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), content);
            // Masking off the user bits Qt reports for the current user leaves owner read and
            // write and nothing else.
            QCOMPARE(copy.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                     QFile::ReadOwner | QFile::WriteOwner);
            struct stat folder {};
            QCOMPARE(::stat(QFile::encodeName(QFileInfo(name).path()).constData(), &folder), 0);
            QCOMPARE(folder.st_mode & 07777, 0700u);
            // Whoever imports it removes it; nobody else's file goes by that way.
            RemoveHandOverCopy(name);
            QVERIFY(!QFileInfo::exists(name));
        }
        if (becomes != "copy") {
            QCOMPARE(prepared.copies, QStringList());
        }
        // RemoveHandOverCopy leaves alone a file that is not a hand-over copy.
        RemoveHandOverCopy(m_launch + "/one.mp3");
        QVERIFY(QFileInfo::exists(m_launch + "/one.mp3"));
    }

    // A launch whose command line the running instance did not take keeps its list files (and says
    // so), and removes its copies of playlists; one that was taken deletes its list files, and its
    // copies are the instance's to remove.
    void finishHandOver_data() {
        QTest::addColumn<bool>("taken");
        QTest::newRow("taken") << true;
        QTest::newRow("not taken") << false;
    }
    void finishHandOver() {
        QFETCH(bool, taken);
        Touch(m_launch + "/files.lst", "one.mp3\n");
        int pipeEnds[2] = {-1, -1};
        QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
        // 12 bytes of playlist on a pipe, so the import argument becomes the one copy
        // prepared.copies must hold.
        QCOMPARE(::write(pipeEnds[1], "<Audiobook/>", 12), 12);
        ::close(pipeEnds[1]);
        const PreparedCommandLine prepared =
            PrepareCommandLine({"@files.lst", QStringLiteral("-i=/dev/fd/%1").arg(pipeEnds[0])}, m_launch);
        ::close(pipeEnds[0]);
        QCOMPARE(prepared.copies.size(), 1);
        FinishHandOver(prepared, taken);
        // Taken: the list file goes and the copy stays for the instance; not taken: the list file
        // stays and the copy goes.
        QCOMPARE(QFileInfo::exists(m_launch + "/files.lst"), !taken);
        QCOMPARE(QFileInfo::exists(prepared.copies[0]), taken);
        // Removes the copy the taken case leaves behind.
        RemoveHandOverCopy(prepared.copies[0]);
    }

    void listFileDeletion_data() {
        QTest::addColumn<QString>("path"); // "%R" = root
        QTest::addColumn<bool>("mayDelete");
        QTest::newRow("a file of the user's") << "%R/launch/files.lst" << true;
        // A folder merely named dev inside the user's tree is not /dev, so its list may be
        // deleted.
        QTest::newRow("in a folder of the user's named dev") << "%R/dev/files.lst" << true;
        QTest::newRow("standard input") << "/dev/stdin" << false;
        QTest::newRow("a descriptor") << "/dev/fd/0" << false;
        QTest::newRow("a descriptor through /proc") << "/proc/self/fd/0" << false;
        // devlink points to /dev, so the path resolves into /dev and is refused.
        QTest::newRow("through a link to /dev") << "%R/devlink/stdin" << false;
        // A path whose folder does not exist cannot be resolved and is refused.
        QTest::newRow("in a folder that is not there") << "%R/nowhere/files.lst" << false;
    }
    void listFileDeletion() {
        QFETCH(QString, path);
        QFETCH(bool, mayDelete);
        // Made for every row, so the dev and devlink rows find their folder and link.
        QVERIFY(QDir().mkpath(m_root + "/dev"));
        QVERIFY(QFile::link("/dev", m_root + "/devlink"));
        QCOMPARE(MayDeleteListFile(path.replace("%R", m_root)), mayDelete);
    }

    // Names that are not UTF-8, in argv and in a list file, name their files.
    void namesThatAreNotUtf8() {
        QVERIFY(QDir().mkpath(m_root + "/latin"));
        const QByteArray folder = QFile::encodeName(m_root) + "/latin/";
        // Qt's own clean-up of the test's folder passes over such names.
        const auto removeNames = qScopeGuard([&folder] {
            ::unlink((folder + "caf\xe9.mp3").constData());
            ::unlink((folder + "l\xfcst.lst").constData());
        });
        for (const QByteArray& name : {QByteArray("caf\xe9.mp3"), QByteArray("l\xfcst.lst")}) {
            // Created with open on the raw bytes, so the names on disk are exactly those bytes.
            const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(fd >= 0);
            if (name.endsWith(".lst")) {
                // 9 bytes: the audio file's raw name followed by a newline.
                QVERIFY(::write(fd, "caf\xe9.mp3\n", 9) == 9);
            }
            ::close(fd);
        }
        const char* argv[] = {"velmora", "caf\xe9.mp3", "-q", "@l\xfcst.lst", "\xff"};
        // argv[0], the program name, is dropped, so five entries give four arguments, the last
        // being the lone-byte one.
        const QStringList arguments = ArgumentsFromArgv(5, argv);
        QCOMPARE(arguments.size(), 4);
        // EncodeFileName turns each argument back into its original bytes, so the names survive
        // the round trip through QString.
        QCOMPARE(EncodeFileName(arguments[0]), QByteArray("caf\xe9.mp3"));
        QCOMPARE(EncodeFileName(arguments[3]), QByteArray("\xff"));
        const QString latin = m_root + "/latin";
        const PreparedCommandLine prepared = PrepareCommandLine(arguments, latin);
        QCOMPARE(prepared.lists.size(), 1);
        QCOMPARE(EncodeFileName(prepared.lists[0].file), folder + "l\xfcst.lst");
        const CommandLineResult result = ReadCommandLine(prepared.arguments, latin, {}, Views(prepared));
        // The -q switch makes it AppendFiles; the two files are the argv name and the list's line,
        // both the same file.
        QCOMPARE(result.action, Action::AppendFiles);
        QCOMPARE(result.files.size(), 2);
        for (const QString& file : result.files) {
            QCOMPARE(EncodeFileName(file), folder + "caf\xe9.mp3");
        }
        // Once its lines are in, the list goes.
        FinishHandOver(prepared, true);
        QVERIFY(!IsExistingFile(prepared.lists[0].file));
    }

    void bookName_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("autoCreate");
        QTest::addColumn<QString>("name");

        // Title has files directly in it, so it names the book.
        QTest::newRow("folder with files directly in it") << QStringList{"../Title"} << true << "Title";
        // Only's files all sit in Only/Sub, so their deepest common folder, Sub, gives the name.
        QTest::newRow("all files in one subfolder") << QStringList{"../Only"} << true << "Sub";
        QTest::newRow("single file: its own folder") << QStringList{"one.mp3"} << true << "launch";
        // one.mp3 in launch and Title's files share only the tree folder, whose name the book
        // takes.
        QTest::newRow("first and last in sibling folders")
            << QStringList{"one.mp3", "../Title"} << true << "tree";
        // With autoCreate false no name is given, whatever the files.
        QTest::newRow("preference off") << QStringList{"../Title"} << false << "";
    }

    void bookName() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, autoCreate);
        QFETCH(QString, name);
        const CommandLineResult result = ReadCommandLine(arguments, m_launch, {});
        QCOMPARE(result.action, Action::PlayFiles);
        QCOMPARE(BookNameForFiles(result.files, autoCreate), name);
    }

    void bookNameWithoutCommonFolder() {
        // Files sharing only "/" are what files on two drives were: no name, the untitled book.
        QCOMPARE(BookNameForFiles({"/a/1.mp3", "/b/2.mp3"}, true), QString());
        // A single file directly under / has / as its folder, which gives no name either.
        QCOMPARE(BookNameForFiles({"/1.mp3"}, true), QString());
    }

    void appendNumbering_data() {
        QTest::addColumn<int>("existing");
        QTest::addColumn<QList<int>>("ordIdx");
        // Numbers count up from the number of existing rows: 5 existing gives 5, 6, 7; an empty
        // book starts at 0.
        QTest::newRow("three behind five") << 5 << QList<int>{5, 6, 7};
        QTest::newRow("a new book") << 0 << QList<int>{0, 1, 2};
    }

    void appendNumbering() {
        QFETCH(int, existing);
        QFETCH(QList<int>, ordIdx);
        const QStringList files{"/b/1.mp3", "/b/2.mp3", "/b/1.mp3"};
        const QVector<FileRowToAdd> rows = NumberFileRows(files, existing);
        QCOMPARE(rows.size(), files.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The repeated /b/1.mp3 gets a row of its own, and rows keep the files' order.
            QCOMPARE(rows[i], (FileRowToAdd{files[i], ordIdx[i]}));
        }
    }

    void sampleSearch_data() {
        QTest::addColumn<QStringList>("present"); // sample files made, relative to the root
        QTest::addColumn<QString>("found");       // relative to the root, empty for none

        const QString sample = "Ardwen - Tolvenbury Address";
        const QString inCwd = "cwd/" + sample;
        const QString inExe = "exe/" + sample;
        const QString inDocs = "docs/My Audiobooks/" + sample;
        // A sample folder holding both files, the audio and the playlist.
        auto both = [](const QString& folder) {
            return QStringList{folder + "/Tolvenbury.ogg", folder + "/Tolvenbury.abook"};
        };
        // Folders are tried in the order current, executable's, documents; the first holding both
        // files wins.
        QTest::newRow("current folder first") << both(inCwd) + both(inExe) << inCwd;
        QTest::newRow("beside the executable") << both(inExe) + both(inDocs) << inExe;
        QTest::newRow("documents folder") << both(inDocs) << inDocs;
        // cwd has only the audio, so the search moves on past it to the documents folder.
        QTest::newRow("audio without playlist does not qualify")
            << QStringList{inCwd + "/Tolvenbury.ogg"} + both(inDocs) << inDocs;
        // The playlist alone in exe does not qualify, and with no other candidate nothing is
        // found.
        QTest::newRow("playlist without audio, nowhere else")
            << QStringList{inExe + "/Tolvenbury.abook"} << QString();
        QTest::newRow("no sample") << QStringList{} << QString();
    }

    void sampleSearch() {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        const QString base = m_home->root() + "/s";
        for (const QString& file : present) {
            Touch(base + "/" + file);
        }
        // Under docs the sample is found inside My Audiobooks, as the rows' paths show.
        const QString result = FindSampleFolder(base + "/cwd", base + "/exe", base + "/docs");
        QCOMPARE(result, found.isEmpty() ? QString() : base + "/" + found);
    }

    void firstRun_data() {
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("samplePresent");
        QTest::addColumn<int>("bookInLibrary"); // FindAbookByName's answer
        QTest::addColumn<bool>("headerThrows");
        QTest::addColumn<QStringList>("calls");

        // Trace: a first run with the sample present reads its header and looks it up by name; -1
        // comes back, so it is imported, and the command line is not processed.
        QTest::newRow("sample found, not in the library")
            << true << true << -1 << false << QStringList{"header", "find", "import"};
        // A library answer of 7 means the book is already there, so the import is skipped and the
        // command line processed instead.
        QTest::newRow("sample already in the library")
            << true << true << 7 << false << QStringList{"header", "find", "commandline"};
        // Without the sample no header is read; only the command line runs.
        QTest::newRow("sample missing") << true << false << -1 << false << QStringList{"commandline"};
        // A throwing header read ends the step: no lookup, import or command line follows, and the
        // Error does not escape RunFirstRunStep.
        QTest::newRow("invalid sample playlist") << true << true << -1 << true << QStringList{"header"};
        // When FirstRun is already false the sample is not looked at at all.
        QTest::newRow("not the first run") << false << true << -1 << false << QStringList{"commandline"};
    }

    void firstRun() {
        QFETCH(bool, firstRun);
        QFETCH(bool, samplePresent);
        QFETCH(int, bookInLibrary);
        QFETCH(bool, headerThrows);
        QFETCH(QStringList, calls);

        // The test points IniPath at its own home, and LoadPreferences reads FirstRun from that
        // file.
        IniPath = m_home->home() + "/Velmora.ini";
        Touch(IniPath, firstRun ? "[Preferences]\nFirstRun=1\n" : "[Preferences]\nFirstRun=0\n");
        LoadPreferences();
        QCOMPARE(FirstRun, firstRun);

        const QString exeFolder = m_home->root() + "/exe";
        const QString sample = exeFolder + "/Ardwen - Tolvenbury Address";
        if (samplePresent) {
            Touch(sample + "/Tolvenbury.ogg");
            Touch(sample + "/Tolvenbury.abook");
        }
        QStringList seen;
        StartupSteps steps;
        // Each stub appends its step's name to seen, so the comparison checks both which steps ran
        // and their order.
        steps.readAbookHeader = [&](const QString& fileName) {
            seen << "header";
            // Any other file name throws, so a header read of anything but the sample's playlist
            // fails the row.
            if (fileName != sample + "/Tolvenbury.abook") {
                throw Error("wrong playlist " + fileName);
            }
            if (headerThrows) {
                throw Error("Couldn't find the Header subelement.");
            }
            return QStringLiteral("Ardwen - Tolvenbury Address");
        };
        steps.findAbookByName = [&](const QString& name) {
            seen << "find";
            // Any other name answers -2, which matches no row's calls.
            return name == "Ardwen - Tolvenbury Address" ? bookInLibrary : -2;
        };
        steps.importNewAbook = [&](const QString& fileName, const QString& name) {
            seen << (fileName == sample + "/Tolvenbury.abook" && name == "Ardwen - Tolvenbury Address"
                         ? "import"
                         : "import of the wrong book");
        };
        steps.processCommandLine = [&] { seen << "commandline"; };

        // Run with the test home's current folder, the exe folder that may hold the sample, and a
        // Documents folder that never does.
        RunFirstRunStep(steps, m_home->cwd(), exeFolder, m_home->home() + "/Documents");
        QCOMPARE(seen, calls);
        // Cleared in memory and in the settings file, whatever the search found.
        QCOMPARE(FirstRun, false);
        // Forcing the flag back on before reloading lets only the settings file decide the value
        // read.
        FirstRun = true;
        LoadPreferences();
        QCOMPARE(FirstRun, false);
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
