// File list drag and drop: where a drop goes, files and folders from other programs, moves of the
// list's own selection, the refused spots, and the current file through it all.

#include "windowfixture.h"

#include "common/audiofiles.h"
#include "ui/mainwindow/filelist/filelistdragdrop.h"
#include "ui/mainwindow/filelist/filelisteditor.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace velmora;
using namespace velmora::test;

// Checks the file list's drag and drop by sending synthetic Qt drag events to the list's viewport,
// or by calling the drag-drop helper's DropModeAt, vstFileListDragOver and vstFileListDragDrop
// directly with a mode and a target place. Each test function starts a fresh window fixture
// through init and cleanup, fills the list with StartWith and, where writes matter, starts
// CountFileWrites only after that setup. Outside drags carry a uri list made by UriList; the
// list's own drags carry the model's mime data. Results are checked through list paths and IDs,
// counts of database writes, stored bytes and the files on disk. The macro lets TDropMode serve as
// a data column.
Q_DECLARE_METATYPE(velmora::TDropMode)

namespace {

// What another program offers for dropped files and folders.
std::unique_ptr<QMimeData> UriList(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) {
        // fromLocalFile gives each absolute path a file URL; setUrls then offers them as a
        // text/uri-list, the same format a file manager sends.
        urls << QUrl::fromLocalFile(path);
    }
    data->setUrls(urls);
    return data;
}

} // namespace

// One WindowFixture is shared by every test function, and init and cleanup set it up and tear it
// down around each data row, so no row sees another's list or database.
class TestFileListDrop : public QObject {
    Q_OBJECT

    WindowFixture w;

    FileListDragDrop& dnd() const { return w.fm().fileListEditor().dragDrop(); }
    QWidget* viewport() const { return w.fm().vstFileList->viewport(); }
    // A point of the viewport: on an entry's text, beside it in the upper or lower half of its row, or
    // below the last entry.
    QPoint PointAt(const QString& where, int place) const {
        // The place is ignored for "nowhere", which always measures from the last row; every other
        // "where" measures the row at the given place.
        const QTreeView* list = w.fm().vstFileList;
        if (where == QLatin1String("nowhere")) {
            const QRect last =
                list->visualRect(w.fm().fileListModel()->index(w.fm().fileListModel()->rowCount() - 1));
            // 30 pixels below the bottom of the last row lies outside every entry, so the point
            // hits no row at all.
            return QPoint(20, last.bottom() + 30);
        }
        const QRect row = list->visualRect(w.fm().fileListModel()->index(place));
        if (where == QLatin1String("text")) {
            // Four pixels in from the row's left edge at its vertical centre lands on the entry's
            // text.
            return QPoint(row.left() + 4, row.center().y());
        }
        // Ten pixels in from the right edge lies beside the text but still inside the row; the
        // top+1 and bottom-1 rows pick a half, e.g. a row spanning y 20 to 39 gives 21 for upper
        // and 38 for lower.
        const int x = row.right() - 10;
        return where == QLatin1String("upper") ? QPoint(x, row.top() + 1) : QPoint(x, row.bottom() - 1);
    }
    // Drags data from another program to the point and drops it there; whether the drop was taken.
    bool DropFromOutside(const QMimeData& data, const QPoint& at, Qt::DropActions actions = Qt::CopyAction) {
        // Enter, move and drop are sent in that order, as a real drag would deliver them, because
        // the view decides acceptance on enter and move before it sees a drop.
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &move);
        // A refused move ends the drag with a leave event, with no drop, which is what a program's
        // drag sees when the target says no.
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(viewport(), &leave);
            return false;
        }
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &drop);
        return drop.isAccepted();
    }

private slots:
    // Runs before every data row of every test function, so each starts from a freshly set-up
    // window.
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void listIsSetUpForDragAndDrop();
    void dropModeAt_data();
    void dropModeAt();
    void dragOver_data();
    void dragOver();
    void dropFilesFromAnotherProgram_data();
    void dropFilesFromAnotherProgram();
    void dropOnAnEntryIsRefused();
    void dropFolders_data();
    void dropFolders();
    void droppedNamesKeepTheirBytes_data();
    void droppedNamesKeepTheirBytes();
    void dropEffect_data();
    void dropEffect();
    void outsideDragIsAnsweredCopy_data();
    void outsideDragIsAnsweredCopy();
    void ownFormatFromAnotherProgramDoesNothing();
    void moveSelection_data();
    void moveSelection();
    void dropBeforeTheCurrentFileKeepsItCurrent();
};

