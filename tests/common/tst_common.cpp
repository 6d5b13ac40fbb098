/*
 * Tests velmora's shared helpers: the FindFiles folder search, the path and name helpers, number
 * and text formatting, the shut-down and volume tables, RunAndWait and FindPellmoorPath. Before
 * each test slot, init builds a fresh tree of files, folders and links under a new TestHome, and
 * cleanup drops it. The search tests all go through find, which hands the plain function record to
 * FindFiles and shares the stopping name with it through the global g_stopAt. Most slots are
 * data-driven: each _data slot adds rows, and QtTest runs the matching slot once per row.
 */
#include "common/commonfuncs.h"
#include "common/paths.h"
#include "testhome.h"

#include <QFile>
#include <QtTest>
#include <algorithm>
#include <dirent.h>
#include <limits>
#include <memory>
#include <unistd.h>

using namespace velmora;

namespace {

// FindFiles takes a plain function: the name that ends the search travels through this global.
QString g_stopAt;

// Called by FindFiles for each file found. It appends the full path and returns false only when
// the name equals g_stopAt, which ends the search (see findFilesStops). A file's name is never
// empty, so an empty g_stopAt lets the search run to its end.
bool record(const QString& folder, const FindData& findData, std::int32_t userData, QStringList& list) {
    // QCOMPARE and QVERIFY return from the enclosing function on failure and so only compile in a
    // void function. The lambda gives them one: a failure is recorded and record still goes on.
    [&] {
        QCOMPARE(userData, 7); // given through unchanged
        QVERIFY(folder.endsWith('/'));
    }();
    list.append(folder + findData.name);
    return findData.name != g_stopAt;
}

// g_stopAt is set again on every call so that a stopping name from an earlier search cannot cut a
// later one short. The 7 is the user data that record expects to get back unchanged.
QStringList find(const QString& dir, const QString& mask, bool recursive, const QString& stopAt = QString()) {
    g_stopAt = stopAt;
    QStringList list;
    FindFiles(dir, mask, recursive, record, 7, list);
    return list;
}

// A path ending in "/" is a folder.
void touch(const QString& path) {
    // For "empty/", QFileInfo's path() is the folder itself, so mkpath creates it and the early
    // return below skips the file.
    QDir().mkpath(QFileInfo(path).path());
    if (path.endsWith('/')) {
        return;
    }
    QFile file(path);
    // Opening for writing creates an empty file, which is closed when file goes out of scope.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The names of a folder's regular files in the order the file system lists them.
QStringList readdirFiles(const QString& folder) {
    QStringList names;
    // opendir and readdir give the file system's raw, unsorted order. findFilesOrder needs that
    // order to show that FindFiles sorts.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // isFile follows links, so linked.mp3 counts while broken.mp3, ".", ".." and folders are
        // dropped.
        if (QFileInfo(folder + '/' + name).isFile()) {
            names.append(name);
        }
    }
    closedir(dir);
    return names;
}

// Keeps everything up to and including the last '/'. For example, "tree/one/x.mp3" gives
// "tree/one/", and a path without '/' gives "" because lastIndexOf returns -1.
QString folderOf(const QString& path) {
    return path.left(path.lastIndexOf('/') + 1);
}

} // namespace

