// The current book and the two lists: LoadAbook, FillBookList, FillFileList, the node records and the
// bold marks of the current book and the current file.

#include "windowfixture.h"

#include "ui/kit/skinslider.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/library/currentbook.h"

#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

class TestLists : public QObject {
    Q_OBJECT

    WindowFixture w;

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void bookListOrder_data();
    void bookListOrder();
    void fileListNodes();
    void loadAbookMovesTheBoldMarks();
    void loadAbookSameVolumeRaisesNoChange();
    void loadAbookMovesOnlyTheShownQuantity_data();
    void loadAbookMovesOnlyTheShownQuantity();
    void exportFollowsTheBook();
    void tabbingIntoAListPicksNothing();
};

void TestLists::bookListOrder_data() {
    QTest::addColumn<QStringList>("names"); // added in this order
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<int>>(
        "addedOrder"); // the shown books (after "<Untitled>") by their place in names

    QTest::newRow("empty library") << QStringList{} << QStringList{"<Untitled>"} << QList<int>{};
    QTest::newRow("by name") << QStringList{"Emma", "Dune", "Walden"}
                             << QStringList{"<Untitled>", "Dune", "Emma", "Walden"} << QList<int>{1, 0, 2};
    QTest::newRow("same name: lower identifier first")
        << QStringList{"Dune", "Atlas", "Dune"} << QStringList{"<Untitled>", "Atlas", "Dune", "Dune"}
        << QList<int>{1, 0, 2};
}

void TestLists::bookListOrder() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, addedOrder);

    QList<std::int32_t> ids;
    for (const QString& name : names) {
        ids << w.AddBook({.name = name});
    }
    QVERIFY(w.Start());
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstBookList), shown);

    const QVector<TAbookNodeData>& nodes = w.fm().bookListModel()->nodes();
    QCOMPARE(nodes.first().AbookID, UntitledAbookID);
    for (int i = 0; i < addedOrder.size(); ++i) {
        QCOMPARE(nodes.at(i + 1).AbookID, ids.at(addedOrder.at(i)));
    }
    // No book is picked after filling: Play Selected has nothing to act on yet.
    QVERIFY(!w.fm().vstBookList->currentIndex().isValid());
    QVERIFY(w.fm().vstBookList->selectionModel()->selectedRows().isEmpty());
}

void TestLists::fileListNodes() {
    const QStringList paths{Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
                            QStringLiteral("/books/dune/02 The Desert.mp3"),
                            QStringLiteral("loose-name.ogg")};
    const std::int32_t id = w.AddBook({.name = QStringLiteral("Dune"), .files = paths});
    w.AddBook({.name = QStringLiteral("Other"), .files = {QStringLiteral("/books/other/01.mp3")}});
    w.SetLastAbook(id);
    QVERIFY(w.Start());

    // Only the current book's files, in their order, each with its record.
    const QVector<TFileNodeData>& nodes = w.fm().fileListModel()->nodes();
    QCOMPARE(nodes.size(), 3);
    const QList<std::int32_t> ids = w.FileIDs(id);
    for (int i = 0; i < nodes.size(); ++i) {
        QCOMPARE(nodes.at(i).FileID, ids.at(i));
        QCOMPARE(nodes.at(i).FilePath, paths.at(i));
        QCOMPARE(nodes.at(i).FileOrdIdx, i);
    }
    QCOMPARE(WindowFixture::ListTexts(w.fm().vstFileList),
             (QStringList{"tone_cbr_44100_2.mp3", "02 The Desert.mp3", "loose-name.ogg"}));

    // Filling again after the library changed shows the change.
    w.AddFile(id, QStringLiteral("/books/dune/03.mp3"));
    w.fm().books().FillFileList();
    QCOMPARE(w.fm().fileListModel()->nodes().size(), 4);
    QCOMPARE(w.fm().fileListModel()->nodes().last().FileName, QStringLiteral("03.mp3"));
}

void TestLists::loadAbookMovesTheBoldMarks() {
    const QString first = Fixture(QStringLiteral("tone_cbr_44100_2.mp3"));
    const QString second = Fixture(QStringLiteral("tone_wav_44100_2.wav"));
    const std::int32_t dune = w.AddBook(
        {.name = QStringLiteral("Dune"), .files = {first, second}, .currentFile = 1, .posMs = 1000});
    const std::int32_t emma = w.AddBook({.name = QStringLiteral("Emma"), .files = {first}});
    w.SetLastAbook(dune);
    QVERIFY(w.Start());
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{"Dune"});
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstFileList), QStringList{"tone_wav_44100_2.wav"});

    // A book without a current file: no file is bold; the book mark moves at once.
    QSignalSpy repaint(w.fm().bookListModel(), &QAbstractItemModel::dataChanged);
    w.fm().books().LoadAbook(emma);
    QVERIFY(repaint.count() >= 1);
    QCOMPARE(w.state().Player.CurFileID, -1);
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{"Emma"});
    w.fm().books().FillFileList();
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstFileList), QStringList{});

    // The untitled book is marked as well.
    w.fm().books().LoadAbook(UntitledAbookID);
    QCOMPARE(WindowFixture::BoldTexts(w.fm().vstBookList), QStringList{"<Untitled>"});
    // LoadAbook leaves "last_abook" to the operations that change the book.
    QCOMPARE(w.DbValue(QStringLiteral("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = ?"),
                       {QStringLiteral("last_abook")}),
             QString::number(dune));
}

