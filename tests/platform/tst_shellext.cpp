// The shell extension: the shipped desktop entry, its registration through xdg-desktop-menu in a
// temporary data folder, and the action state that follows.

#include "platform/shellextension.h"
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace velmora;

namespace {

// Stands in for a registration that fails: the tool does nothing.
class FailingExtension : public ShellExtension {
public:
    bool registered = false;
    int calls = 0;
    bool IsShellExtPresent() const override { return true; }
    bool IsShellExtRegistered() const override { return registered; }
    void RegisterShellExt() override { ++calls; }
    void UnregisterShellExt() override { ++calls; }
};

} // namespace

class TestShellExt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shippedEntryValidates();
    void registerAndUnregister();
    void missingEntryReportedMissing();
    void failedToolLeavesTag_data();
    void failedToolLeavesTag();
    void captionFollowsTag_data();
    void captionFollowsTag();
};

void TestShellExt::initTestCase() {
    QVERIFY2(QFile::exists(QStringLiteral(VELMORA_SHELLEXT_ENTRY)), VELMORA_SHELLEXT_ENTRY);
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdg-desktop-menu")).isEmpty(),
             "xdg-utils is missing");
}

void TestShellExt::shippedEntryValidates() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!tool.isEmpty(), "desktop-file-utils is missing");
    QProcess validate;
    validate.start(tool, {QStringLiteral(VELMORA_SHELLEXT_ENTRY)});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
    QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());

    // The three actions, each naming our executable.
    QFile entry(QStringLiteral(VELMORA_SHELLEXT_ENTRY));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY(text.contains(QStringLiteral("\nActions=Play;Add;Import;\n")));
    const QString exe =
        QFileInfo(QStringLiteral(VELMORA_SHELLEXT_ENTRY)).absolutePath() + QStringLiteral("/velmora");
    QVERIFY(text.contains(QStringLiteral("Exec=\"%1\" -Q %F\n").arg(exe)));
    QVERIFY(text.contains(QStringLiteral("Exec=\"%1\" -I=%f\n").arg(exe)));
}

void TestShellExt::registerAndUnregister() {
    TestHome home;
    const QString exeDir = home.root() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(exeDir));
    QVERIFY(
        QFile::copy(QStringLiteral(VELMORA_SHELLEXT_ENTRY), exeDir + QStringLiteral("/VMExt_64.desktop")));
    DesktopEntryShellExtension extension(exeDir);
    QCOMPARE(DesktopEntryShellExtension::RegisteredEntryPath(),
             home.dataHome() + QStringLiteral("/applications/VMExt_64.desktop"));
    QVERIFY(extension.IsShellExtPresent());
    QVERIFY(!extension.IsShellExtRegistered());

    QCOMPARE(ExecuteRegUnregShlExt(extension, 0), 1);
    QVERIFY(extension.IsShellExtRegistered());
    QFile installed(DesktopEntryShellExtension::RegisteredEntryPath());
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QFile shipped(QStringLiteral(VELMORA_SHELLEXT_ENTRY));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), shipped.readAll());

    QCOMPARE(ExecuteRegUnregShlExt(extension, 1), 0);
    QVERIFY(!extension.IsShellExtRegistered());
    QVERIFY(!QFile::exists(DesktopEntryShellExtension::RegisteredEntryPath()));
}

void TestShellExt::missingEntryReportedMissing() {
    TestHome home;
    DesktopEntryShellExtension extension(home.root() + QStringLiteral("/nothing-here"));
    QVERIFY(!extension.IsShellExtPresent());
    // Registering a missing entry fails quietly and leaves the action as it was.
    QCOMPARE(ExecuteRegUnregShlExt(extension, 0), 0);
    QVERIFY(!extension.IsShellExtRegistered());
}

void TestShellExt::failedToolLeavesTag_data() {
    QTest::addColumn<bool>("registered");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("tagAfter");
    QTest::addColumn<int>("calls");
    QTest::newRow("register fails") << false << 0 << 0 << 1;
    QTest::newRow("unregister fails") << true << 1 << 1 << 1;
    QTest::newRow("unknown tag") << false << 2 << 2 << 0;
}

void TestShellExt::failedToolLeavesTag() {
    QFETCH(bool, registered);
    QFETCH(int, tag);
    QFETCH(int, tagAfter);
    QFETCH(int, calls);
    FailingExtension extension;
    extension.registered = registered;
    QCOMPARE(ExecuteRegUnregShlExt(extension, tag), tagAfter);
    QCOMPARE(extension.calls, calls);
}

void TestShellExt::captionFollowsTag_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("caption");
    QTest::newRow("register") << 0 << "Re&gister Shell Extension";
    QTest::newRow("unregister") << 1 << "Unre&gister Shell Extension";
}

void TestShellExt::captionFollowsTag() {
    QFETCH(int, tag);
    QFETCH(QString, caption);
    QCOMPARE(ShellExtActionCaption(tag), caption);
}

QTEST_GUILESS_MAIN(TestShellExt)
#include "tst_shellext.moc"
