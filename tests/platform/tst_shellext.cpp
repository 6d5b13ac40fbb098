// The shell extension: the shipped desktop entry, its registration in a temporary data folder, what
// the desktop's own tools make of it there, and the action state that follows.

#include "platform/shellextension.h"
#include "testhome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace velmora;

namespace {

// Every file below a folder with its bytes, by path relative to it.
QMap<QString, QByteArray> FilesBelow(const QString& root) {
    // Hidden and System bring dot-folders such as .local and .config into the walk; files that
    // cannot be opened are left out. Keys are relative paths, so two walks of the same home
    // compare entry by entry.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

// Creates missing parent folders first; returns true only when every byte was written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size();
}

// A desktop tool run in the test's home, with no desktop session to ask: the generic answers.
QString RunTool(const QString& root, const QString& tool, const QStringList& args) {
    // Desktop variables and the session bus address are removed, so the tools cannot tell which
    // desktop is running and give their generic answer. XDG_DATA_DIRS and XDG_CONFIG_DIRS point
    // only at the test's "system" and "system-config" folders, so system defaults come only from
    // files the test writes. GIO_USE_VFS=local keeps gio to its local implementation.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
          "GNOME_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS", "XDG_MENU_PREFIX"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/system"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/system-config"));
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    // Untranslated, so that gio's words can be read.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(tool, args);
    // A timeout or a nonzero exit yields a value such as "(gio failed)". It matches no expected
    // value and shows up in the failure message. Only stdout is kept.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("(%1 failed)").arg(tool);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The default application for a type, "fm.desktop": as GLib (and with it the file managers) sees it,
// and as xdg-mime does without a desktop.
QString GioDefault(const QString& root, const QString& type) {
    // A first line such as "Default application for “audio/ogg”: player.desktop" gives
    // "player.desktop", the text after its last ": ". Any other first line comes back whole and so
    // matches no entry name.
    const QString first =
        RunTool(root, QStringLiteral("gio"), {QStringLiteral("mime"), type}).section('\n', 0, 0);
    return first.startsWith(QLatin1String("Default application")) ? first.section(QStringLiteral(": "), -1)
                                                                  : first;
}
QString XdgMimeDefault(const QString& root, const QString& type) {
    // Prints the default's desktop file name alone; RunTool trims it.
    return RunTool(root, QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"), type});
}

// Stands in for a registration that fails: the tool does nothing.
class FailingExtension : public ShellExtension {
public:
    // Neither Register nor Unregister changes registered, so every attempt looks failed; calls
    // counts the attempts.
    bool registered = false;
    int calls = 0;
    bool IsShellExtPresent() const override { return true; }
    bool IsShellExtRegistered() const override { return registered; }
    void RegisterShellExt() override { ++calls; }
    void UnregisterShellExt() override { ++calls; }
};

} // namespace

// Each test that registers or looks for an entry builds a fresh TestHome of its own, so no test
// sees another's registration.
class TestShellExt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shippedEntryValidates();
    void registerAndUnregister();
    void defaultsStayAsTheyWere_data();
    void defaultsStayAsTheyWere();
    void missingEntryReportedMissing();
    void failedToolLeavesTag_data();
    void failedToolLeavesTag();
    void captionFollowsTag_data();
    void captionFollowsTag();
};

void TestShellExt::initTestCase() {
    // VELMORA_SHELLEXT_ENTRY is the shipped entry's path, fixed at build time. The tools are
    // checked up front, so a missing one fails here by name rather than later as "(tool failed)".
    QVERIFY2(QFile::exists(QStringLiteral(VELMORA_SHELLEXT_ENTRY)), VELMORA_SHELLEXT_ENTRY);
    for (const char* tool : {"update-desktop-database", "gio", "xdg-mime"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
}

void TestShellExt::shippedEntryValidates() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!tool.isEmpty(), "desktop-file-utils is missing");
    QProcess validate;
    validate.start(tool, {QStringLiteral(VELMORA_SHELLEXT_ENTRY)});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
    // desktop-file-validate must exit 0 and print nothing, so warnings fail the test as well as
    // errors.
    QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());

    // The three actions, each naming our executable.
    QFile entry(QStringLiteral(VELMORA_SHELLEXT_ENTRY));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The surrounding newlines make the text match a whole line only.
    QVERIFY(text.contains(QStringLiteral("\nActions=Play;Add;Import;\n")));
    // The entry is expected to name an executable in its own folder.
    const QString exe =
        QFileInfo(QStringLiteral(VELMORA_SHELLEXT_ENTRY)).absolutePath() + QStringLiteral("/velmora");
    // %F and %f are the desktop-entry codes for several files and for one file, so the -Q action
    // takes a list and -I= takes a single file.
    QVERIFY(text.contains(QStringLiteral("Exec=\"%1\" -Q %F\n").arg(exe)));
    QVERIFY(text.contains(QStringLiteral("Exec=\"%1\" -I=%f\n").arg(exe)));
}

