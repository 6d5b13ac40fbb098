// The report options dialog, the report command and its windows, and the time-played statistics window.
#include "common/error.h"
#include "modaldriver.h"
#include "reportwindowstest.h"
#include "store/dmmain.h"
#include "testhome.h"
#include "ui/dialogs/reportcommand.h"
#include "ui/dialogs/reportoptions.h"
#include "ui/dialogs/reportwindow.h"
#include "ui/dialogs/timeplayedstats.h"
#include "ui/kit/dialogseam.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace velmora;
using velmora::test::ModalDriver;
using velmora::test::ReportWindows;
using velmora::test::StatsWindows;

namespace {

// Joins a file name to the fixture folder given at build time by VELMORA_FIXTURE_DIR. The name is
// not checked, so missing paths such as nothing-here.mp3 can be built the same way.
QString Fixture(const QString& name) {
    return QStringLiteral(VELMORA_FIXTURE_DIR) + QLatin1Char('/') + name;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened yields the "<unreadable>" marker instead of empty bytes. A save
    // that wrote nothing then fails the byte comparison with a visible value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Exercises the dialogs and windows without a main window. A plain shown widget owns every window,
// a temporary home folder receives saved files, and the answerer handles file dialogs without
// opening them.
class TestReportWindows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void optionsDialogDefaultsAndRules();
    void generateReport_data();
    void generateReport();
    void reportsHaveWindowsOfTheirOwn();
    void copyTakesTheEditedText();
    void save_data();
    void save();
    void saveCancelledWritesNothing();
    void saveFailureReachesTheCaller();
    void statsWindowIsSingle();
    void statsWindowShowsLiveValues_data();
    void statsWindowShowsLiveValues();
    void statsShortcutInBothWindows();
    void windowsGoWithTheirOwner();

private:
    // Root folder for files written by the save tests.
    std::unique_ptr<TestHome> m_home;
    // Answers queued file dialogs and records each request, so tests can check the caption, filter
    // and extension that were asked for.
    std::unique_ptr<DialogAnswerer> m_answerer;
    // Parent of every report and statistics window opened by a test. Destroying it ends them all.
    std::unique_ptr<QWidget> m_owner;
};

void TestReportWindows::init() {
    m_home = std::make_unique<TestHome>();
    m_answerer = std::make_unique<DialogAnswerer>();
    m_owner = std::make_unique<QWidget>();
    m_owner->setObjectName(QStringLiteral("owner"));
    m_owner->resize(300, 200);
    // The owner must be shown and exposed first, because the window-activation checks and windows
    // raised over it need a visible window.
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get()));
}

void TestReportWindows::cleanup() {
    m_owner.reset(); // takes every report and statistics window with it
    // Deferred deletions are flushed before the answerer and home folder go away, so no window
    // outlives the dialog answerer or the folder it might write to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_answerer.reset();
    m_home.reset();
}

void TestReportWindows::optionsDialogDefaultsAndRules() {
    TfmReportOptions dialog(m_owner.get());
    QCOMPARE(dialog.windowTitle(), "Report Options");
    // The dialog's size is compared exactly, so any change in control layout shows up here.
    QCOMPARE(dialog.size(), QSize(433, 289)); // sized from its controls
    const TReportOptions o = dialog.Options();
    // Defaults: numbering on, leading zeros off, filenames only, and duration on.
    QVERIFY(o.Numerate && !o.AddLeadingZeros && o.FilenamesOnly && o.PrintDuration);
    QVERIFY(!o.PrintBitrate && !o.PrintFrequency && !o.PrintChannels);
    QVERIFY(dialog.scrbAddLeadingZeros->isEnabled());
    QVERIFY(!dialog.scrbPrintFullPath->isChecked());

    // The leading-zeros box follows the numbering box and keeps its own state while disabled.
    dialog.scrbAddLeadingZeros->setChecked(true);
    // The click turns numbering off. The leading-zeros box must become disabled but keep the check
    // set just above.
    dialog.scrbNumerateFilesInList->click();
    QVERIFY(!dialog.scrbAddLeadingZeros->isEnabled());
    QVERIFY(dialog.scrbAddLeadingZeros->isChecked());
    dialog.scrbNumerateFilesInList->click();
    QVERIFY(dialog.scrbAddLeadingZeros->isEnabled());
    QVERIFY(dialog.scrbAddLeadingZeros->isChecked());

    // The two radio buttons exclude each other.
    dialog.scrbPrintFullPath->click();
    QVERIFY(!dialog.scrbPrintFilenamesOnly->isChecked());
    QVERIFY(!dialog.Options().FilenamesOnly);
}