void TestFileListDrop::listIsSetUpForDragAndDrop() {
    w.StartWith({"/x/0.mp3", "/x/1.mp3", "/x/2.mp3"});
    const QTreeView* list = w.fm().vstFileList;
    QVERIFY(list->dragEnabled());
    QVERIFY(viewport()->acceptDrops());
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    FileListModel* model = w.fm().fileListModel();
    // The model offers only the move action for its own entries; copies of entries within the list
    // are not offered.
    QCOMPARE(model->supportedDragActions(), Qt::DropActions(Qt::MoveAction));
    QVERIFY(model->flags(model->index(1)).testFlag(Qt::ItemIsDragEnabled));
    // The entries travel only in the list's own format, which other programs do not take.
    const std::unique_ptr<QMimeData> data(model->mimeData({model->index(2), model->index(0)}));
    // The data contains exactly one format, the list's own, so a text or file-accepting program
    // finds nothing it can take.
    QCOMPARE(data->formats(), QStringList{QLatin1String(FileListMimeType)});
    const QList<std::int32_t> ids = w.ListFileIDs();
    // IDs follow the order of the index list, not the list order, each ended by a newline: indexes
    // 2 then 0 give the ID at place 2, newline, the ID at place 0, newline.
    QCOMPARE(data->data(QLatin1String(FileListMimeType)),
             QByteArray::number(ids.at(2)) + '\n' + QByteArray::number(ids.at(0)) + '\n');
}

void TestFileListDrop::dropModeAt_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("place");
    QTest::addColumn<TDropMode>("mode");
    QTest::addColumn<int>("target");
    // Target is the place asked for in every row except "nowhere", where no entry is hit and the
    // found place is -1.
    QTest::newRow("on the text") << "text" << 1 << TDropMode::dmOnNode << 1;
    QTest::newRow("beside, upper half") << "upper" << 1 << TDropMode::dmAbove << 1;
    QTest::newRow("beside, lower half") << "lower" << 1 << TDropMode::dmBelow << 1;
    QTest::newRow("first entry, upper half") << "upper" << 0 << TDropMode::dmAbove << 0;
    QTest::newRow("last entry, lower half") << "lower" << 2 << TDropMode::dmBelow << 2;
    QTest::newRow("below the last entry") << "nowhere" << -1 << TDropMode::dmNowhere << -1;
}

void TestFileListDrop::dropModeAt() {
    QFETCH(QString, where);
    QFETCH(int, place);
    QFETCH(TDropMode, mode);
    QFETCH(int, target);
    w.StartWith({"/x/0.mp3", "/x/1.mp3", "/x/2.mp3"});
    // Starts at -2, a value no row expects, so a DropModeAt call that never writes the found place
    // fails the comparison.
    int found = -2;
    QCOMPARE(dnd().DropModeAt(PointAt(where, place), found), mode);
    QCOMPARE(found, target);
}

void TestFileListDrop::dragOver_data() {
    QTest::addColumn<QString>("source"); // "outside", "list", "other" (another control of ours)
    QTest::addColumn<TDropMode>("mode");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("accept");
    // With places 1 and 3 selected: drops from another program are taken above, below and nowhere,
    // and refused only onto an entry.
    QTest::newRow("outside, above") << "outside" << TDropMode::dmAbove << 0 << true;
    QTest::newRow("outside, below") << "outside" << TDropMode::dmBelow << 2 << true;
    QTest::newRow("outside, nowhere") << "outside" << TDropMode::dmNowhere << -1 << true;
    QTest::newRow("outside, on") << "outside" << TDropMode::dmOnNode << 0 << false;
    // A drag of the list's own selection is refused beside a selected entry (place 1 here) and
    // onto any entry, but taken beside an unselected one or below the list.
    QTest::newRow("list, beside an unselected entry") << "list" << TDropMode::dmAbove << 0 << true;
    QTest::newRow("list, beside a selected entry") << "list" << TDropMode::dmBelow << 1 << false;
    QTest::newRow("list, on") << "list" << TDropMode::dmOnNode << 0 << false;
    QTest::newRow("list, nowhere") << "list" << TDropMode::dmNowhere << -1 << true;
    // A drag from another control of the window is refused even at a spot the other sources may
    // use.
    QTest::newRow("another control") << "other" << TDropMode::dmAbove << 0 << false;
}

