// Generate Report and Show Time Played Stats, as the main window runs them over the current book.
#include "modaldriver.h"
#include "reportwindowstest.h"
#include "windowfixture.h"

#include "common/clock.h"
#include "ui/dialogs/reportoptions.h"
#include "ui/dialogs/reportwindow.h"
#include "ui/dialogs/timeplayedstats.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace velmora;
using velmora::test::Fixture;
using velmora::test::ModalDriver;
using velmora::test::ReportWindows;
using velmora::test::StatsWindows;
using velmora::test::WindowFixture;

// Each test slot gets a fresh main window from the fixture: init sets it up before every slot and
// cleanup tears it down afterwards. Books, settings and windows from one test or data row
// therefore never reach the next.
class TestReportCommands : public QObject {
    Q_OBJECT
    WindowFixture w;

    // Looks up one of the main window's actions by its object name through the fixture. The tests
    // trigger these actions the way a menu click would, so the main window's own wiring of each
    // command is what runs.
    QAction* act(const char* name) const { return w.action(QLatin1String(name)); }

    // Writes the overall played time, in milliseconds, as text into the GlobalParams row named
    // total_time_played. Call it before Start so the started window reads the value. For example,
    // 93600000 ms is 26 hours, which the statistics window is expected to show as 1:02:00:00.
    void SetTotalTimePlayed(qint64 ms) const {
        w.DbExec(QStringLiteral("UPDATE GlobalParams SET GlobalParamValue = '%1' "
                                "WHERE GlobalParamName = 'total_time_played'")
                     .arg(ms));
    }