void TestReportWindows::generateReport_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("cancel") << false << QStringList();
    // Only found, supported files are numbered. text.mp3, nothing-here.mp3 and truncated.mp3 drop
    // out, leaving ten files. With leading zeros on, that makes two-digit numbers from 01 to 10.
    // Ten files of 0:03 add up to 0:30. The skipped files are listed in their input order, split
    // into not found and not recognized.
    QTest::newRow("ok, with frequency and channels")
        << true
        << QStringList{"Untitled",
                       "01. tone_wav_48000_6.wav (0:03, 48000 Hz, 5.1 channels)",
                       "02. tone_ogg_22050_1.ogg (0:03, 22050 Hz, Mono)",
                       "03. tone_cbr_44100_2.mp3 (0:03, 44100 Hz, Stereo)",
                       "04. tone_m4b_44100_6.m4b (0:03, 44100 Hz, 5.1 channels)",
                       "05. tone_adts_48000_2.aac (0:03, 48000 Hz, Stereo)",
                       "06. tone_vbr_22050_2.mp3 (0:03, 22050 Hz, Stereo)",
                       "07. tone_m4a_48000_1.m4a (0:03, 48000 Hz, Mono)",
                       "08. tone_mp4_22050_2.mp4 (0:03, 22050 Hz, Stereo)",
                       "09. tone_wav_22050_1.wav (0:03, 22050 Hz, Mono)",
                       "10. chapters.m4b (0:03, 44100 Hz, Stereo)",
                       "",
                       "Overall duration: 0:30",
                       "",
                       "These files were not found:",
                       "nothing-here.mp3",
                       "",
                       "These files were not recognized as supported:",
                       "text.mp3",
                       "truncated.mp3"};
}

void TestReportWindows::generateReport() {
    QFETCH(bool, ok);
    QFETCH(QStringList, expected);

    TdmMain dm;
    // The data module is built directly and marked connected, then handed to GenerateReport. No
    // main window is involved.
    dm.acrdbMain.setConnected(true);
    QStringList paths;
    for (const char* name :
         {"tone_wav_48000_6.wav", "tone_ogg_22050_1.ogg", "text.mp3", "tone_cbr_44100_2.mp3",
          "nothing-here.mp3", "tone_m4b_44100_6.m4b", "tone_adts_48000_2.aac", "tone_vbr_22050_2.mp3",
          "truncated.mp3", "tone_m4a_48000_1.m4a", "tone_mp4_22050_2.mp4", "tone_wav_22050_1.wav",
          "chapters.m4b"}) {
        paths << Fixture(QLatin1String(name));
    }
    ModalDriver<TfmReportOptions> driver([ok](TfmReportOptions* dialog) {
        dialog->scrbAddLeadingZeros->setChecked(true);
        dialog->scrbPrintFrequency->setChecked(true);
        dialog->scrbPrintChannelsCount->setChecked(true);
        (ok ? dialog->skbtOk : dialog->skbtCancel)->click();
    });
    // GenerateReport returns the new report window when OK is pressed, and nullptr when the dialog
    // is cancelled.
    TfmReport* report = GenerateReport(m_owner.get(), dm, UntitledAbookID, paths);
    QVERIFY(driver.Acted());
    QCOMPARE(report != nullptr, ok);
    QCOMPARE(ReportWindows().size(), ok ? 1 : 0);
    if (ok) {
        QCOMPARE(report->windowTitle(), "Report");
        QVERIFY(report->isVisible());
        QVERIFY(!report->isModal());
        QCOMPARE(report->smemMain->toPlainText().split(QLatin1Char('\n')), expected);
    }
}