void TestFileListDrop::dragOver() {
    QFETCH(QString, source);
    QFETCH(TDropMode, mode);
    QFETCH(int, target);
    QFETCH(bool, accept);
    w.StartWith({"/x/0.mp3", "/x/1.mp3", "/x/2.mp3", "/x/3.mp3"});
    w.SelectFiles({1, 3});
    // A null source is what the helper gets for data from another program; the list itself and the
    // book list are passed as real objects.
    const QObject* from = nullptr;
    if (source == QLatin1String("list")) {
        from = w.fm().vstFileList;
    } else if (source == QLatin1String("other")) {
        from = w.fm().vstBookList;
    }
    QCOMPARE(dnd().vstFileListDragOver(from, mode, target), accept);
}

void TestFileListDrop::dropFilesFromAnotherProgram_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("place");
    QTest::addColumn<QStringList>("expected"); // "0".."3": the entries there before; "b", "c": dropped
    // Dropped files go in as a block in their dropped order: "above" place 1 puts b and c between
    // 0 and 1, "below" place 1 puts them between 1 and 2.
    QTest::newRow("above") << "upper" << 1 << QStringList{"0", "b", "c", "1", "2", "3"};
    QTest::newRow("below") << "lower" << 1 << QStringList{"0", "1", "b", "c", "2", "3"};
    QTest::newRow("above the first") << "upper" << 0 << QStringList{"b", "c", "0", "1", "2", "3"};
    QTest::newRow("below the last") << "lower" << 3 << QStringList{"0", "1", "2", "3", "b", "c"};
    // Below the last entry and nowhere both append, so their orders match.
    QTest::newRow("nowhere") << "nowhere" << -1 << QStringList{"0", "1", "2", "3", "b", "c"};
}

void TestFileListDrop::dropFilesFromAnotherProgram() {
    QFETCH(QString, where);
    QFETCH(int, place);
    QFETCH(QStringList, expected);
    const QString root = w.HomeDir(QStringLiteral("drop"));
    const QString b = MakeFile(root, QStringLiteral("b.mp3"));
    const QString notes = MakeFile(root, QStringLiteral("notes.txt"));
    // The upper-case extension is meant to be taken like a lower-case one, while notes.txt is
    // dropped alongside but never appears in any expected order.
    const QString c = MakeFile(root, QStringLiteral("c.MP3"));
    w.StartWith({"/x/0.mp3", "/x/1.mp3", "/x/2.mp3", "/x/3.mp3"});
    w.CountFileWrites();

    const auto data = UriList({b, notes, c});
    QVERIFY(DropFromOutside(*data, PointAt(where, place)));

    QStringList paths;
    for (const QString& entry : expected) {
        // Maps each expected name back to a path: "b" and "c" to the dropped files, a digit to its
        // /x/ entry.
        paths << (entry == QLatin1String("b") ? b : entry == QLatin1String("c") ? c : "/x/" + entry + ".mp3");
    }
    QCOMPARE(w.ListPaths(), paths);
    QCOMPARE(w.FileOrderProblem(), QString());
    // Two inserts for three dropped paths: only b.mp3 and c.MP3 are stored, the text file adds no
    // row.
    QCOMPARE(w.FileWrites("insert"), 2);
    // The drop ends with a renumbering that rewrites only the rows whose place changed.
    QCOMPARE(w.FileWrites("update"), w.FileWrites("moved"));
    // The dropped files themselves stay where they are.
    QVERIFY(QFile::exists(b) && QFile::exists(c) && QFile::exists(notes));
}

void TestFileListDrop::dropOnAnEntryIsRefused() {
    const QString b = MakeFile(w.HomeDir(QStringLiteral("drop")), QStringLiteral("b.mp3"));
    w.StartWith({"/x/0.mp3", "/x/1.mp3"});
    w.CountFileWrites();
    const auto data = UriList({b});
    // The mouse over an entry's text makes the view refuse the move, so no drop event is sent and
    // the list and database stay as they were.
    QVERIFY(!DropFromOutside(*data, PointAt(QStringLiteral("text"), 1)));
    QCOMPARE(w.ListPaths(), (QStringList{"/x/0.mp3", "/x/1.mp3"}));
    QCOMPARE(w.FileWrites("insert") + w.FileWrites("update"), 0);

    // The handler itself, asked with "on": nothing inserted, the list renumbered all the same.
    Qt::DropAction effect = Qt::IgnoreAction;
    // A direct call bypasses the view's refusal; a null source marks the data as coming from
    // another program.
    dnd().vstFileListDragDrop(nullptr, data.get(), Qt::CopyAction, effect, TDropMode::dmOnNode, 1);
    QCOMPARE(w.ListPaths(), (QStringList{"/x/0.mp3", "/x/1.mp3"}));
    QCOMPARE(w.FileWrites("insert"), 0);
    QCOMPARE(w.FileWrites("update"), 0); // renumbered, but nothing moved
}

