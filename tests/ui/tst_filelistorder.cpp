// File list ordering: the two sorts, reverse and shuffle, each stored as the book's playing order, and
// the current file kept current through them.

#include "windowfixture.h"

#include "common/commonfuncs.h"
#include "common/random.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/filelist/filelistorder.h"

#include <QFileInfo>
#include <QHash>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Draws given in advance, recording what was asked.
struct ScriptedDraws {
    // Values handed out one per draw, front first; once they run out every further draw returns 0.
    QList<int> draws;
    // The bound n of each draw, in call order, so a test can check how many draws a command made
    // and with which bounds.
    QList<int> asked;
    ScriptedDraws(QList<int> values) : draws(std::move(values)) {
        // The lambda captures this, so the object must outlive every draw the command makes; each
        // test keeps it alive across the trigger.
        SetRandomFunction([this](std::int32_t n) {
            asked << n;
            return draws.isEmpty() ? 0 : draws.takeFirst();
        });
    }
    // Clears the scripted function when the object leaves scope, even if a check failed and
    // returned early; cleanup clears it again.
    ~ScriptedDraws() { SetRandomFunction({}); }
    // A copy would reset the function on its own destruction while the lambda still points at the
    // original, so copying is deleted.
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;
};

} // namespace

class TestFileListOrder : public QObject {
    Q_OBJECT

    WindowFixture w;