void TestReportWindows::reportsHaveWindowsOfTheirOwn() {
    // Each Open makes a separate window. fmReport follows the most recently opened one.
    QPointer<TfmReport> first = TfmReport::Open(m_owner.get(), {"First"});
    QPointer<TfmReport> second = TfmReport::Open(m_owner.get(), {"Second"});
    QCOMPARE(ReportWindows().size(), 2);
    QCOMPARE(fmReport.data(), second.data());
    first->ssbtClose->click();
    // Clicking Close destroys the window later, so the pointer is polled until it clears.
    QTRY_VERIFY(first.isNull()); // freed on close
    QVERIFY(second);
    QCOMPARE(second->smemMain->toPlainText(), "Second");
    second->close(); // the title bar's way
    QTRY_VERIFY(second.isNull());
}

void TestReportWindows::copyTakesTheEditedText() {
    // The note is typed into the window after it opens. The copy must therefore take the edit
    // control's current text, not the lines given to Open.
    TfmReport* report = TfmReport::Open(m_owner.get(), {"Book", "1. 01.mp3 (0:03)"});
    QApplication::clipboard()->setText(QStringLiteral("before"));
    report->smemMain->moveCursor(QTextCursor::End);
    report->smemMain->insertPlainText(QStringLiteral("\nmy note"));
    report->ssbtCopyToClipboard->click();
    QCOMPARE(QApplication::clipboard()->text(), "Book\n1. 01.mp3 (0:03)\nmy note");
    // The whole text stays selected.
    const QTextCursor cursor = report->smemMain->textCursor();
    QCOMPARE(cursor.selectionStart(), 0);
    // QTextDocument's characterCount includes a final paragraph separator, so one less is the end
    // of the text. This shows that the whole text is selected.
    QCOMPARE(cursor.selectionEnd(), report->smemMain->document()->characterCount() - 1);
}

void TestReportWindows::save_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("typed"); // appended by the user before saving
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("bytes");
    const QStringList report{"Book", "1. 01.mp3 (59:59)", "", "Overall duration: 59:59"};
    // Every line ends with CR LF, the last one included.
    QTest::newRow("report, CR LF after every line")
        << report << QString() << QByteArray()
        << QByteArray("Book\r\n1. 01.mp3 (59:59)\r\n\r\nOverall duration: 59:59\r\n");
    // An existing 500-byte file must be truncated, leaving only the three new bytes.
    QTest::newRow("replaces a longer file")
        << QStringList{"A"} << QString() << QByteArray(500, 'x') << QByteArray("A\r\n");
    // The typed text makes the editor hold "A\nB\n". It is saved as two CR LF lines, with no empty
    // third line for the trailing newline.
    QTest::newRow("edited text") << QStringList{"A"} << QStringLiteral("\nB\n") << QByteArray()
                                 << QByteArray("A\r\nB\r\n");
    // Non-ASCII text must be written as UTF-8 with nothing before the first character.
    QTest::newRow("UTF-8 without a byte-order mark")
        << QStringList{QStringLiteral("H\u00f6rbuch \u2013 \u65e5\u672c")} << QString() << QByteArray()
        << QStringLiteral("H\u00f6rbuch \u2013 \u65e5\u672c\r\n").toUtf8();
}

void TestReportWindows::save() {
    QFETCH(QStringList, lines);
    QFETCH(QString, typed);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);

    const QString path = m_home->root() + QStringLiteral("/report.txt");
    if (!before.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    TfmReport* report = TfmReport::Open(m_owner.get(), lines);
    report->smemMain->moveCursor(QTextCursor::End);
    report->smemMain->insertPlainText(typed);
    // The queued answer plays the user choosing this path, so no real save dialog opens.
    m_answerer->Queue(DialogAnswer::SaveFile(path));
    report->ssbtSaveToFile->click();

    QCOMPARE(m_answerer->Asked().size(), 1);
    const DialogRequest asked = m_answerer->Asked().constFirst();
    QCOMPARE(asked.kind, DialogKind::SaveFile);
    QCOMPARE(asked.caption, "Save report to file");
    // The filter is pipe-separated pairs of a description and its pattern.
    QCOMPARE(asked.filter, "Text Documents (*.txt)|*.txt|All Files (*.*)|*.*");
    QCOMPARE(asked.defaultExt, "txt");
    // The dialog settings must ask before overwriting an existing file.
    QVERIFY(report->sdSaveReport.OverwritePrompt);
    QCOMPARE(ReadAll(path), bytes);
}