void TestLists::loadAbookSameVolumeRaisesNoChange() {
    const std::int32_t loud = w.AddBook({.name = QStringLiteral("Loud"), .volume = 100});
    const std::int32_t quiet = w.AddBook({.name = QStringLiteral("Quiet"), .volume = 30});
    w.SetLastAbook(loud);
    QVERIFY(w.Start());
    SkinTrackBar* bar = w.panel().stbVolume;
    QCOMPARE(bar->Value(), 100);

    // The same volume again: no change event, but the Tag is set all the same.
    bar->SetTag(12);
    QSignalSpy changes(bar, &SkinTrackBar::OnChange);
    w.fm().books().LoadAbook(loud);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(bar->Tag(), 100);

    // Another volume goes through the change handler into the new book and the label.
    w.fm().books().LoadAbook(quiet);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(bar->Value(), 30);
    QCOMPARE(bar->Tag(), 30);
    QCOMPARE(w.state().Player.VolumePercent, 30);
    QCOMPARE(w.panel().sslVolume->text(), QStringLiteral("Volume: 30%"));
    QCOMPARE(w.BookField(quiet, QStringLiteral("AbookVolume")), QStringLiteral("30"));
    QCOMPARE(w.BookField(loud, QStringLiteral("AbookVolume")), QStringLiteral("100"));
}

void TestLists::loadAbookMovesOnlyTheShownQuantity_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("above"); // the slider ends above the middle (else below)
    // The book: tempo 1.5 (above), pitch -3 (below), rate 0.5 (below); each sits on a slider position.
    QTest::newRow("tempo shown") << 0 << true;
    QTest::newRow("pitch shown") << 1 << false;
    QTest::newRow("rate shown") << 2 << false;
}

void TestLists::loadAbookMovesOnlyTheShownQuantity() {
    QFETCH(int, tag);
    QFETCH(bool, above);
    const std::int32_t id =
        w.AddBook({.name = QStringLiteral("Dune"), .tempo = 1.5, .pitch = -3.0, .rate = 0.5});
    QVERIFY(w.Start());
    w.panel().sudTempoAndPitchControls->SetTag(tag);
    w.fm().books().LoadAbook(id);

    const int value = w.panel().ssPlaybackTempoAndPitch->Value();
    QVERIFY2(above ? value > 100 : value < 100, qPrintable(QString::number(value)));
    QCOMPARE(w.state().Player.TempoFactor, 1.5);
    QCOMPARE(w.state().Player.PitchSemitones, -3.0);
    QCOMPARE(w.state().Player.RateFactor, 0.5);
    // Moved by the program: nothing is stored.
    QCOMPARE(w.BookField(id, QStringLiteral("AbookTempoScaling")), QStringLiteral("1.5"));
    QCOMPARE(w.BookField(id, QStringLiteral("AbookPitchShifting")), QStringLiteral("-3.0"));
    QCOMPARE(w.BookField(id, QStringLiteral("AbookPlaybackRate")), QStringLiteral("0.5"));
}

void TestLists::exportFollowsTheBook() {
    const std::int32_t id = w.AddBook({.name = QStringLiteral("Dune")});
    QVERIFY(w.Start());
    QAction* exportAbook = w.action(QStringLiteral("actExportAbook"));

    // Disabled for the untitled book only.
    w.fm().books().LoadAbook(UntitledAbookID);
    QVERIFY(!exportAbook->isEnabled());
    w.fm().books().LoadAbook(id);
    QVERIFY(exportAbook->isEnabled());
}

QTEST_MAIN(TestLists)
void TestLists::tabbingIntoAListPicksNothing() {
    // Reaching a list by the keyboard picks no entry, so the book commands that act on the picked book
    // find none: "<Untitled>" is neither reset nor played.
    w.FillUntitledBook({.files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3"))}});
    w.AddBook({.name = QStringLiteral("Dune")});
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    fm.activateWindow();
    for (QTreeView* list : {fm.vstBookList, fm.vstFileList}) {
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QVERIFY2(!list->currentIndex().isValid(), qPrintable(list->objectName()));
    }
    fm.vstBookList->setFocus(Qt::TabFocusReason);
    w.answerer().AnswerMessage(MsgResult::Yes);
    w.action(QStringLiteral("actDeleteSelectedAbook"))->trigger();
    w.action(QStringLiteral("actPlaySelectedAbook"))->trigger();
    QCOMPARE(w.Asked().size(), 0);
    QCOMPARE(WindowFixture::ListTexts(fm.vstFileList), QStringList{QStringLiteral("tone_cbr_44100_2.mp3")});
    QCOMPARE(PlaybackState, psStopped);

    // A picked book is acted on.
    fm.vstBookList->setCurrentIndex(fm.vstBookList->model()->index(0, 0));
    w.action(QStringLiteral("actDeleteSelectedAbook"))->trigger();
    QCOMPARE(w.Asked().size(), 1);
    QTRY_VERIFY(WindowFixture::ListTexts(fm.vstFileList).isEmpty());
}

#include "tst_lists.moc"