class TestCommon : public QObject {
    Q_OBJECT

private:
    // Made anew in init and reset in cleanup, so no test sees another test's files or links.
    std::unique_ptr<TestHome> m_home;
    QString m_tree;

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        // Enough names per folder that the raw listing would hardly ever already be in name order.
        m_tree = m_home->root() + "/tree/";
        for (const char* name :
             {"b.mp3", "a.ogg", ".hidden.mp3", "README", "z.MP3", "m.mp3", "c.wav", "k.m4b"}) {
            touch(m_tree + name);
        }
        for (const char* name :
             {"one/x.mp3", "one/y.txt", "one/deep/d1.mp3", "one/deep/d2.mp3", "one/deep/d3.ogg", "two/t.mp3",
              ".hiddendir/h.mp3", "empty/", "three/four/f.mp3"}) {
            touch(m_tree + name);
        }
        // FindFiles has to notice that one/loop leads back into the tree it is already searching,
        // or it would never end.
        QVERIFY(QFile::link(m_tree, m_tree + "one/loop"));             // a link back up the tree
        QVERIFY(QFile::link(m_tree + "b.mp3", m_tree + "linked.mp3")); // a link to a file counts
        QVERIFY(QFile::link(m_tree + "gone", m_tree + "broken.mp3"));  // a broken link does not
    }
    void cleanup() { m_home.reset(); }

    void findFilesVisitsEverything() {
        // The expected list shows that "*.*" also takes names without a dot, such as README.
        // Folders, the broken link and anything reached through one/loop are never listed. Both
        // lists are sorted because only the set of files is checked here.
        const QStringList found = find(m_tree, "*.*", true);
        QStringList expected;
        for (const char* name :
             {"b.mp3", "a.ogg", ".hidden.mp3", "README", "z.MP3", "m.mp3", "c.wav", "k.m4b", "linked.mp3",
              "one/x.mp3", "one/y.txt", "one/deep/d1.mp3", "one/deep/d2.mp3", "one/deep/d3.ogg", "two/t.mp3",
              ".hiddendir/h.mp3", "three/four/f.mp3"}) {
            expected.append(m_tree + name);
        }
        QStringList sortedFound = found;
        sortedFound.sort();
        expected.sort();
        QCOMPARE(sortedFound, expected);
    }

    void findFilesOrder() {
        // An empty mask takes every file, as the variants test checks.
        const QStringList found = find(m_tree, "", true);
        // Within a folder, its files come by name without regard to case, as a Windows file system
        // lists them, whatever the raw order of the folder here.
        QStringList topFiles;
        for (const QString& path : found) {
            if (folderOf(path) == m_tree) {
                topFiles.append(path.mid(m_tree.size()));
            }
        }
        // Sorted without regard to case: .hidden.mp3, a.ogg, b.mp3, c.wav, k.m4b, linked.mp3,
        // m.mp3, README, z.MP3. The '.' sorts before any letter.
        QStringList byName = readdirFiles(m_tree);
        std::sort(byName.begin(), byName.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(topFiles, byName);
        // Subfolders come by name too.
        QStringList subfolderRuns;
        for (const QString& path : found) {
            // Takes the first part below the tree, with its trailing '/' when there is more after
            // it. For example, "one/deep/d1.mp3" gives "one/", while the top-level file "b.mp3"
            // gives "b.mp3" and so is skipped.
            const QString top =
                path.mid(m_tree.size()).section('/', 0, 0, QString::SectionIncludeTrailingSep);
            if (top.endsWith('/') && !subfolderRuns.contains(top)) {
                subfolderRuns.append(top);
            }
        }
        // ".hiddendir/" leads because '.' sorts before letters. "empty/" never appears because it
        // yields no files.
        QCOMPARE(subfolderRuns, (QStringList{".hiddendir/", "one/", "three/", "two/"}));
        // A folder's files come before everything of its subfolders, and each subfolder is finished
        // before the next one starts (depth first): every folder's subtree is one contiguous run that
        // starts with the folder's own files.
        for (qsizetype i = 0; i < found.size(); ++i) {
            // For each path, the loops below find the first and last entries under that path's
            // folder; both searches end because found[i] itself matches. The folder ends in '/',
            // so "one/" cannot match a sibling such as "onex/".
            const QString folder = folderOf(found[i]);
            qsizetype first = 0;
            while (!found[first].startsWith(folder)) {
                ++first;
            }
            qsizetype last = found.size() - 1;
            while (!found[last].startsWith(folder)) {
                --last;
            }
            // Everything between first and last must lie under the folder. For example, for
            // tree/one/deep/ the run is d1, d2, d3 and nothing from two/ may sit inside it.
            for (qsizetype j = first; j <= last; ++j) {
                QVERIFY2(found[j].startsWith(folder), qPrintable(found[j] + " breaks the run of " + folder));
                // The folder's own files must be contiguous at the start of its run: each is
                // either the first entry or follows another file of the same folder.
                if (folderOf(found[j]) == folder) {
                    QVERIFY2(j == first || folderOf(found[j - 1]) == folder,
                             qPrintable(found[j] + " comes after a subfolder's file"));
                }
            }
        }
    }

    void findFilesStops_data() {
        QTest::addColumn<QString>("stopAt");
        QTest::addColumn<QString>("stopFolder");
        // An empty stopAt stands for whatever file the search visits first; the test slot resolves
        // it to that path.
        QTest::newRow("at the first file") << ""
                                           << "";
        QTest::newRow("deep in a subfolder") << "d2.mp3"
                                             << "one/deep/";
        QTest::newRow("at a subfolder's last file") << "t.mp3"
                                                    << "two/";
    }

    void findFilesStops() {
        QFETCH(QString, stopAt);
        QFETCH(QString, stopFolder);
        const QStringList all = find(m_tree, "*.*", true);
        // For example, the "deep in a subfolder" row gives the path m_tree + "one/deep/d2.mp3".
        const QString stopPath = stopAt.isEmpty() ? all.first() : m_tree + stopFolder + stopAt;
        const qsizetype stopIndex = all.indexOf(stopPath);
        QVERIFY(stopIndex >= 0);
        // Only the bare name is given, because record compares FindData names. The result must be
        // everything up to and including the stopping file, so that file is still recorded and
        // nothing after it is.
        const QStringList stopped = find(m_tree, "*.*", true, QFileInfo(stopPath).fileName());
        QCOMPARE(stopped, all.first(stopIndex + 1));
    }

    void findFilesVariants_data() {
        // _data slots run before init, when m_tree is not yet set, so rows carry this placeholder,
        // which the test slot replaces.
        QTest::addColumn<QString>("dir"); // {tree} stands for the tree's folder
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected"); // sorted, relative to the folder listed

        QTest::newRow("not recursive")
            << "{tree}"
            << "*.*" << false << QStringList{".hidden.mp3", "README",     "a.ogg", "b.mp3", "c.wav",
                                             "k.m4b",       "linked.mp3", "m.mp3", "z.MP3"};
        QTest::newRow("empty mask is every file") << "{tree}/one/deep"
                                                  << "" << true << QStringList{"d1.mp3", "d2.mp3", "d3.ogg"};
        QTest::newRow("star is every file") << "{tree}/two/"
                                            << "*" << true << QStringList{"t.mp3"};
        // Hidden files and hidden folders are included, and so is linked.mp3. broken.mp3 is not,
        // since its target is missing.
        QTest::newRow("mask on names, all folders entered")
            << "{tree}"
            << "*.mp3" << true
            << QStringList{
                   ".hidden.mp3",     ".hiddendir/h.mp3", "b.mp3",     "linked.mp3",       "m.mp3",
                   "one/deep/d1.mp3", "one/deep/d2.mp3",  "one/x.mp3", "three/four/f.mp3", "two/t.mp3"};
        // Only z.MP3 matches, so the mask compares case, unlike the order within a folder.
        QTest::newRow("mask is case-sensitive") << "{tree}"
                                                << "*.MP3" << false << QStringList{"z.MP3"};
        QTest::newRow("question mark") << "{tree}/one/deep"
                                       << "d?.mp3" << false << QStringList{"d1.mp3", "d2.mp3"};
        QTest::newRow("empty folder") << "{tree}/empty"
                                      << "*.*" << true << QStringList{};
        QTest::newRow("missing folder") << "{tree}/missing"
                                        << "*.*" << true << QStringList{};
        // An empty dir searches the current folder, which the test slot sets to the tree first.
        QTest::newRow("empty dir is the current folder")
            << ""
            << "*.*" << false << QStringList{".hidden.mp3", "README",     "a.ogg", "b.mp3", "c.wav",
                                             "k.m4b",       "linked.mp3", "m.mp3", "z.MP3"};
    }

    void findFilesVariants() {
        QFETCH(QString, dir);
        QFETCH(QString, mask);
        QFETCH(bool, recursive);
        QFETCH(QStringList, expected);
        QVERIFY(QDir::setCurrent(m_tree));
        // "{tree}/" is replaced first because m_tree already ends in '/'. For example,
        // "{tree}/one/deep" becomes m_tree + "one/deep" without a double slash.
        dir.replace("{tree}/", m_tree).replace("{tree}", m_tree);
        // The prefix that every found path must carry. currentPath has no trailing '/', so one is
        // added below.
        QString folder = dir.isEmpty() ? QDir::currentPath() : dir;
        if (!folder.endsWith('/')) {
            folder += '/';
        }
        QStringList found = find(dir, mask, recursive);
        for (QString& path : found) {
            QVERIFY2(path.startsWith(folder), qPrintable(path));
            // Stripping the prefix leaves names relative to the folder searched, as the rows give
            // them.
            path.remove(0, folder.size());
        }
        found.sort();
        QCOMPARE(found, expected);
    }

    // A name that is not valid UTF-8 is found, and the path handed over reaches the very file: its bytes
    // come back unchanged, and the file opens with them.
    void findFilesKeepsNamesThatAreNotUtf8() {
        // The literal is split so that the hex escape ends after two digits; otherwise the
        // following letters would be read as more hex digits. The byte makes the name invalid
        // UTF-8.
        const QByteArray name("02 Kapitel \xFC"
                              "ber.mp3");
        const QByteArray folder = QFile::encodeName(m_tree) + "one/";
        {
            QFile file;
            // fopen takes the raw bytes, so Qt's file name encoding plays no part in creating the
            // file. QFile adopts the handle and closes it when it goes out of scope.
            QVERIFY(file.open(fopen((folder + name).constData(), "w"), QIODevice::WriteOnly,
                              QFileDevice::AutoCloseHandle));
            QCOMPARE(file.write("chapter two"), 11);
        }
        // Two searches: the wildcard one has to match the odd name, and the second adds x.mp3 as a
        // known neighbour. The odd path is picked out below.
        const QStringList found =
            find(m_tree + "one", "0? Kapitel*.mp3", false) + find(m_tree + "one", "x.*", false);
        QCOMPARE(found.size(), 2);
        const QString path = found.first().endsWith("x.mp3") ? found.last() : found.first();
        // EncodeFileName must give back exactly the bytes on disk, or the file could not be
        // reached again.
        QCOMPARE(EncodeFileName(path), folder + name);
        QVERIFY(IsExistingFile(path));
        FILE* opened = fopen(EncodeFileName(path).constData(), "r");
        QVERIFY(opened != nullptr);
        char text[16] = {};
        // text starts all zeros and is larger than the 11 bytes read, so QByteArray(text) stops
        // right after them.
        QCOMPARE(fread(text, 1, sizeof text, opened), size_t(11));
        fclose(opened);
        QCOMPARE(QByteArray(text), QByteArray("chapter two"));
        QCOMPARE(unlink((folder + name).constData()), 0); // out of sight of QTemporaryDir's clean-up
    }

    // Folders reached through a link are searched like any other; a link to a folder that is already on
    // the way down (one/loop -> the tree, deep/up -> one) is passed over, so the search ends.
    void findFilesFollowsFolderLinks_data() {
        QTest::addColumn<QString>("link");   // relative to the tree
        QTest::addColumn<QString>("target"); // relative to the tree
        QTest::addColumn<QStringList>("added");
        QTest::newRow("link to a folder elsewhere")
            << "linked"
            << "../outside" << QStringList{"linked/o.mp3", "linked/inner/i.mp3"};
        QTest::newRow("link to a sibling folder") << "one/sibling"
                                                  << "../two" << QStringList{"one/sibling/t.mp3"};
        QTest::newRow("link up the tree") << "one/deep/up"
                                          << ".." << QStringList{};
        QTest::newRow("link to itself's folder") << "two/here"
                                                 << "." << QStringList{};
    }

    void findFilesFollowsFolderLinks() {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(QStringList, added);
        // outside/ lies beside the tree, not in it, so it can only be reached through the "linked"
        // row's link.
        touch(m_home->root() + "/outside/o.mp3");
        touch(m_home->root() + "/outside/inner/i.mp3");
        // Listed before the link exists, so the expected result is this list plus the row's added
        // names. An empty added list means a loop link adds nothing.
        const QStringList before = find(m_tree, "*.*", true);
        // The target is relative to the link's own folder. For example, "../two" from one/sibling
        // leads to the tree's two/.
        QCOMPARE(symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_tree + link).constData()),
                 0);
        QStringList expected = before;
        for (const QString& name : added) {
            expected << m_tree + name;
        }
        expected.sort();
        QStringList found = find(m_tree, "*.*", true);
        found.sort();
        QCOMPARE(found, expected);
    }

    void formatSeconds_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // Under an hour the form is m:ss, under a day h:mm:ss, beyond that d:hh:mm:ss, and the
        // leading field is never padded. For example, 93784 = 86400 + 2·3600 + 3·60 + 4 gives
        // 1:02:03:04.
        QTest::newRow("0") << qint64(0) << "0:00";
        QTest::newRow("5") << qint64(5) << "0:05";
        QTest::newRow("59") << qint64(59) << "0:59";
        QTest::newRow("60") << qint64(60) << "1:00";
        QTest::newRow("3599") << qint64(3599) << "59:59";
        QTest::newRow("3600") << qint64(3600) << "1:00:00";
        QTest::newRow("36000") << qint64(36000) << "10:00:00";
        QTest::newRow("86399") << qint64(86399) << "23:59:59";
        QTest::newRow("86400") << qint64(86400) << "1:00:00:00";
        QTest::newRow("1d 2h 3m 4s") << qint64(93784) << "1:02:03:04";
        QTest::newRow("1000 days") << qint64(86400) * 1000 + 61 << "1000:00:01:01";
        QTest::newRow("-5") << qint64(-5) << "-0:05";
        QTest::newRow("-3600") << qint64(-3600) << "-1:00:00";
        // 9223372036854775807 / 86400 = 106751991167300 days, with 55807 s left over = 15:30:07.
        // The minimum is one second more, so it ends in 08, and its magnitude must come out
        // without overflowing.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "106751991167300:15:30:07";
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-106751991167300:15:30:08";
    }

    void formatSeconds() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(FormatSeconds(seconds), text);
    }

    void extractLastDirName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("trailing separator") << "/Books/Novel/"
                                            << "Novel";
        QTest::newRow("no trailing separator") << "/Books/Novel"
                                               << "Novel";
        QTest::newRow("right under the root") << "/Novel"
                                              << "Novel";
        QTest::newRow("right under the root with separator") << "/Novel/"
                                                             << "Novel";
        // The root, an empty path and a bare name without any '/' all give "". Two trailing
        // separators give the empty part between them.
        QTest::newRow("root") << "/"
                              << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bare name") << "Novel"
                                   << "";
        QTest::newRow("relative") << "Books/Novel"
                                  << "Novel";
        QTest::newRow("two trailing separators") << "/Books/Novel//"
                                                 << "";
        QTest::newRow("spaces and dots kept") << "/Books/My Novel.v2/"
                                              << "My Novel.v2";
    }

    void extractLastDirName() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(ExtractLastDirName(path), name);
    }

    void extractCommonDir_data() {
        QTest::addColumn<QString>("path1");
        QTest::addColumn<QString>("path2");
        QTest::addColumn<QString>("common");
        // The rows expect a whole-folder prefix ending in '/', and "" when only the root is
        // shared. "Books" and "Bo" have no folder in common even though one begins the other.
        QTest::newRow("siblings") << "/A/B/x.mp3"
                                  << "/A/C/y.mp3"
                                  << "/A/";
        QTest::newRow("same folder") << "/A/B/x.mp3"
                                     << "/A/B/y.mp3"
                                     << "/A/B/";
        QTest::newRow("a path with itself") << "/A/B/x.mp3"
                                            << "/A/B/x.mp3"
                                            << "/A/B/";
        QTest::newRow("different depths") << "/A/x.mp3"
                                          << "/A/B/C/y.mp3"
                                          << "/A/";
        QTest::newRow("different depths reversed") << "/A/B/C/y.mp3"
                                                   << "/A/x.mp3"
                                                   << "/A/";
        QTest::newRow("case matters") << "/A/x.mp3"
                                      << "/a/y.mp3"
                                      << "";
        QTest::newRow("only the root in common") << "/A/x.mp3"
                                                 << "/B/y.mp3"
                                                 << "";
        QTest::newRow("both right under the root") << "/x.mp3"
                                                   << "/y.mp3"
                                                   << "";
        QTest::newRow("prefix of a folder name is no folder") << "/Books/x.mp3"
                                                              << "/Bo/y.mp3"
                                                              << "";
        QTest::newRow("folder name prefix deeper") << "/A/Books/x.mp3"
                                                   << "/A/Boo/y.mp3"
                                                   << "/A/";
        QTest::newRow("no separator") << "x.mp3"
                                      << "/A/y.mp3"
                                      << "";
        QTest::newRow("relative paths") << "A/B/x.mp3"
                                        << "A/C/y.mp3"
                                        << "A/";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void extractCommonDir() {
        QFETCH(QString, path1);
        QFETCH(QString, path2);
        QFETCH(QString, common);
        QCOMPARE(ExtractCommonDir(path1, path2), common);
    }

    void fileNameOf_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("full path") << "/books/dune/01.mp3"
                                   << "01.mp3";
        QTest::newRow("no folder") << "01.mp3"
                                   << "01.mp3";
        // Only '/' separates; ':' and '\' stay part of the name.
        QTest::newRow("colon and backslash are plain characters") << "/a/b:c\\d.mp3"
                                                                  << "b:c\\d.mp3";
        QTest::newRow("ends with a separator") << "/books/"
                                               << "";
    }

    void fileNameOf() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(FileNameOf(path), name);
    }

    void elideText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("shown");
        // A single UTF-16 unit. For example, "0123456789A" is 11 units over a cap of 10, so 9 are
        // kept and the ellipsis makes 10.
        const QString ell(QChar(0x2026));
        QTest::newRow("short") << "Dune" << 10 << "Dune";
        QTest::newRow("exactly the cap") << "0123456789" << 10 << "0123456789";
        QTest::newRow("one over the cap") << "0123456789A" << 10 << "012345678" + ell;
        // The headphone character is a surrogate pair at units 8 and 9. Keeping 9 units would
        // split it, so only 8 are kept and the result is 9 units long.
        QTest::newRow("never between the halves of a pair")
            << "01234567\U0001F3A7B" << 10 << "01234567" + ell;
        QTest::newRow("the default cap")
            << QString(100'000, u'n') << int(ShownNameMaxChars) << QString(ShownNameMaxChars - 1, u'n') + ell;
    }

    void elideText() {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QString, shown);
        QCOMPARE(ElideText(text, maxChars), shown);
        // Whatever the row, the result never exceeds the cap.
        QVERIFY(ElideText(text, maxChars).size() <= maxChars);
        // Only the default-cap row also checks that the one-argument call gives the same result.
        if (maxChars == ShownNameMaxChars) {
            QCOMPARE(ElideText(text), shown);
        }
    }

    void channelsText_data() {
        QTest::addColumn<uint>("chans");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1u << "Mono";
        QTest::newRow("2") << 2u << "Stereo";
        // 6 and 8 are named 5.1 and 7.1; any other count, 0 included, is shown as a plain number.
        QTest::newRow("4") << 4u << "4 channels";
        QTest::newRow("6") << 6u << "5.1 channels";
        QTest::newRow("8") << 8u << "7.1 channels";
        QTest::newRow("0") << 0u << "0 channels";
    }

    void channelsText() {
        QFETCH(uint, chans);
        QFETCH(QString, text);
        QCOMPARE(ChannelsText(chans), text);
    }

    void shutDownActionWord_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("word");
        QTest::newRow("sdaPause") << int(sdaPause) << "";
        QTest::newRow("sdaPauseAndQuit") << int(sdaPauseAndQuit) << "";
        QTest::newRow("sdaShutDown") << int(sdaShutDown) << "shut down";
        QTest::newRow("sdaForceShutDown") << int(sdaForceShutDown) << "shut down forcibly";
        QTest::newRow("sdaReboot") << int(sdaReboot) << "rebooted";
        QTest::newRow("sdaForceReboot") << int(sdaForceReboot) << "rebooted forcibly";
        QTest::newRow("sdaLogOff") << int(sdaLogOff) << "logged off";
        QTest::newRow("sdaForceLogOff") << int(sdaForceLogOff) << "logged off forcibly";
        // The row feeds 8 as a value the function does not name and expects an empty word.
        QTest::newRow("unknown") << 8 << "";
    }

    void shutDownActionWord() {
        QFETCH(int, action);
        QFETCH(QString, word);
        QCOMPARE(ShutDownActionWord(static_cast<TShutDownAction>(action)), word);
    }

    void downVolumePeriodMinutes_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("minutes");
        for (int index = 0; index <= 5; ++index) {
            // Indexes 0 to 5 give 5 to 30 minutes in steps of 5. The rows below show that indexes
            // outside the list are clamped to its ends: -1 gives 5 and 6 gives 30.
            QTest::addRow("%d", index) << index << 5 * (index + 1);
        }
        QTest::newRow("below the list") << -1 << 5;
        QTest::newRow("above the list") << 6 << 30;
    }

    void downVolumePeriodMinutes() {
        QFETCH(int, index);
        QFETCH(int, minutes);
        QCOMPARE(DownVolumePeriodMinutes(index), minutes);
    }

    // On this platform, IsWindows64 must answer true and enabling or dropping the shut-down
    // privilege must both report success.
    void platformAnswers() {
        QVERIFY(IsWindows64());
        QVERIFY(EnableShutdownPrivilege(true));
        QVERIFY(EnableShutdownPrivilege(false));
    }

    void runAndWait_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // A null QByteArray means the file must not exist. QByteArray("") is empty but not null:
        // the file must exist with nothing in it.
        QTest::addColumn<QByteArray>("written"); // what {out} holds afterwards; null: nothing written

        // The file appears only after the program has slept: seeing it proves we waited.
        QTest::newRow("waits for the end")
            << "/bin/sh" << QStringList{"-c", "sleep 0.5; echo done > \"$0\"", "{out}"}
            << QByteArray("done\n");
        QTest::newRow("arguments are not parsed by a shell")
            << "/bin/sh"
            << QStringList{"-c", "printf '%s|%s' \"$1\" \"$2\" > \"$0\"", "{out}", "a b;c", "$HOME '\""}
            << QByteArray("a b;c|$HOME '\"");
        QTest::newRow("found on PATH")
            << "sh" << QStringList{"-c", "echo path > \"$0\"", "{out}"} << QByteArray("path\n");
        // cat writes an empty file, so it reached the end of its input and RunAndWait returned.
        QTest::newRow("no input waits for it")
            << "/bin/sh" << QStringList{"-c", "cat > \"$0\"", "{out}"} << QByteArray("");
        QTest::newRow("missing program") << "/nonexistent/program" << QStringList{"{out}"} << QByteArray();
        // The script written below has no executable bits, and the null expectation says it must
        // not have run.
        QTest::newRow("not executable") << "{notexec}" << QStringList{"{out}"} << QByteArray();
    }

    void runAndWait() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, written);
        const QString out = m_home->root() + "/out.txt";
        const QString notExec = m_home->root() + "/notexec";
        // A new file gets no executable bits from QFile, which is what the "not executable" row
        // relies on.
        QFile script(notExec);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho ran > \"$1\"\n");
        script.close();
        program.replace("{notexec}", notExec);
        arguments.replaceInStrings("{out}", out);

        RunAndWait(program, arguments);
        QFile result(out);
        if (written.isNull()) {
            QVERIFY(!result.exists());
        } else {
            QVERIFY(result.open(QIODevice::ReadOnly));
            QCOMPARE(result.readAll(), written);
        }
    }

    void findPellmoorPath_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("executable");
        QTest::newRow("on PATH") << true << true;
        QTest::newRow("not executable") << true << false;
        QTest::newRow("absent") << false << false;
    }

    void findPellmoorPath() {
        QFETCH(bool, installed);
        QFETCH(bool, executable);
        const QString bin = m_home->root() + "/bin";
        QVERIFY(QDir().mkpath(bin));
        const QString tool = bin + "/pellmoor";
        if (installed) {
            touch(tool);
            if (executable) {
                // Execute permission is added only for the "on PATH" row; the "not executable" row
                // must then not be found.
                QVERIFY(
                    QFile::setPermissions(tool, QFile::permissions(tool) | QFile::ExeOwner | QFile::ExeUser));
            }
        }
        const QByteArray oldPath = qgetenv("PATH");
        // The missing "nothing" folder comes first, so the search has to pass over a PATH entry
        // that does not exist. PATH is restored before the checks, because a failing QCOMPARE
        // returns at once.
        qputenv("PATH", (m_home->root() + "/nothing:" + bin).toUtf8());
        // The seed shows that FindPellmoorPath clears the path when it finds nothing.
        QString path = "left over";
        const bool found = FindPellmoorPath(path);
        qputenv("PATH", oldPath);
        QCOMPARE(found, executable);
        QCOMPARE(path, executable ? tool : QString());
    }
};

// Runs the tests with a QCoreApplication, without a GUI application object.
QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