void TestFileListDrop::dropFolders_data() {
    QTest::addColumn<QStringList>("dropped"); // "folder", "empty" (no supported files), "file", "text"
    // Rows mix folders and single files in both orders to show that each dropped name is expanded
    // in place and the results keep the dropped order.
    QTest::newRow("folder") << QStringList{"folder"};
    QTest::newRow("folder, then a file") << QStringList{"folder", "file"};
    QTest::newRow("file, then a folder") << QStringList{"file", "folder"};
    QTest::newRow("folder without supported files") << QStringList{"empty"};
    QTest::newRow("a text file alone") << QStringList{"text"};
}

void TestFileListDrop::dropFolders() {
    QFETCH(QStringList, dropped);
    const QString root = w.HomeDir(QStringLiteral("drop"));
    // The Book folder holds supported files at three depths and a picture; Empty holds only a text
    // file.
    const QString folder = root + QStringLiteral("/Book");
    MakeFile(folder, QStringLiteral("01.mp3"));
    MakeFile(folder, QStringLiteral("cover.jpg"));
    MakeFile(folder, QStringLiteral("cd2/02.ogg"));
    MakeFile(folder, QStringLiteral("cd2/deeper/03.m4b"));
    const QString empty = root + QStringLiteral("/Empty");
    MakeFile(empty, QStringLiteral("readme.txt"));
    const QString file = MakeFile(root, QStringLiteral("extra.wav"));
    const QString text = MakeFile(root, QStringLiteral("notes.txt"));
    w.StartWith({"/x/0.mp3"});
    w.CountFileWrites();

    QStringList names;
    QStringList expected{"/x/0.mp3"};
    for (const QString& kind : dropped) {
        if (kind == QLatin1String("folder")) {
            names << folder;
            // Whatever FindSupportedFiles returns for the folder, in its order, is what the drop
            // must add, so subfolders and the filtering of cover.jpg follow the same rule as the
            // shared helper.
            expected << FindSupportedFiles(folder);
        } else if (kind == QLatin1String("empty")) {
            names << empty;
        } else if (kind == QLatin1String("file")) {
            names << file;
            expected << file;
        } else {
            names << text;
        }
    }
    const auto data = UriList(names);
    // Every row, even one with nothing supported in it, still expects the drop to be taken; only
    // the list content differs.
    QVERIFY(DropFromOutside(*data, PointAt(QStringLiteral("nowhere"), -1)));
    QCOMPARE(w.ListPaths(), expected);
    QCOMPARE(w.FileOrderProblem(), QString());
    // One entry was there before the drop, so every other expected path is one insert.
    QCOMPARE(w.FileWrites("insert"), expected.size() - 1);
    QCOMPARE(w.FileWrites("update"), w.FileWrites("moved")); // only rows whose place changed
}

void TestFileListDrop::droppedNamesKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("uriList"); // "<folder>": the percent-encoded folder holding the files
    QTest::addColumn<bool>("both");          // both files come, else only the Latin-1 one
    // The first two rows name the folder, plain and with an explicit localhost host and trailing
    // slash, so both files come.
    QTest::newRow("the folder") << QByteArray("file://<folder>\r\n") << true;
    QTest::newRow("the folder, host named") << QByteArray("file://localhost<folder>/\r\n") << true;
    // A line starting with # is a comment in a uri list and must be skipped; the file named after
    // it is the only one taken.
    QTest::newRow("the file, comment before")
        << QByteArray("# from a file manager\r\nfile://<folder>/02%20Kapitel%20%FCber.mp3\r\n") << false;
    // The short file: form without slashes, lower-case percent hex and a bare newline must parse
    // the same as the full form.
    QTest::newRow("the file, short form") << QByteArray("file:<folder>/02%20Kapitel%20%fcber.mp3\n") << false;
}