    // Activates the target window and sends it a real Ctrl+S key press, so the shortcut path is
    // exercised rather than a direct call. Afterwards it returns whatever fmTimePlayedStats holds,
    // which lets callers check that the same statistics window comes back. A window that fails to
    // activate only raises a warning, and the asserts that follow then report the failure.
    TfmTimePlayedStats* PressCtrlS(QWidget* target) const {
        target->activateWindow();
        if (!QTest::qWaitForWindowActive(target)) {
            qWarning("the window did not become active");
        }
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        return fmTimePlayedStats.data();
    }

private slots:
    void init() { w.SetUp(); }
    void cleanup() {
        w.TearDown();
        // Objects scheduled with deleteLater are destroyed here, so closed report and statistics
        // windows are really gone before the next test counts windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void generateReport_data();
    void generateReport();
    void statsShowStoredTimesOfTheCurrentBook();
    void statsCountWhilePlaying();
    void statsWindowIsSingleAndCtrlSWorksInBoth();
};

void TestReportCommands::generateReport_data() {
    QTest::addColumn<QString>("book"); // empty: the untitled book is current
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("fullPath");
    QTest::addColumn<bool>("duration");
    QTest::addColumn<bool>("details");         // frequency and channels
    // Rows name paths with these placeholders, and generateReport expands them at run time, so the
    // data never depends on where the fixture or home folders are.
    QTest::addColumn<QStringList>("expected"); // "%F" stands for the fixture folder, "%H" for the home

    // Two readable WAV files are mixed with one path that does not exist and one file that is not
    // recognized. Only the two WAVs are numbered 1 and 2, and their 0:03 each add up to an overall
    // 0:06. The other two files go into their own sections, listed by file name only.
    const QStringList mixed{"tone_wav_44100_2.wav", "%H/gone/missing.mp3", "text.mp3",
                            "tone_wav_22050_1.wav"};
    // With the default options (filenames only, duration on, frequency and channels off), each
    // numbered line carries just the name and its duration.
    QTest::newRow("untitled book, defaults") << QString() << mixed << true << false << true << false
                                             << QStringList{"Untitled",
                                                            "1. tone_wav_44100_2.wav (0:03)",
                                                            "2. tone_wav_22050_1.wav (0:03)",
                                                            "",
                                                            "Overall duration: 0:06",
                                                            "",
                                                            "These files were not found:",
                                                            "missing.mp3",
                                                            "",
                                                            "These files were not recognized as supported:",
                                                            "text.mp3"};
    // The list's order, not the names' order.
    QTest::newRow("named book, full paths and details")
        << "Dune" << QStringList{"tone_wav_48000_6.wav", "tone_wav_22050_1.wav", "%H/gone/missing.mp3"}
        << true << true << false << true
        << QStringList{"Dune",
                       "1. %F/tone_wav_48000_6.wav (48000 Hz, 5.1 channels)",
                       "2. %F/tone_wav_22050_1.wav (22050 Hz, Mono)",
                       "",
                       "These files were not found:",
                       "%H/gone/missing.mp3"};
    // In the cancel row the options dialog is dismissed, so no report window may appear and the
    // empty expected list is never compared.
    QTest::newRow("cancel") << "Dune" << mixed << false << false << true << false << QStringList();
}

void TestReportCommands::generateReport() {
    QFETCH(QString, book);
    QFETCH(QStringList, files);
    QFETCH(bool, ok);
    QFETCH(bool, fullPath);
    QFETCH(bool, duration);
    QFETCH(bool, details);
    QFETCH(QStringList, expected);

    // chopped(1) drops the last character of the folder path, so that "%F/name" expands with a
    // single separator.
    const QString fixtures = Fixture(QString()).chopped(1);
    const QString home = w.HomeDir(QString()).chopped(1);
    const auto expand = [&](QString text) {
        return text.replace(QLatin1String("%F"), fixtures).replace(QLatin1String("%H"), home);
    };
    QStringList paths;
    for (const QString& file : files) {
        // Entries starting with '%' become full paths once expanded. Any other entry is the name
        // of a fixture file.
        paths << (file.startsWith(QLatin1Char('%')) ? expand(file) : Fixture(file));
    }
    for (QString& line : expected) {
        line = expand(line);
    }
    // With no book named, the files go into the untitled book, which is then the current one at
    // start.
    if (book.isEmpty()) {
        w.FillUntitledBook({.files = paths});
    } else {
        // Another book with files of its own is in the library, so that the wrong book would show.
        w.FillUntitledBook({.files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3"))}});
        // SetLastAbook makes the named book the current one when the window starts. The report
        // must therefore list this book's files, not the untitled book's MP3.
        w.SetLastAbook(w.AddBook({.name = book, .files = paths}));
    }
    QVERIFY(w.Start());
    QVERIFY(act("actGenerateReport")->isEnabled());

    // The driver handles the options dialog when it opens. It checks that the main window owns the
    // dialog, applies the row's options, and presses OK or Cancel. Checking one radio button of
    // the pair clears the other.
    ModalDriver<TfmReportOptions> driver([&](TfmReportOptions* dialog) {
        QCOMPARE(dialog->parentWidget(), &w.fm());
        (fullPath ? dialog->scrbPrintFullPath : dialog->scrbPrintFilenamesOnly)->setChecked(true);
        dialog->scrbPrintDuration->setChecked(duration);
        dialog->scrbPrintFrequency->setChecked(details);
        dialog->scrbPrintChannelsCount->setChecked(details);
        (ok ? dialog->skbtOk : dialog->skbtCancel)->click();
    });
    act("actGenerateReport")->trigger();
    // Acted proves the dialog really opened and was answered. Without this check, a command that
    // never asked would still pass the cancel row.
    QVERIFY(driver.Acted());

    const QList<TfmReport*> reports = ReportWindows();
    // Cancel must leave no report window and OK exactly one.
    QCOMPARE(reports.size(), ok ? 1 : 0);
    if (ok) {
        TfmReport* report = reports.constFirst();
        QCOMPARE(report->parentWidget(), &w.fm());
        QVERIFY(!report->isModal());
        // Comparing the text line by line makes any difference show up as a single mismatched
        // line.
        QCOMPARE(report->smemMain->toPlainText().split(QLatin1Char('\n')), expected);
    }
}

void TestReportCommands::statsShowStoredTimesOfTheCurrentBook() {
    const QString file = Fixture(QStringLiteral("tone_wav_44100_2.wav"));
    const std::int32_t dune =
        w.AddBook({.name = QStringLiteral("Dune"), .files = {file}, .timePlayed = 61999});
    w.AddBook({.name = QStringLiteral("Emma"), .files = {file}, .timePlayed = 7000});
    w.SetLastAbook(dune);
    // 26 hours in milliseconds.
    SetTotalTimePlayed(93600000);
    QVERIFY(w.Start());
    TestClock clock; // nothing is counted while the test runs

    act("actShowTimePlayedStats")->trigger();
    QPointer<TfmTimePlayedStats> stats = fmTimePlayedStats.data();
    QVERIFY(stats);
    QVERIFY(stats->isVisible());
    QCOMPARE(stats->parentWidget(), &w.fm());
    // 61999 ms is truncated to 61 s rather than rounded, which gives 1:01.
    QCOMPARE(stats->sslCurrentAbookTimePlayed->text(), "1:01"); // the fraction is dropped
    QCOMPARE(stats->sslOverallTimePlayed->text(), "1:02:00:00");

    // Another book becomes current: the window follows it.
    QTreeView* list = w.fm().vstBookList;
    // The row is found by its visible text rather than by a fixed position in the list.
    list->setCurrentIndex(list->model()->index(
        static_cast<int>(WindowFixture::ListTexts(list).indexOf(QStringLiteral("Emma"))), 0));
    // Playing the selected book makes Emma current. The open window must then switch to her 7000
    // ms (0:07), while the overall total stays put because the test clock adds nothing.
    act("actPlaySelectedAbook")->trigger();
    // The switch and the window's refresh both happen during event processing, so QTRY polls until
    // they are done.
    QTRY_VERIFY(w.state().Player.CurAbookID != dune);
    QTRY_COMPARE(stats->sslCurrentAbookTimePlayed->text(), "0:07");
    QCOMPARE(stats->sslOverallTimePlayed->text(), "1:02:00:00");
}

void TestReportCommands::statsCountWhilePlaying() {
    const std::int32_t id = w.AddBook({.name = QStringLiteral("Dune"),
                                       .files = {Fixture(QStringLiteral("tone_long_44100_1.mp3"))},
                                       .currentFile = 0,
                                       .timePlayed = 59000});
    w.SetLastAbook(id);
    // 3599000 ms is 59:59, one second short of an hour, so the next step crosses into the h:mm:ss
    // form.
    SetTotalTimePlayed(3599000);
    QVERIFY(w.Start());
    TestClock clock;
    act("actShowTimePlayedStats")->trigger();
    QPointer<TfmTimePlayedStats> stats = fmTimePlayedStats.data();
    QVERIFY(stats);
    QCOMPARE(stats->sslCurrentAbookTimePlayed->text(), "0:59");
    QCOMPARE(stats->sslOverallTimePlayed->text(), "59:59");

    QVERIFY(w.PlayAndWait());
    // 2500 ms of playing gives 59000 + 2500 = 61500 ms for the book (1:01) and 3599000 + 2500 =
    // 3601500 ms overall (1:00:01). The half second is dropped from the display but kept in the
    // stored value.
    clock.Advance(2500);
    // What the playing stores is what the open window shows, without being asked again.
    QTRY_COMPARE(w.BookField(id, QStringLiteral("AbookTimePlayed")), "61500");
    QTRY_COMPARE(stats->sslCurrentAbookTimePlayed->text(), "1:01");
    QTRY_COMPARE(stats->sslOverallTimePlayed->text(), "1:00:01");
    // Another minute gives 121500 ms for the book (2:01) and 3661500 ms overall (1:01:01).
    clock.Advance(60000);
    QTRY_COMPARE(stats->sslCurrentAbookTimePlayed->text(), "2:01");
    QTRY_COMPARE(stats->sslOverallTimePlayed->text(), "1:01:01");
    // A plain compare is enough here, because the QTRY checks above already waited until the count
    // had landed.
    QCOMPARE(w.BookField(id, QStringLiteral("AbookTimePlayed")), "121500");
}

void TestReportCommands::statsWindowIsSingleAndCtrlSWorksInBoth() {
    w.StartWith({});
    QCOMPARE(act("actShowTimePlayedStats")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));

    // The spy counts every trigger of the action, which shows that a key press in either window
    // runs the same command.
    const QSignalSpy ran(act("actShowTimePlayedStats"), &QAction::triggered);
    QPointer<TfmTimePlayedStats> stats = PressCtrlS(&w.fm());
    QCOMPARE(ran.count(), 1);
    QVERIFY(stats);
    QVERIFY(TimePlayedStatsShown);
    QCOMPARE(StatsWindows(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), stats.data());

    // In the statistics window itself, and from the main window again: still the one window, in front.
    QCOMPARE(PressCtrlS(stats.data()), stats.data());
    QCOMPARE(ran.count(), 2);
    QCOMPARE(StatsWindows(), 1);
    QCOMPARE(PressCtrlS(&w.fm()), stats.data());
    QCOMPARE(ran.count(), 3);
    QCOMPARE(StatsWindows(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), stats.data());

    // Closed, it is gone and the main window is in front; the shortcut opens a new one.
    stats->skbtClose->click();
    // The flag must clear as soon as Close is clicked. The object itself goes away later, so its
    // disappearance is polled.
    QVERIFY(!TimePlayedStatsShown);
    QTRY_VERIFY(stats.isNull());
    QTRY_COMPARE(QApplication::activeWindow(), &w.fm());
    QPointer<TfmTimePlayedStats> again = PressCtrlS(&w.fm());
    QVERIFY(again);
    QCOMPARE(StatsWindows(), 1);
}

QTEST_MAIN(TestReportCommands)
#include "tst_reportcommands.moc"
