// The transport panel's buttons as the user finds them: the download tool's button beside the sleep
// timer in every skin, and a name for every control that shows a picture instead of a caption.

#include "windowfixture.h"

#include "ui/kit/skins.h"

#include <QAccessible>
#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace velmora;
using namespace velmora::test;

namespace {

QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

} // namespace

class TestPanelControls : public QObject {
    Q_OBJECT

    WindowFixture w;

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void pellmoorButtonInEverySkin_data() {
        QTest::addColumn<int>("skin");
        for (int s = 0; s < BuiltInSkins().size(); ++s) {
            QTest::addRow("skin %d", s + 1) << s;
        }
    }
    void pellmoorButtonInEverySkin() {
        QFETCH(int, skin);
        QVERIFY(w.Start());
        w.action(QStringLiteral("miSkin%1").arg(skin + 1))->trigger();
        QApplication::processEvents();
        QCOMPARE(CurrentSkin().Name, BuiltInSkins().at(skin).Name);

        TransportPanel& panel = w.panel();
        auto* button = panel.findChild<QToolButton*>(QStringLiteral("ssbtRunPellmoor"));
        QVERIFY(button);
        QCOMPARE(button, panel.ssbtRunPellmoor);
        QAction* run = w.action(QStringLiteral("actRunPellmoor"));
        QCOMPARE(button->defaultAction(), run);
        QVERIFY(button->isVisible());
        QCOMPARE(button->size(), panel.ssbtTimer->size());
        // The tool's picture, the one the File menu's item carries.
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->icon().cacheKey(), run->icon().cacheKey());
        QCOMPARE(button->toolTip(), QStringLiteral("Run Pellmoor"));
        // In the row of the transport buttons, left of the timer, inside the panel, on no other control.
        QCOMPARE(button->geometry().center().y(), panel.ssbtTimer->geometry().center().y());
        QVERIFY(button->geometry().right() < panel.ssbtTimer->geometry().left());
        QVERIFY(button->geometry().left() > panel.ssbtNext->geometry().right());
        QVERIFY(panel.rect().contains(button->geometry()));
        for (QWidget* other : panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != button && other->isVisible()) {
                QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
            }
        }
        const QString folder = qEnvironmentVariable("VELMORA_SCREENS");
        if (!folder.isEmpty()) {
            QVERIFY(w.fm().grab().save(QStringLiteral("%1/mainwindow-skin%2.png").arg(folder).arg(skin + 1)));
        }

        // A click runs the action: with no tool on the path, it asks whether to download it (No).
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", w.HomeDir(QStringLiteral("empty")).toUtf8());
        QSignalSpy triggered(run, &QAction::triggered);
        w.answerer().AnswerMessage(MsgResult::No);
        QTest::mouseClick(button, Qt::LeftButton);
        qputenv("PATH", oldPath);
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(w.Asked().size(), 1);
        QCOMPARE(w.Asked().first().text,
                 QStringLiteral("Cannot find the Pellmoor installed. Do you want to download it?"));
    }

    // Each control that shows only a picture is announced by its caption or its hint.
    void panelControlsAreNamed_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("sleep timer") << "ssbtTimer"
                                     << "Sleep Timer";
        QTest::newRow("mute") << "ssbtMute"
                              << "Mute Volume";
        QTest::newRow("tempo arrow left") << "sudTempoAndPitchControlsDown"
                                          << "Switch between the tempo and pitch controls";
        QTest::newRow("tempo arrow right") << "sudTempoAndPitchControlsUp"
                                           << "Switch between the tempo and pitch controls";
        QTest::newRow("download tool") << "ssbtRunPellmoor"
                                       << "Run Pellmoor";
    }
    void panelControlsAreNamed() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QVERIFY(w.Start());
        auto* widget = w.panel().findChild<QWidget*>(control);
        QVERIFY(widget);
        QCOMPARE(AccessibleName(widget), name);
    }

    // And no button of the panel goes unnamed.
    void everyPanelButtonIsNamed() {
        QVERIFY(w.Start());
        for (QToolButton* button : w.panel().findChildren<QToolButton*>()) {
            QVERIFY2(!AccessibleName(button).isEmpty(), qPrintable(button->objectName()));
        }
    }
};

QTEST_MAIN(TestPanelControls)
#include "tst_panelcontrols.moc"