void TestFileListDrop::droppedNamesKeepTheirBytes() {
    // A file manager sends each name as its percent-encoded bytes; a Latin-1 chapter among UTF-8 ones
    // must arrive as itself, be stored with those bytes and stay through Remove Missing Files.
    QFETCH(QByteArray, uriList);
    QFETCH(bool, both);
    // The folder name itself holds a non-ASCII character, so its stored bytes are checked as well
    // as the chapter's.
    const QString folder = w.HomeDir(QStringLiteral("drop/Buch \u00FC"));
    const QByteArray latin1 = "02 Kapitel \xFC"
                              "ber.mp3";
    const QString first = CopyFixtureAs(QStringLiteral("tone_cbr_44100_2.mp3"), folder, "01 Kapitel.mp3");
    // The second copy's name is the raw bytes, not a QString, so the file on disk carries the
    // single non-UTF-8 byte.
    const QString second = CopyFixtureAs(QStringLiteral("tone_cbr_44100_2.mp3"), folder, latin1);
    w.StartWith({});
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 uriList.replace("<folder>", EncodeFileName(folder).toPercentEncoding("/")));

    QVERIFY(DropFromOutside(data, PointAt(QStringLiteral("nowhere"), -1)));

    const QStringList expected = both ? QStringList{first, second} : QStringList{second};
    QCOMPARE(w.ListPaths(), expected);
    // SQLite's hex() returns upper-case digits, so the expected bytes are hexed and upper-cased to
    // compare the stored path byte for byte.
    QCOMPARE(w.DbValue(QStringLiteral("SELECT hex(FilePath) FROM Files WHERE FilePath LIKE '%ber.mp3'")),
             QString::fromLatin1((EncodeFileName(folder) + '/' + latin1).toHex().toUpper()));
    // Remove Missing Files checks each stored path on disk; the lists match only if the stored
    // bytes still name the real files.
    w.action(QStringLiteral("actRemoveMissingFiles"))->trigger();
    QCOMPARE(w.ListPaths(), expected);
}

void TestFileListDrop::dropEffect_data() {
    QTest::addColumn<bool>("fromList");
    QTest::addColumn<int>("allowed");
    QTest::addColumn<int>("effect");
    // From another program, the handler reports copy when copy is allowed, and ignore when only
    // move is offered.
    QTest::newRow("another program, copy allowed")
        << false << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::CopyAction);
    QTest::newRow("another program, only move") << false << int(Qt::MoveAction) << int(Qt::IgnoreAction);
    // The list's own entries are reported as moved.
    QTest::newRow("the list's own entries") << true << int(Qt::MoveAction) << int(Qt::MoveAction);
}

void TestFileListDrop::dropEffect() {
    QFETCH(bool, fromList);
    QFETCH(int, allowed);
    QFETCH(int, effect);
    const QString b = MakeFile(w.HomeDir(QStringLiteral("drop")), QStringLiteral("b.mp3"));
    w.StartWith({"/x/0.mp3", "/x/1.mp3"});
    w.SelectFiles({0});
    std::unique_ptr<QMimeData> data;
    if (fromList) {
        FileListModel* model = w.fm().fileListModel();
        data.reset(model->mimeData({model->index(0)}));
    } else {
        data = UriList({b});
    }
    // Starts at copy so a row expecting ignore proves the handler wrote the effect.
    Qt::DropAction reported = Qt::CopyAction;
    dnd().vstFileListDragDrop(fromList ? w.fm().vstFileList : nullptr, data.get(), Qt::DropActions(allowed),
                              reported, TDropMode::dmNowhere, -1);
    QCOMPARE(int(reported), effect);
    // The files are inserted whatever is reported back; the own entry moved to the end.
    const QStringList moved{"/x/1.mp3", "/x/0.mp3"};
    const QStringList added{"/x/0.mp3", "/x/1.mp3", b};
    QCOMPARE(w.ListPaths(), fromList ? moved : added);
    QVERIFY(QFile::exists(b));
}