void TestReportWindows::saveCancelledWritesNothing() {
    TfmReport* report = TfmReport::Open(m_owner.get(), {"Book"});
    m_answerer->Queue(DialogAnswer::Dismissed(DialogKind::SaveFile));
    report->ssbtSaveToFile->click();
    QCOMPARE(m_answerer->Asked().size(), 1);
    // A dismissed save dialog must leave the home folder without any file.
    QVERIFY(QDir(m_home->root()).entryList(QDir::Files).isEmpty());
}

void TestReportWindows::saveFailureReachesTheCaller() {
    TfmReport* report = TfmReport::Open(m_owner.get(), {"Book", "1. 01.mp3"});
    // The "gone" folder does not exist, so writing there must fail.
    const QString path = m_home->root() + QStringLiteral("/gone/report.txt");
    m_answerer->Queue(DialogAnswer::SaveFile(path));
    try {
        // The click handler is called directly so that the Error it throws can be caught here.
        report->ssbtSaveToFileClick();
        QFAIL("the failure was swallowed");
    } catch (const Error& failure) {
        QVERIFY2(failure.message().contains(path), qPrintable(failure.message()));
    }
    // After the failed save, the window stays open with its text untouched, and no file is left
    // behind.
    QVERIFY(report->isVisible());
    QCOMPARE(report->smemMain->toPlainText(), "Book\n1. 01.mp3");
    QVERIFY(!QFile::exists(path));
}

void TestReportWindows::statsWindowIsSingle() {
    // The first callback gives the current book's played time and the second the overall total,
    // both in milliseconds.
    const TTimePlayedSource source{[] { return std::int64_t(0); }, [] { return std::int64_t(0); }};
    QVERIFY(!TimePlayedStatsShown);
    QPointer<TfmTimePlayedStats> stats = ShowTimePlayedStats(m_owner.get(), source);
    QVERIFY(stats);
    QVERIFY(TimePlayedStatsShown);
    QVERIFY(stats->isVisible());
    QCOMPARE(stats->windowTitle(), "Time Played Stats");
    QCOMPARE(stats->size(), QSize(238, 145)); // sized from its controls
    QCOMPARE(stats->sslCurrentAbookTimePlayedCaption->text(), "Current audiobook time played:");
    QCOMPARE(stats->sslOverallTimePlayedCaption->text(), "Overall time played:");

    // Opened again while the owner is in front: the same window, brought forward.
    m_owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_owner.get()));
    QCOMPARE(ShowTimePlayedStats(m_owner.get(), source), stats.data());
    QCOMPARE(StatsWindows(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), stats.data());

    // Closing frees it, clears the flag and brings the owner forward; then a new one opens.
    stats->skbtClose->click();
    QVERIFY(!TimePlayedStatsShown);
    QTRY_VERIFY(stats.isNull());
    QTRY_COMPARE(QApplication::activeWindow(), m_owner.get());
    QPointer<TfmTimePlayedStats> again = ShowTimePlayedStats(m_owner.get(), source);
    QVERIFY(again);
    QVERIFY(TimePlayedStatsShown);
    QCOMPARE(StatsWindows(), 1);
    // Closing from the title bar must clear the flag just as the Close button does.
    again->close(); // the title bar's way
    QVERIFY(!TimePlayedStatsShown);
    QTRY_VERIFY(again.isNull());
}

void TestReportWindows::statsWindowShowsLiveValues_data() {
    QTest::addColumn<qint64>("bookMs");
    QTest::addColumn<qint64>("overallMs");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("overall");
    QTest::newRow("nothing played") << qint64(0) << qint64(0) << "0:00"
                                    << "0:00";
    // 59900 ms and 59999 ms both truncate to 59 s.
    QTest::newRow("59.9 s drops the fraction") << qint64(59900) << qint64(59999) << "0:59"
                                               << "0:59";
    QTest::newRow("one hour") << qint64(61000) << qint64(3600000) << "1:01"
                              << "1:00:00";
    // 3599999 ms is just under an hour, so it stays in m:ss form as 59:59. 93600000 ms is 26
    // hours, shown as 1:02:00:00.
    QTest::newRow("26 hours") << qint64(3599999) << qint64(93600000) << "59:59"
                              << "1:02:00:00";
}