void TestShellExt::registerAndUnregister() {
    TestHome home;
    const QString exeDir = home.root() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(exeDir));
    // The entry is copied under the name the extension looks for in the folder it is given.
    QVERIFY(
        QFile::copy(QStringLiteral(VELMORA_SHELLEXT_ENTRY), exeDir + QStringLiteral("/VMExt_64.desktop")));
    DesktopEntryShellExtension extension(exeDir);
    // The registered copy goes to applications/ below the user's data home.
    QCOMPARE(DesktopEntryShellExtension::RegisteredEntryPath(),
             home.dataHome() + QStringLiteral("/applications/VMExt_64.desktop"));
    QVERIFY(extension.IsShellExtPresent());
    QVERIFY(!extension.IsShellExtRegistered());

    // Tag 0 asks to register. The result, 1, is the tag for the next use, which unregisters;
    // captionFollowsTag shows the matching captions.
    QCOMPARE(ExecuteRegUnregShlExt(extension, 0), 1);
    QVERIFY(extension.IsShellExtRegistered());
    QFile installed(DesktopEntryShellExtension::RegisteredEntryPath());
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QFile shipped(QStringLiteral(VELMORA_SHELLEXT_ENTRY));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    // Registration copies the shipped entry byte for byte.
    QCOMPARE(installed.readAll(), shipped.readAll());

    // Tag 1 unregisters, the tag returns to 0 and the copy is gone.
    QCOMPARE(ExecuteRegUnregShlExt(extension, 1), 0);
    QVERIFY(!extension.IsShellExtRegistered());
    QVERIFY(!QFile::exists(DesktopEntryShellExtension::RegisteredEntryPath()));
}

void TestShellExt::defaultsStayAsTheyWere_data() {
    // defaultsFile says where the defaults sit, relative to the TestHome root. userApplications
    // adds an entry and cache of the user's own. askXdgMime adds xdg-mime's answer to gio's.
    QTest::addColumn<QString>("defaultsFile"); // below the temporary root
    QTest::addColumn<bool>("userApplications");
    QTest::addColumn<bool>("askXdgMime");
    const QString systemList = QStringLiteral("system-config/mimeapps.list");
    QTest::newRow("system mimeapps.list, no applications folder of the user's")
        << systemList << false << true;
    QTest::newRow("system mimeapps.list, the user's own entries and cache") << systemList << true << true;
    QTest::newRow("system data mimeapps.list") << "system/applications/mimeapps.list" << false << true;
    QTest::newRow("the user's own choice") << "home/.config/mimeapps.list" << true << true;
    // xdg-mime without a desktop reads a user's mimeinfo.cache before the system's defaults.list, as it
    // does for every program installed for the user alone; GLib keeps to the default.
    QTest::newRow("system defaults.list") << "system/applications/defaults.list" << true << false;
}