void TestFileListDrop::outsideDragIsAnsweredCopy_data() {
    QTest::addColumn<int>("allowed");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("taken");
    QTest::newRow("copy") << int(Qt::CopyAction) << int(Qt::NoModifier) << true;
    QTest::newRow("copy or move") << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::NoModifier) << true;
    // Shift usually asks a drag for a move; an outside drag must still be answered with copy.
    QTest::newRow("copy or move, Shift held")
        << int(Qt::CopyAction | Qt::MoveAction) << int(Qt::ShiftModifier) << true;
    // With only move offered there is no copy to answer, so the move is refused and the drop is
    // never sent.
    QTest::newRow("only move") << int(Qt::MoveAction) << int(Qt::NoModifier) << false;
}

void TestFileListDrop::outsideDragIsAnsweredCopy() {
    // Another program learns the answer while its drag goes on and when it ends: a source that deletes
    // its files after "move" must never hear it.
    QFETCH(int, allowed);
    QFETCH(int, modifiers);
    QFETCH(bool, taken);
    const QString b = MakeFile(w.HomeDir(QStringLiteral("drop")), QStringLiteral("b.mp3"));
    w.StartWith({"/x/0.mp3"});
    const auto data = UriList({b});
    // The place is ignored for "nowhere".
    const QPoint at = PointAt(QStringLiteral("nowhere"), 0);
    const auto actions = Qt::DropActions(allowed);
    const auto keys = Qt::KeyboardModifiers(modifiers);
    QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, keys);
    QCoreApplication::sendEvent(viewport(), &enter);
    QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, keys);
    QCoreApplication::sendEvent(viewport(), &move);
    QDropEvent drop(at, actions, data.get(), Qt::LeftButton, keys);
    if (move.isAccepted()) {
        QCoreApplication::sendEvent(viewport(), &drop);
    }
    for (const QDropEvent* answer :
         {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
        // For each of the three events, an answer of move is allowed only if the event was
        // refused.
        QVERIFY(answer->dropAction() != Qt::MoveAction || !answer->isAccepted());
    }
    QCOMPARE(move.isAccepted(), taken);
    QCOMPARE(drop.isAccepted(), taken);
    if (taken) {
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QCOMPARE(move.dropAction(), Qt::CopyAction);
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
    }
    QCOMPARE(w.ListPaths(), taken ? QStringList({"/x/0.mp3", b}) : QStringList({"/x/0.mp3"}));
    QVERIFY(QFile::exists(b));
}

void TestFileListDrop::ownFormatFromAnotherProgramDoesNothing() {
    w.StartWith({"/x/0.mp3", "/x/1.mp3", "/x/2.mp3"});
    w.SelectFiles({2});
    w.CountFileWrites();
    QMimeData data;
    // The list's own format with an ID in it, but no source object, as if another program had
    // copied the format.
    data.setData(QLatin1String(FileListMimeType), "1\n");
    Qt::DropAction effect = Qt::IgnoreAction;
    // Both actions allowed and a valid spot above the first entry, so only the missing source
    // keeps anything from happening.
    dnd().vstFileListDragDrop(nullptr, &data, Qt::CopyAction | Qt::MoveAction, effect, TDropMode::dmAbove, 0);
    QCOMPARE(w.ListPaths(), (QStringList{"/x/0.mp3", "/x/1.mp3", "/x/2.mp3"}));
    QCOMPARE(w.FileWrites("insert") + w.FileWrites("update"), 0);
    // Without a data object nothing happens at all.
    dnd().vstFileListDragDrop(nullptr, nullptr, Qt::CopyAction, effect, TDropMode::dmAbove, 0);
    QCOMPARE(w.FileWrites("insert") + w.FileWrites("update"), 0);
}

void TestFileListDrop::moveSelection_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<TDropMode>("mode");
    QTest::addColumn<int>("target");
    QTest::addColumn<QList<int>>("order"); // the former places, in the new order
    QTest::newRow("1 and 3 above 0") << QList<int>{1, 3} << TDropMode::dmAbove << 0
                                     << QList<int>{1, 3, 0, 2, 4};
    QTest::newRow("1 and 3 below 0") << QList<int>{1, 3} << TDropMode::dmBelow << 0
                                     << QList<int>{0, 1, 3, 2, 4};
    QTest::newRow("1 and 3 below 4") << QList<int>{1, 3} << TDropMode::dmBelow << 4
                                     << QList<int>{0, 2, 4, 1, 3};
    QTest::newRow("1 and 3 above 2") << QList<int>{1, 3} << TDropMode::dmAbove << 2
                                     << QList<int>{0, 1, 3, 2, 4};
    // The selection is given as 3 then 0 but arrives as 0 then 3, so the block follows list order,
    // not selection order.
    QTest::newRow("3 and 0 nowhere") << QList<int>{3, 0} << TDropMode::dmNowhere << -1
                                     << QList<int>{1, 2, 4, 0, 3};
    // A single selected entry moved from the end to the front shifts every other entry down by
    // one.
    QTest::newRow("4 above 0") << QList<int>{4} << TDropMode::dmAbove << 0 << QList<int>{4, 0, 1, 2, 3};
}