void TestReportWindows::statsWindowShowsLiveValues() {
    QFETCH(qint64, bookMs);
    QFETCH(qint64, overallMs);
    QFETCH(QString, book);
    QFETCH(QString, overall);

    // The totals the window reads; they change behind its back as playing would change them.
    std::int64_t current = 1000;
    std::int64_t total = 5000;
    int lookups = 0;
    // The comma operator counts a lookup and then returns current. The count shows how often the
    // window reads the book's time.
    const TTimePlayedSource source{[&] { return ++lookups, current; }, [&] { return total; }};
    QPointer<TfmTimePlayedStats> stats = ShowTimePlayedStats(m_owner.get(), source);
    // Filled before it is shown, then refreshed every 300 ms for its whole life.
    QCOMPARE(stats->sslCurrentAbookTimePlayed->text(), "0:01");
    QCOMPARE(stats->sslOverallTimePlayed->text(), "0:05");
    QCOMPARE(stats->tmrUpdate->interval(), 300);
    QVERIFY(stats->tmrUpdate->isActive());

    // The window only sees these new values through its timer, so the checks below poll.
    current = bookMs;
    total = overallMs;
    QTRY_COMPARE(stats->sslCurrentAbookTimePlayed->text(), book);
    QTRY_COMPARE(stats->sslOverallTimePlayed->text(), overall);
    const int seen = lookups;
    // At least two more lookups after the values matched show the timer is still firing, not that
    // one refresh happened.
    QTRY_VERIFY(lookups > seen + 1); // it keeps refreshing
    stats->close();
}

void TestReportWindows::statsShortcutInBothWindows() {
    const TTimePlayedSource source{[] { return std::int64_t(0); }, [] { return std::int64_t(0); }};
    // The action belongs to the owner and is added to it, so its Ctrl+S shortcut works while the
    // owner is active.
    auto* action = new QAction(QStringLiteral("&Show Time Played Stats"), m_owner.get());
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_owner->addAction(action);
    int opened = 0;
    connect(action, &QAction::triggered, m_owner.get(), [&] {
        ++opened;
        // The action is handed to ShowTimePlayedStats, and Ctrl+S pressed in the statistics window
        // is then expected to trigger this same action.
        ShowTimePlayedStats(m_owner.get(), source, action);
    });

    m_owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_owner.get()));
    QTest::keyClick(m_owner.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(opened, 1);
    QPointer<TfmTimePlayedStats> stats = fmTimePlayedStats.data();
    QVERIFY(stats);
    QTRY_COMPARE(QApplication::activeWindow(), stats.data());

    // Pressed in the statistics window itself: still the one window.
    QTest::keyClick(stats.data(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(opened, 2);
    QCOMPARE(StatsWindows(), 1);
    QCOMPARE(fmTimePlayedStats.data(), stats.data());
    // And from the owner again, with the window behind it.
    m_owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_owner.get()));
    QTest::keyClick(m_owner.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(opened, 3);
    QCOMPARE(StatsWindows(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), stats.data());
}

void TestReportWindows::windowsGoWithTheirOwner() {
    const TTimePlayedSource source{[] { return std::int64_t(0); }, [] { return std::int64_t(0); }};
    QPointer<TfmReport> report = TfmReport::Open(m_owner.get(), {"Book"});
    QPointer<TfmTimePlayedStats> stats = ShowTimePlayedStats(m_owner.get(), source);
    // Destroying the owner deletes both child windows at once, so the pointers are null without
    // any event processing.
    m_owner.reset();
    QVERIFY(report.isNull());
    QVERIFY(stats.isNull());
    // Gone without a close: the next owner still gets a window of its own.
    QVERIFY(!TimePlayedStatsShown);
    QWidget next;
    QPointer<TfmTimePlayedStats> again = ShowTimePlayedStats(&next, source);
    QVERIFY(again);
    // The new window belongs to the new owner, not to the destroyed one.
    QCOMPARE(again->parentWidget(), &next);
}

QTEST_MAIN(TestReportWindows)
#include "tst_reportwindows.moc"
