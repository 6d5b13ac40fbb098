// The dispatcher of the deferred actions on its own: which action a stop carries out when several
// flags are raised, and what happens to a flag whose action has no handler.

#include "ui/mainwindow/transport/deferredactions.h"

#include <QTest>

using namespace velmora;

// Lets QTest keep a QList<int> as a data column, so the table of firstRaisedRunsAlone can hold the
// raised flags and the flags left over.
Q_DECLARE_METATYPE(QList<int>)

class TestDeferredActions : public QObject {
    Q_OBJECT
private slots:
    void firstRaisedRunsAlone_data();
    void firstRaisedRunsAlone();
    void unregisteredActionOnlyLowersItsFlag();
    void bookEndedRunsEveryHandler();
};

namespace {

// Raises the flags of these actions (by PendingAction's value).
PendingActions Raised(const QList<int>& actions) {
    // Starts with no flag raised, so an empty list gives a set with nothing pending, and an action
    // listed twice is just raised once.
    PendingActions pending;
    for (const int action : actions) {
        pending.Flag(static_cast<PendingAction>(action)) = true;
    }
    return pending;
}

// Walks every action by value, so the result is in ascending value order, whatever order the flags
// were raised in; the expected lists in the table must be written in that order.
QList<int> StillRaised(PendingActions& pending) {
    QList<int> raised;
    for (int i = 0; i < PendingActionCount; ++i) {
        if (pending.Flag(static_cast<PendingAction>(i))) {
            raised << i;
        }
    }
    return raised;
}

// Turns an action into the plain int the data columns hold.
int I(PendingAction action) {
    return static_cast<int>(action);
}

} // namespace

void TestDeferredActions::firstRaisedRunsAlone_data() {
    QTest::addColumn<QList<int>>("raised");
    QTest::addColumn<int>("ran"); // -1: none
    QTest::addColumn<QList<int>>("left");

    // With nothing raised, RunFirstRaised reports false and no handler runs.
    QTest::newRow("none") << QList<int>{} << -1 << QList<int>{};
    QTest::newRow("stop alone") << QList<int>{I(PendingAction::Stop)} << I(PendingAction::Stop)
                                << QList<int>{};
    // Stop is raised first here, yet Previous runs: which action a stop carries out is the
    // dispatcher's own order, not the order of raising.
    QTest::newRow("previous before stop") << QList<int>{I(PendingAction::Stop), I(PendingAction::Previous)}
                                          << I(PendingAction::Previous) << QList<int>{I(PendingAction::Stop)};
    QTest::newRow("switch before delete and play files")
        << QList<int>{I(PendingAction::PlayFiles), I(PendingAction::DeleteAbook),
                      I(PendingAction::SwitchAbook)}
        << I(PendingAction::SwitchAbook)
        << QList<int>{I(PendingAction::DeleteAbook), I(PendingAction::PlayFiles)};
    QTest::newRow("import before play files")
        << QList<int>{I(PendingAction::PlayFiles), I(PendingAction::Import)} << I(PendingAction::Import)
        << QList<int>{I(PendingAction::PlayFiles)};
    QTest::newRow("next before play index")
        << QList<int>{I(PendingAction::PlayIndex), I(PendingAction::Next)} << I(PendingAction::Next)
        << QList<int>{I(PendingAction::PlayIndex)};
}

void TestDeferredActions::firstRaisedRunsAlone() {
    QFETCH(QList<int>, raised);
    QFETCH(int, ran);
    QFETCH(QList<int>, left);

    DeferredActions deferred;
    QList<int> runs;
    for (int i = 0; i < PendingActionCount; ++i) {
        // Each handler logs its own value, so runs shows which action ran and how often; i is
        // captured by copy because the loop variable changes.
        deferred.Register(static_cast<PendingAction>(i), [&runs, i] { runs << i; });
    }
    PendingActions pending = Raised(raised);
    // RunFirstRaised reports true just when the row expects an action, which is when at least one
    // flag was raised.
    QCOMPARE(deferred.RunFirstRaised(pending), ran != -1);
    QCOMPARE(runs, ran == -1 ? QList<int>{} : QList<int>{ran});
    // Only the flag of the action that ran is lowered; the others stay raised for the next stop.
    QCOMPARE(StillRaised(pending), left);
}

void TestDeferredActions::unregisteredActionOnlyLowersItsFlag() {
    DeferredActions deferred;
    int stops = 0;
    deferred.Register(PendingAction::Stop, [&stops] { ++stops; });
    // The case needs Import to be raised while having no handler.
    QVERIFY(!deferred.IsRegistered(PendingAction::Import));
    PendingActions pending = Raised({I(PendingAction::Import), I(PendingAction::Stop)});

    QVERIFY(deferred.RunFirstRaised(pending)); // the import's stop: nothing to run
    QCOMPARE(stops, 0);
    // Import's flag went down even though nothing ran, and Stop's is untouched.
    QCOMPARE(StillRaised(pending), QList<int>{I(PendingAction::Stop)});
    // The second stop now finds Stop first and runs its handler.
    QVERIFY(deferred.RunFirstRaised(pending));
    QCOMPARE(stops, 1);
    QVERIFY(!pending.AnyRaised());
    // Run carries out a registered action at once and reports one that nobody registered.
    QVERIFY(deferred.Run(PendingAction::Stop));
    QCOMPARE(stops, 2);
    // Run on an action with no handler reports false and calls nothing.
    QVERIFY(!deferred.Run(PendingAction::Import));
}

void TestDeferredActions::bookEndedRunsEveryHandler() {
    DeferredActions deferred;
    QStringList calls;
    // Must not fail when no handler is registered.
    deferred.BookEnded(); // nothing registered: nothing happens
    deferred.OnBookEnded([&calls] { calls << QStringLiteral("timer"); });
    deferred.OnBookEnded([&calls] { calls << QStringLiteral("other"); });
    deferred.BookEnded();
    // Every handler runs once, in the order it was registered.
    QCOMPARE(calls, (QStringList{QStringLiteral("timer"), QStringLiteral("other")}));
}

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDeferredActions)
#include "tst_deferredactions.moc"