void TestShellExt::defaultsStayAsTheyWere() {
    QFETCH(QString, defaultsFile);
    QFETCH(bool, userApplications);
    QFETCH(bool, askXdgMime);
    TestHome home;
    const QString root = home.root();
    const QString applications = home.dataHome() + QStringLiteral("/applications");
    // The system: a file manager and a player, each the default for its types.
    QVERIFY(WriteFile(
        root + "/system/applications/fm.desktop",
        "[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\nMimeType=inode/directory;\n"));
    QVERIFY(WriteFile(
        root + "/system/applications/player.desktop",
        "[Desktop Entry]\nType=Application\nName=Player\nExec=true %U\nMimeType=audio/mpeg;audio/ogg;\n"));
    // Every row has the same three defaults; only the file that holds them changes from row to
    // row.
    QVERIFY(WriteFile(root + "/" + defaultsFile, "[Default Applications]\ninode/directory=fm.desktop;\n"
                                                 "audio/mpeg=player.desktop;\naudio/ogg=player.desktop;\n"));
    // update-desktop-database writes the folder's mimeinfo.cache and must print nothing.
    QCOMPARE(RunTool(root, QStringLiteral("update-desktop-database"), {root + "/system/applications"}),
             QString());
    // With this set, the user's applications folder already has its own mimeinfo.cache before
    // registration, so registering meets an existing cache.
    if (userApplications) {
        QVERIFY(WriteFile(
            applications + "/editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=true %F\nMimeType=text/plain;\n"));
        QCOMPARE(RunTool(root, QStringLiteral("update-desktop-database"), {applications}), QString());
    }
    const QString exeDir = root + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(exeDir));
    QVERIFY(
        QFile::copy(QStringLiteral(VELMORA_SHELLEXT_ENTRY), exeDir + QStringLiteral("/VMExt_64.desktop")));
    DesktopEntryShellExtension extension(exeDir);
    // A snapshot of every file in the home, compared during registration and after unregistering.
    const QMap<QString, QByteArray> before = FilesBelow(home.home());
    const QStringList types{QStringLiteral("inode/directory"), QStringLiteral("audio/mpeg"),
                            QStringLiteral("audio/ogg")};
    // The expected default is fm.desktop for inode/directory and player.desktop for both audio
    // types; when names the step in each failure message.
    const auto checkDefaults = [&](const char* when) {
        for (const QString& type : types) {
            const QString expected = type == QLatin1String("inode/directory")
                                         ? QStringLiteral("fm.desktop")
                                         : QStringLiteral("player.desktop");
            QVERIFY2(GioDefault(root, type) == expected, qPrintable(type + " " + when));
            if (askXdgMime)
                QVERIFY2(XdgMimeDefault(root, type) == expected, qPrintable(type + " " + when));
        }
    };
    checkDefaults("before");

    // Registering must not move any default.
    QCOMPARE(ExecuteRegUnregShlExt(extension, 0), 1);
    checkDefaults("while registered");
    // Our actions are offered for the types, beside the defaults.
    for (const QString& type : types)
        QVERIFY2(RunTool(root, QStringLiteral("gio"), {QStringLiteral("mime"), type})
                     .contains(QStringLiteral("\tVMExt_64.desktop")),
                 qPrintable(type));
    // Only our entry and the applications cache changed.
    QMap<QString, QByteArray> during = FilesBelow(home.home());
    QVERIFY(during.contains(QStringLiteral(".local/share/applications/VMExt_64.desktop")));
    // Any changed or new file must be the extension's entry or a mimeinfo.cache below
    // .local/share/applications.
    for (const QString& path : during.keys())
        if (during[path] != before.value(path))
            QVERIFY2(path.startsWith(QLatin1String(".local/share/applications/")) &&
                         (path.endsWith(QLatin1String("/VMExt_64.desktop")) ||
                          path.endsWith(QLatin1String("/mimeinfo.cache"))),
                     qPrintable(path));

    QCOMPARE(ExecuteRegUnregShlExt(extension, 1), 0);
    checkDefaults("after");
    // After unregistering, the whole home must match the snapshot exactly, cache included, not
    // just the defaults.
    QCOMPARE(FilesBelow(home.home()), before);
}

void TestShellExt::missingEntryReportedMissing() {
    TestHome home;
    // Nothing exists in this folder, so there is no entry to find.
    DesktopEntryShellExtension extension(home.root() + QStringLiteral("/nothing-here"));
    QVERIFY(!extension.IsShellExtPresent());
    // Registering a missing entry fails quietly and leaves the action as it was.
    QCOMPARE(ExecuteRegUnregShlExt(extension, 0), 0);
    QVERIFY(!extension.IsShellExtRegistered());
}

void TestShellExt::failedToolLeavesTag_data() {
    // Each row gives the state FailingExtension reports, the tag passed in, the tag expected back
    // and the number of register or unregister calls. The state never changes, so the returned tag
    // follows the state, not the request: 0 stays 0 after a failed register, 1 stays 1 after a
    // failed unregister, and tag 2 makes no call and comes back unchanged.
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
    // The & marks the caption's keyboard mnemonic, which is the same letter in both captions.
    QTest::newRow("register") << 0 << "Re&gister Shell Extension";
    QTest::newRow("unregister") << 1 << "Unre&gister Shell Extension";
}

void TestShellExt::captionFollowsTag() {
    QFETCH(int, tag);
    QFETCH(QString, caption);
    QCOMPARE(ShellExtActionCaption(tag), caption);
}

// No GUI is needed, only a core application.
QTEST_GUILESS_MAIN(TestShellExt)
#include "tst_shellext.moc"