    // A failing QVERIFY here returns from this helper only, so the calling test goes on with
    // whatever state Start left.
    void StartWith(const QStringList& files, int currentFile = -1) {
        w.FillUntitledBook({.files = files, .currentFile = currentFile});
        QVERIFY(w.Start());
    }
    // The entries, by their place in before.
    QList<int> Order(const QList<std::int32_t>& before) const {
        // For each entry in the current list, its index in before, or -1 if it was not there;
        // before {10,20,30} with the list now {30,10,20} gives {2,0,1}.
        QList<int> order;
        for (const std::int32_t id : w.ListFileIDs()) {
            order << static_cast<int>(before.indexOf(id));
        }
        return order;
    }
    static QStringList Paths(int count) {
        QStringList paths;
        // Two-digit zero padding makes text order equal numeric order for up to 100 paths, so
        // sorting by path restores the start order.
        for (int i = 0; i < count; ++i) {
            paths << QStringLiteral("/l/%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        }
        return paths;
    }

private slots:
    void init() { w.SetUp(); }
    void cleanup() {
        // Clears any scripted draw function so that a script from one test cannot leak into the
        // next.
        SetRandomFunction({});
        w.TearDown();
    }

    void compareNodes_data();
    void compareNodes();
    void sort_data();
    void sort();
    void commandsOnShortLists_data();
    void commandsOnShortLists();
    void reverseTwiceRestores();
    void randomizeWithScriptedDraws_data();
    void randomizeWithScriptedDraws();
    void randomizeWithSeededGenerator();
    void randomizeGivesEveryOrder();
    void currentFileStaysCurrent_data();
    void currentFileStaysCurrent();
    void filesAddedAfterASortGoAtTheEnd();
};

void TestFileListOrder::compareNodes_data() {
    QTest::addColumn<QString>("path1");
    QTest::addColumn<QString>("path2");
    QTest::addColumn<int>("column");
    // The expected sign of CompareFileNodes(path1, path2): column 0 compares the file name, column
    // 1 the whole path, and any other column compares equal.
    QTest::addColumn<int>("sign");
    // Column 0 compares "01" with "02" and gives a negative result; column 1 compares folder "B"
    // with "A" first and gives a positive one.
    QTest::newRow("name: file name only") << "/B/01.mp3"
                                          << "/A/02.mp3" << 0 << -1;
    QTest::newRow("path: folder first") << "/B/01.mp3"
                                        << "/A/02.mp3" << 1 << 1;
    // Digits are compared as characters, so '1' < '9' puts "Chapter 10" first.
    QTest::newRow("digits one at a time") << "/b/Chapter 10.mp3"
                                          << "/b/Chapter 9.mp3" << 0 << -1;
    QTest::newRow("case ignored") << "/b/a.mp3"
                                  << "/b/A.mp3" << 0 << 0;
    QTest::newRow("case ignored, path") << "/B/a.mp3"
                                        << "/b/A.MP3" << 1 << 0;
    // Equal under column 0 despite the folders; the sort then keeps the input order for such
    // pairs.
    QTest::newRow("same name, other folders") << "/z/a.mp3"
                                              << "/a/a.mp3" << 0 << 0;
    QTest::newRow("other column") << "/b/a.mp3"
                                  << "/b/z.mp3" << 2 << 0;
}

void TestFileListOrder::compareNodes() {
    QFETCH(QString, path1);
    QFETCH(QString, path2);
    QFETCH(int, column);
    QFETCH(int, sign);
    const FileNameCollator collator;
    TFileNodeData a{1, path1, 0, FileNameOf(path1)};
    TFileNodeData b{2, path2, 1, FileNameOf(path2)};
    const int result = CompareFileNodes(collator, a, b, column);
    // Maps any result to -1, 0 or 1, so only the sign is checked, not its size.
    QCOMPARE((result > 0) - (result < 0), sign);
    // Swapping the arguments must flip the sign, and a tie must stay a tie.
    const int reversed = CompareFileNodes(collator, b, a, column);
    QCOMPARE((reversed > 0) - (reversed < 0), -sign);
}

void TestFileListOrder::sort_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("command");
    // For each place after the sort, the index the entry had before it.
    QTest::addColumn<QList<int>>("order");
    const QString byName = QStringLiteral("actSortByFilenameOnly");
    const QString byPath = QStringLiteral("actSortByPathAndFilename");
    const QStringList folders{"/B/01.mp3", "/A/02.mp3", "/A/01.mp3"};
    // 01, 01, 02: the two "01" names tie, so /B/01 (index 0) stays ahead of /A/01 (index 2).
    QTest::newRow("name: folders do not count") << folders << byName << QList<int>{0, 2, 1};
    // /A/01 (2), /A/02 (1), /B/01 (0).
    QTest::newRow("path: folder first") << folders << byPath << QList<int>{2, 1, 0};
    const QStringList chapters{"/b/Chapter 9.mp3", "/b/Chapter 10.mp3", "/b/Chapter 1.mp3"};
    QTest::newRow("name: Chapter 10 before Chapter 9") << chapters << byName << QList<int>{2, 1, 0};
    QTest::newRow("path: Chapter 10 before Chapter 9") << chapters << byPath << QList<int>{2, 1, 0};
    const QStringList same{"/z/same.mp3", "/m/b.mp3", "/a/same.mp3", "/q/SAME.mp3"};
    // b.mp3 first, then the three names that tie once case is ignored, in their input order 0, 2,
    // 3.
    QTest::newRow("name: equal names keep their order") << same << byName << QList<int>{1, 0, 2, 3};
    // /a/same (2), /m/b (1), /q/SAME (3), /z/same (0).
    QTest::newRow("path: equal names sorted by folder") << same << byPath << QList<int>{2, 1, 3, 0};
    const QStringList cases{"/b/b.mp3", "/b/A.mp3", "/b/a.mp3", "/b/B.mp3"};
    // A and a tie and keep input order 1 then 2; b and B likewise give 0 then 3.
    QTest::newRow("name: case ignored, stable") << cases << byName << QList<int>{1, 2, 0, 3};
    const QStringList words{"/w/cooq.mp3", "/w/co-op.mp3", "/w/coa.mp3", "/w/coop.mp3", "/w/co-a.mp3"};
    // The hyphen decides only when the letters tie, so co-a (4) comes just before coa (2), and
    // co-op (1) just before coop (3); cooq (0) is last.
    QTest::newRow("name: hyphen weighs less") << words << byName << QList<int>{4, 2, 1, 3, 0};
}

void TestFileListOrder::sort() {
    QFETCH(QStringList, paths);
    QFETCH(QString, command);
    QFETCH(QList<int>, order);
    StartWith(paths);
    const QList<std::int32_t> before = w.ListFileIDs();
    // Counting starts after setup, so the check below sees only the writes the command makes.
    w.CountFileWrites();
    w.action(command)->trigger();
    QCOMPARE(Order(before), order);
    QCOMPARE(w.FileOrderProblem(), QString());
    // Only the rows whose place changed are rewritten.
    QCOMPARE(w.FileWrites("update"), w.MovedSince(before));
}

void TestFileListOrder::commandsOnShortLists_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("updates"); // the most rows the command may rewrite
    QTest::addColumn<int>("draws");
    QTest::newRow("sort by name, empty") << 0 << "actSortByFilenameOnly" << 0 << 0;
    QTest::newRow("sort by path, empty") << 0 << "actSortByPathAndFilename" << 0 << 0;
    QTest::newRow("reverse, empty") << 0 << "actReverseList" << 0 << 0;
    QTest::newRow("reverse, one entry") << 1 << "actReverseList" << 0 << 0;
    QTest::newRow("randomize, empty") << 0 << "actRandomizeList" << 0 << 0;
    QTest::newRow("randomize, one entry") << 1 << "actRandomizeList" << 0 << 0;
    QTest::newRow("reverse, five entries") << 5 << "actReverseList" << 4 << 0; // the middle one stays
    // Five entries take four draws with bounds 5, 4, 3, 2; the last place needs none.
    QTest::newRow("randomize, five entries") << 5 << "actRandomizeList" << 5 << 4;
}