void TestFileListDrop::moveSelection() {
    QFETCH(QList<int>, selected);
    QFETCH(TDropMode, mode);
    QFETCH(int, target);
    QFETCH(QList<int>, order);
    w.StartWith({"/x/0.mp3", "/x/1.mp3", "/x/2.mp3", "/x/3.mp3", "/x/4.mp3"});
    const QList<std::int32_t> before = w.ListFileIDs();
    w.SelectFiles(selected);
    w.CountFileWrites();

    // The test first confirms the view would accept this spot, so the drop below is one a real
    // drag could make.
    QVERIFY(dnd().vstFileListDragOver(w.fm().vstFileList, mode, target));
    // The data is built from no indexes at all, yet entries move, so the moved entries come from
    // the list's selection rather than from the data.
    const std::unique_ptr<QMimeData> data(w.fm().fileListModel()->mimeData({}));
    Qt::DropAction effect = Qt::IgnoreAction;
    dnd().vstFileListDragDrop(w.fm().vstFileList, data.get(), Qt::MoveAction, effect, mode, target);

    QList<std::int32_t> expected;
    for (const int place : order) {
        expected << before.at(place);
    }
    QCOMPARE(w.ListFileIDs(), expected);
    QCOMPARE(w.FileOrderProblem(), QString());
    // Each entry whose place differs from before is written once and no other row is written.
    QCOMPARE(w.FileWrites("update"), w.MovedSince(before));
    QCOMPARE(w.FileWrites("insert") + w.FileWrites("delete"), 0);
    // The moved entries are still the selected ones.
    QList<std::int32_t> selectedIds;
    // SelectedPlaces is read after the move, so it gives the selected rows at their new places.
    for (const int place : w.fm().fileListEditor().SelectedPlaces()) {
        selectedIds << w.ListFileIDs().at(place);
    }
    QList<std::int32_t> wanted;
    for (const int place : order) {
        if (selected.contains(place)) {
            wanted << before.at(place);
        }
    }
    QCOMPARE(selectedIds, wanted);
}

void TestFileListDrop::dropBeforeTheCurrentFileKeepsItCurrent() {
    // Real fixture files are used so the current file can be played and advanced with Next.
    const QStringList files{Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
                            Fixture(QStringLiteral("tone_wav_44100_2.wav")),
                            Fixture(QStringLiteral("tone_ogg_44100_2.ogg"))};
    // The second argument makes the entry at place 1 the current file.
    w.StartWith(files, 1);
    const QList<std::int32_t> before = w.ListFileIDs();
    const std::int32_t current = before.at(1);
    const QString dropped = Fixture(QStringLiteral("tone_m4a_44100_2.m4a"));
    const auto data = UriList({dropped});
    // Dropping above the first entry pushes every entry down one place, the current file from 1 to
    // 2.
    QVERIFY(DropFromOutside(*data, PointAt(QStringLiteral("upper"), 0)));

    QCOMPARE(w.state().Player.CurFileID, current);
    // The current file is followed by its ID, not its place.
    QCOMPARE(w.ListFileIDs().at(2), current);
    // Only the current entry is drawn bold, and it is still the same file after the shift.
    QCOMPARE(w.BoldTexts(w.fm().vstFileList), QStringList{QFileInfo(files.at(1)).fileName()});
    // The stored order index of the current file matches its new zero-based place.
    QCOMPARE(w.DbValue("SELECT FileOrdIdx FROM Files WHERE FileID = ?", {current}), QStringLiteral("2"));
    // Next goes on from the new place.
    w.action(QStringLiteral("actNext"))->trigger();
    // The file after the current one is the old place 2, now at place 3, not whatever sits at the
    // current file's old place.
    QCOMPARE(w.state().Player.CurFileID, before.at(2));
}

// The test class is defined in this .cpp file, so its moc output is included here and QTEST_MAIN
// supplies main().
QTEST_MAIN(TestFileListDrop)
#include "tst_filelistdrop.moc"