void TestFileListOrder::commandsOnShortLists() {
    QFETCH(int, count);
    QFETCH(QString, command);
    QFETCH(int, updates);
    QFETCH(int, draws);
    StartWith(Paths(count));
    const QList<std::int32_t> before = w.ListFileIDs();
    w.CountFileWrites();
    // With no values every draw returns 0, which keeps the first remaining entry each pass, as the
    // "draw 0 keeps" row shows.
    ScriptedDraws scripted({});
    w.action(command)->trigger();
    // Only the rows whose place changed are rewritten.
    QCOMPARE(w.FileWrites("update"), w.MovedSince(before));
    QVERIFY(w.FileWrites("update") <= updates);
    QCOMPARE(scripted.asked.size(), draws);
    QCOMPARE(w.FileOrderProblem(), QString());
    if (command == QLatin1String("actReverseList")) {
        // Built from reverse iterators, so this is before read back to front.
        QList<std::int32_t> reversed(before.crbegin(), before.crend());
        QCOMPARE(w.ListFileIDs(), reversed);
    }
}

void TestFileListOrder::reverseTwiceRestores() {
    StartWith(Paths(6));
    const QList<std::int32_t> before = w.ListFileIDs();
    w.action(QStringLiteral("actReverseList"))->trigger();
    // The first entry now is the one that was at place 5.
    QCOMPARE(Order(before), (QList<int>{5, 4, 3, 2, 1, 0}));
    w.action(QStringLiteral("actReverseList"))->trigger();
    QCOMPARE(w.ListFileIDs(), before);
    QCOMPARE(w.FileOrderProblem(), QString());
}

void TestFileListOrder::randomizeWithScriptedDraws_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("draws");
    QTest::addColumn<QList<int>>("asked"); // the n of each draw
    QTest::addColumn<QList<int>>("order");
    // Each draw picks among the entries not yet placed, and its bound shrinks by one per pass.
    QTest::newRow("two entries, draw 1 swaps") << 2 << QList<int>{1} << QList<int>{2} << QList<int>{1, 0};
    QTest::newRow("two entries, draw 0 keeps") << 2 << QList<int>{0} << QList<int>{2} << QList<int>{0, 1};
    // Pass 0 brings place 2 to the front, pass 2 brings place 3 before place 2.
    QTest::newRow("five entries") << 5 << QList<int>{2, 0, 1, 0} << QList<int>{5, 4, 3, 2}
                                  << QList<int>{2, 0, 3, 1, 4};
    // Taking the last remaining entry every pass yields the full reversal.
    QTest::newRow("five entries, the last first each time")
        << 5 << QList<int>{4, 3, 2, 1} << QList<int>{5, 4, 3, 2} << QList<int>{4, 3, 2, 1, 0};
}

void TestFileListOrder::randomizeWithScriptedDraws() {
    QFETCH(int, count);
    QFETCH(QList<int>, draws);
    QFETCH(QList<int>, asked);
    QFETCH(QList<int>, order);
    StartWith(Paths(count));
    const QList<std::int32_t> before = w.ListFileIDs();
    w.CountFileWrites();
    ScriptedDraws scripted(draws);
    w.action(QStringLiteral("actRandomizeList"))->trigger();
    QCOMPARE(scripted.asked, asked);
    QCOMPARE(Order(before), order);
    QCOMPARE(w.FileOrderProblem(), QString());
    QCOMPARE(w.FileWrites("update"), w.MovedSince(before)); // nothing written for what stayed
}

void TestFileListOrder::randomizeWithSeededGenerator() {
    StartWith(Paths(30));
    const QList<std::int32_t> start = w.ListFileIDs();
    QList<int> identity;
    for (int i = 0; i < 30; ++i) {
        identity << i;
    }
    // Resets to the start order, seeds, shuffles and returns the result as places in the start
    // order.
    const auto shuffleFromStart = [&](std::uint64_t seed) {
        // The paths are numbered with leading zeros, so sorting by path gives the start again.
        w.action(QStringLiteral("actSortByPathAndFilename"))->trigger();
        if (w.ListFileIDs() != start) {
            // QVERIFY returns with no value and cannot be used in a lambda that returns a list, so
            // a failed reset aborts the whole run.
            qFatal("sorting did not give the start order");
        }
        RandSeed(seed);
        w.action(QStringLiteral("actRandomizeList"))->trigger();
        return Order(start);
    };
    // These checks hold for the generator's output on these particular seeds: the same seed twice
    // gives the same order, and another seed gives a different one.
    const QList<int> first = shuffleFromStart(20261224);
    QVERIFY(first != identity);
    QCOMPARE(shuffleFromStart(20261224), first);
    QVERIFY(shuffleFromStart(1) != first);
    QCOMPARE(w.FileOrderProblem(), QString());
}

void TestFileListOrder::randomizeGivesEveryOrder() {
    StartWith(Paths(3));
    const QList<std::int32_t> ids = w.ListFileIDs();
    RandSeed(7);
    // Counts how often each resulting sequence of ids appears.
    QHash<QList<std::int32_t>, int> seen;
    const int runs = 600;
    for (int i = 0; i < runs; ++i) {
        // Each run shuffles the order the previous run left, not the start order.
        w.action(QStringLiteral("actRandomizeList"))->trigger();
        ++seen[w.ListFileIDs()];
    }
    // Six orders, each about a sixth of the time (100 expected; the bounds are over four standard
    // deviations away).
    QCOMPARE(seen.size(), 6);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        QVERIFY2(it.value() > 60 && it.value() < 140, qPrintable(QString::number(it.value())));
    }
    QCOMPARE(w.FileOrderProblem(), QString());
    // 600 shuffles leave the number of entries unchanged.
    QCOMPARE(w.ListFileIDs().size(), ids.size());
}

void TestFileListOrder::currentFileStaysCurrent_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("draws");
    QTest::newRow("sort by name") << "actSortByFilenameOnly" << QList<int>{};
    QTest::newRow("sort by path") << "actSortByPathAndFilename" << QList<int>{};
    QTest::newRow("reverse") << "actReverseList" << QList<int>{};
    // Four entries, bounds 4, 3, 2: draw 3 brings place 3 to the front, giving 3, 0, 1, 2, and the
    // zeros keep that, so the current file moves from place 1 to place 2.
    QTest::newRow("randomize") << "actRandomizeList" << QList<int>{3, 0, 0};
}

void TestFileListOrder::currentFileStaysCurrent() {
    QFETCH(QString, command);
    QFETCH(QList<int>, draws);
    // Each command moves place 1: by name or path the cbr file goes first, reverse puts it at
    // place 2, and the scripted shuffle does likewise.
    const QStringList files{
        Fixture(QStringLiteral("tone_wav_44100_2.wav")), Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
        Fixture(QStringLiteral("tone_ogg_44100_2.ogg")), Fixture(QStringLiteral("tone_m4a_44100_2.m4a"))};
    StartWith(files, 1);
    const std::int32_t current = w.ListFileIDs().at(1);
    QCOMPARE(w.state().Player.CurFileID, current);
    ScriptedDraws scripted(draws);

    w.action(command)->trigger();

    const QList<std::int32_t> ids = w.ListFileIDs();
    const auto place = static_cast<int>(ids.indexOf(current));
    QVERIFY(place != 1); // every command here moves it
    QCOMPARE(w.state().Player.CurFileID, current);
    // Only the current file is shown bold, by its file name.
    QCOMPARE(w.BoldTexts(w.fm().vstFileList), QStringList{QFileInfo(files.at(1)).fileName()});
    // The stored FileOrdIdx is the zero-based place in the new order.
    QCOMPARE(w.DbValue("SELECT FileOrdIdx FROM Files WHERE FileID = ?", {current}), QString::number(place));
    QCOMPARE(w.BookField(UntitledAbookID, QStringLiteral("AbookFileID")), QString::number(current));
    QCOMPARE(PlaybackState, psStopped); // nothing was started

    // Next follows the new order, so it must pick the entry after the current file's new place.
    w.action(QStringLiteral("actNext"))->trigger();
    if (place + 1 < ids.size()) {
        QCOMPARE(w.state().Player.CurFileID, ids.at(place + 1));
    } else {
        QCOMPARE(w.state().Player.CurFileID, current); // the last one has no next
    }
}

void TestFileListOrder::filesAddedAfterASortGoAtTheEnd() {
    StartWith({"/s/c.mp3", "/s/b.mp3"});
    // The sort stores c and b as b, c; the file added next is appended, not sorted in.
    w.action(QStringLiteral("actSortByFilenameOnly"))->trigger();
    w.answerer().Queue(DialogAnswer::OpenFiles({QStringLiteral("/s/a.mp3")}));
    w.action(QStringLiteral("actAddFile"))->trigger();
    QStringList paths;
    // Reads the model's nodes, so the check covers the list the model holds and not only the ids.
    for (const TFileNodeData& node : w.fm().fileListModel()->nodes()) {
        paths << node.FilePath;
    }
    QCOMPARE(paths, (QStringList{"/s/b.mp3", "/s/c.mp3", "/s/a.mp3"}));
    QCOMPARE(w.FileOrderProblem(), QString());
}

QTEST_MAIN(TestFileListOrder)
#include "tst_filelistorder.moc"
