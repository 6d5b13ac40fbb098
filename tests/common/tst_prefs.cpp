/*
 * Tests how the preference globals are loaded from and saved to the INI file at IniPath by
 * LoadPreferences, InitPreferences and the four Save routines. Each test function and row gets a
 * fresh TestHome from init, and most first move every global off its default with setOthers, so
 * any value the code under test fails to set stays visibly wrong. current() snapshots the globals
 * as a name-to-int map. compareValues checks that map against Defaults with the row's expected
 * changes laid over it. The load rows cover parsing and accepted ranges, and the save rows check
 * the exact text written and that it loads back.
 */
#include "common/paths.h"
#include "common/preferences.h"
#include "testhome.h"

#include <QFile>
#include <QMap>
#include <QtTest>
#include <functional>
#include <memory>

using namespace velmora;

namespace {

using Values = QMap<QString, int>;

// Reads every preference global as an int, so a bool shows as 0 or 1 and an enum as its number.
// The keys are the INI key names, so a row's expected changes use the same spelling as the file.
Values current() {
    return {
        {"Mute", Mute},
        {"ShutDownAction", ShutDownAction},
        {"ShutDownTimeKind", ShutDownTimeKind},
        {"ShutDownPeriod", ShutDownPeriod},
        {"DownVolumeEnabled", DownVolumeEnabled},
        {"DownVolumePercents", DownVolumePercents},
        {"DownVolumePeriod", DownVolumePeriod},
        {"MultimediaKeySupportEnabled", MultimediaKeySupportEnabled},
        {"PrescanEnabled", PrescanEnabled},
        {"AutoCreateLibRecordWhenCallingPlay", AutoCreateLibRecordWhenCallingPlay},
        {"SkipCommercialsSecs", SkipCommercialsSecs},
        {"DisableHardwareMixing", DisableHardwareMixing},
        {"FirstRun", FirstRun},
        {"StartPlaybackAfterImporting", StartPlaybackAfterImporting},
    };
}

// What LoadPreferences must leave in each global when the file has no usable value for that key.
// load and saveRoundTrip start from this map and overlay only the keys a row sets.
const Values Defaults{
    {"Mute", 0},
    {"ShutDownAction", 2},
    {"ShutDownTimeKind", 1},
    {"ShutDownPeriod", 2},
    {"DownVolumeEnabled", 1},
    {"DownVolumePercents", 5},
    {"DownVolumePeriod", 2},
    {"MultimediaKeySupportEnabled", 0},
    {"PrescanEnabled", 0},
    {"AutoCreateLibRecordWhenCallingPlay", 1},
    {"SkipCommercialsSecs", 30},
    {"DisableHardwareMixing", 0},
    {"FirstRun", 1},
    {"StartPlaybackAfterImporting", 1},
};

// Values that differ from every default and stay inside every range.
void setOthers() {
    Mute = true;
    ShutDownAction = sdaForceReboot;
    ShutDownTimeKind = stkAtTime;
    ShutDownPeriod = 9;
    DownVolumeEnabled = false;
    DownVolumePercents = 95;
    DownVolumePeriod = 5;
    MultimediaKeySupportEnabled = true;
    PrescanEnabled = true;
    AutoCreateLibRecordWhenCallingPlay = false;
    // 5400 is the top of SkipCommercialsSecs's accepted range, as the load rows show; likewise 9,
    // 95 and 5 above are the largest values their load rows accept.
    SkipCommercialsSecs = 5400;
    DisableHardwareMixing = true;
    FirstRun = false;
    StartPlaybackAfterImporting = false;
}

// Comparing the key lists first makes a missing or extra preference fail at once. The loop then
// names the first key whose value differs, with both numbers, instead of reporting a bare map
// mismatch.
void compareValues(const Values& actual, const Values& expected) {
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(
            actual.value(it.key()) == it.value(),
            qPrintable(
                QString("%1 is %2, expected %3").arg(it.key()).arg(actual.value(it.key())).arg(it.value())));
    }
}

// A file that cannot be opened reads as a null array, which never equals any expected text, so a
// save that wrote nothing fails its comparison.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Registers Values with Qt's meta-type system so QFETCH can carry it as a column in load_data.
Q_DECLARE_METATYPE(Values)

class TestPrefs : public QObject {
    Q_OBJECT

private:
    // Replaced for every test function and row, so files made by one row never reach the next.
    std::unique_ptr<TestHome> m_home;

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        // Load and the save tests use IniPath directly, so it is set before each test;
        // initFindsTheSettingsFile clears it again to watch InitPreferences choose it.
        IniPath = GetIniPath();
    }
    void cleanup() { m_home.reset(); }

    // The file lies in the home's working folder and holds 60, which is inside
    // SkipCommercialsSecs's range and unlike its default of 30; the second check therefore shows
    // the file was both found and read.
    void initFindsTheSettingsFile() {
        QFile file(m_home->cwd() + "/Velmora.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Preferences]\nSkipCommercialsSecs=60\n");
        file.close();
        IniPath.clear();
        InitPreferences();
        QCOMPARE(IniPath, m_home->cwd() + "/Velmora.ini");
        QCOMPARE(SkipCommercialsSecs, 60);
    }

    void load_data() {
        QTest::addColumn<QByteArray>("content"); // a null array: no settings file at all
        QTest::addColumn<Values>("changes");     // the values that differ from the defaults

        // QByteArray() is null while QByteArray("") is merely empty, so these two rows differ: the
        // first writes no file, the second an empty one, and both must give every default.
        QTest::newRow("no file") << QByteArray() << Values{};
        QTest::newRow("empty file") << QByteArray("") << Values{};
        QTest::newRow("only Mute") << QByteArray("[Preferences]\nMute=1\n") << Values{{"Mute", 1}};
        // Any nonzero number counts as true and comes back as 1. A word such as yes is not a
        // number, so the key keeps its default, as does an empty value in the next row.
        QTest::newRow("Mute 2 is true") << QByteArray("[Preferences]\nMute=2\n") << Values{{"Mute", 1}};
        QTest::newRow("Mute yes is the default")
            << QByteArray("[Preferences]\nMute=yes\nFirstRun=yes\n") << Values{};
        QTest::newRow("Bool 0 and empty")
            << QByteArray("[Preferences]\nFirstRun=0\nDownVolumeEnabled=\n") << Values{{"FirstRun", 0}};
        // Section and key names match whatever their case, and spaces around a key or value are
        // dropped.
        QTest::newRow("names in any case")
            << QByteArray("[PREFERENCES]\n  mute = 1\nskipcommercialssecs=45\n")
            << Values{{"Mute", 1}, {"SkipCommercialsSecs", 45}};
        QTest::newRow("other section ignored") << QByteArray("[Window]\nMute=1\n") << Values{};
        // Hex is accepted with a 0x, 0X or $ prefix: 0x3 gives 3, $3C gives 60, 0X5A gives 90.
        QTest::newRow("ShutDownPeriod 0x3")
            << QByteArray("[Preferences]\nShutDownPeriod=0x3\n") << Values{{"ShutDownPeriod", 3}};
        QTest::newRow("SkipCommercialsSecs $3C")
            << QByteArray("[Preferences]\nSkipCommercialsSecs=$3C\n") << Values{{"SkipCommercialsSecs", 60}};
        QTest::newRow("DownVolumePercents 0X5A")
            << QByteArray("[Preferences]\nDownVolumePercents=0X5A\n") << Values{{"DownVolumePercents", 90}};
        // ShutDownAction takes 0 to 7; 8, -1 and 258 are out of range and leave its default of 2.
        QTest::newRow("ShutDownAction 7")
            << QByteArray("[Preferences]\nShutDownAction=7\n") << Values{{"ShutDownAction", 7}};
        QTest::newRow("ShutDownAction 0")
            << QByteArray("[Preferences]\nShutDownAction=0\n") << Values{{"ShutDownAction", 0}};
        QTest::newRow("ShutDownAction 8") << QByteArray("[Preferences]\nShutDownAction=8\n") << Values{};
        QTest::newRow("ShutDownAction -1") << QByteArray("[Preferences]\nShutDownAction=-1\n") << Values{};
        QTest::newRow("ShutDownAction 258 is no byte")
            << QByteArray("[Preferences]\nShutDownAction=258\n") << Values{};
        // ShutDownTimeKind takes up to 2 and ShutDownPeriod up to 9; one past either leaves the
        // default.
        QTest::newRow("ShutDownTimeKind edges")
            << QByteArray("[Preferences]\nShutDownTimeKind=2\n") << Values{{"ShutDownTimeKind", 2}};
        QTest::newRow("ShutDownTimeKind 3") << QByteArray("[Preferences]\nShutDownTimeKind=3\n") << Values{};
        QTest::newRow("ShutDownPeriod 9")
            << QByteArray("[Preferences]\nShutDownPeriod=9\n") << Values{{"ShutDownPeriod", 9}};
        QTest::newRow("ShutDownPeriod 10") << QByteArray("[Preferences]\nShutDownPeriod=10\n") << Values{};
        // Lying within 0 to 95 is not enough for DownVolumePercents: 12 is refused just as 97 and
        // -5 are, while 0, 90 and 95 are taken.
        QTest::newRow("DownVolumePercents 95")
            << QByteArray("[Preferences]\nDownVolumePercents=95\n") << Values{{"DownVolumePercents", 95}};
        QTest::newRow("DownVolumePercents 0")
            << QByteArray("[Preferences]\nDownVolumePercents=0\n") << Values{{"DownVolumePercents", 0}};
        QTest::newRow("DownVolumePercents 97")
            << QByteArray("[Preferences]\nDownVolumePercents=97\n") << Values{};
        QTest::newRow("DownVolumePercents 12")
            << QByteArray("[Preferences]\nDownVolumePercents=12\n") << Values{};
        QTest::newRow("DownVolumePercents -5")
            << QByteArray("[Preferences]\nDownVolumePercents=-5\n") << Values{};
        QTest::newRow("DownVolumePeriod 5")
            << QByteArray("[Preferences]\nDownVolumePeriod=5\n") << Values{{"DownVolumePeriod", 5}};
        QTest::newRow("DownVolumePeriod 6") << QByteArray("[Preferences]\nDownVolumePeriod=6\n") << Values{};
        // SkipCommercialsSecs takes 5 to 5400 inclusive; 4 and 5401 leave its default of 30.
        QTest::newRow("SkipCommercialsSecs 5")
            << QByteArray("[Preferences]\nSkipCommercialsSecs=5\n") << Values{{"SkipCommercialsSecs", 5}};
        QTest::newRow("SkipCommercialsSecs 5400") << QByteArray("[Preferences]\nSkipCommercialsSecs=5400\n")
                                                  << Values{{"SkipCommercialsSecs", 5400}};
        QTest::newRow("SkipCommercialsSecs 4")
            << QByteArray("[Preferences]\nSkipCommercialsSecs=4\n") << Values{};
        QTest::newRow("SkipCommercialsSecs 5401")
            << QByteArray("[Preferences]\nSkipCommercialsSecs=5401\n") << Values{};
        // Moves every key off its default at once, so a single load must change all fourteen
        // globals.
        QTest::newRow("every key")
            << QByteArray("[Preferences]\nMute=1\nShutDownAction=5\nShutDownTimeKind=2\nShutDownPeriod=9\n"
                          "DownVolumeEnabled=0\nDownVolumePercents=95\nDownVolumePeriod=5\n"
                          "MultimediaKeySupportEnabled=1\nPrescanEnabled=1\n"
                          "AutoCreateLibRecordWhenCallingPlay=0\nSkipCommercialsSecs=5400\n"
                          "DisableHardwareMixing=1\nFirstRun=0\nStartPlaybackAfterImporting=0\n")
            << Values{{"Mute", 1},
                      {"ShutDownAction", 5},
                      {"ShutDownTimeKind", 2},
                      {"ShutDownPeriod", 9},
                      {"DownVolumeEnabled", 0},
                      {"DownVolumePercents", 95},
                      {"DownVolumePeriod", 5},
                      {"MultimediaKeySupportEnabled", 1},
                      {"PrescanEnabled", 1},
                      {"AutoCreateLibRecordWhenCallingPlay", 0},
                      {"SkipCommercialsSecs", 5400},
                      {"DisableHardwareMixing", 1},
                      {"FirstRun", 0},
                      {"StartPlaybackAfterImporting", 0}};
    }

    void load() {
        QFETCH(QByteArray, content);
        QFETCH(Values, changes);
        // A null content means the row wants no file at all, so nothing is created.
        if (!content.isNull()) {
            QFile file(IniPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        setOthers(); // loading must set every value, also when it finds no file
        LoadPreferences();
        // Defaults with the row's changes over them; for example "only Mute" expects Defaults with
        // Mute set to 1.
        Values expected = Defaults;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            expected[it.key()] = it.value();
        }
        compareValues(current(), expected);
        // LoadPreferences must neither create a missing file nor remove an existing one.
        QCOMPARE(QFileInfo::exists(IniPath), !content.isNull());
    }

    void saveRoundTrip_data() {
        // Each row carries its save routine as a callable, so one test body covers all four
        // routines.
        QTest::addColumn<std::function<void()>>("save");
        QTest::addColumn<QStringList>("keys"); // the keys the routine writes, in its order

        QTest::newRow("SaveMute") << std::function<void()>(SaveMute) << QStringList{"Mute"};
        QTest::newRow("SaveFirstRun") << std::function<void()>(SaveFirstRun) << QStringList{"FirstRun"};
        QTest::newRow("SaveTimerPreferences")
            << std::function<void()>(SaveTimerPreferences)
            << QStringList{"ShutDownAction",    "ShutDownTimeKind",   "ShutDownPeriod",
                           "DownVolumeEnabled", "DownVolumePercents", "DownVolumePeriod"};
        QTest::newRow("SaveGeneralPreferences")
            << std::function<void()>(SaveGeneralPreferences)
            << QStringList{"MultimediaKeySupportEnabled", "PrescanEnabled",
                           "AutoCreateLibRecordWhenCallingPlay", "SkipCommercialsSecs",
                           "DisableHardwareMixing"};
    }

    void saveRoundTrip() {
        QFETCH(std::function<void()>, save);
        QFETCH(QStringList, keys);
        setOthers();
        // Taken before the save, so the expected text and the reload both use the values setOthers
        // chose.
        const Values saved = current();
        save();

        // A fresh file holds exactly the routine's keys, in order, Bool as 1/0 and Int in decimal.
        QByteArray expectedText = "[Preferences]\n";
        for (const QString& key : keys) {
            // For example, SaveMute after setOthers must give "[Preferences]\nMute=1\n", since
            // Mute is true and current() shows it as 1.
            expectedText += key.toUtf8() + '=' + QByteArray::number(saved[key]) + '\n';
        }
        QCOMPARE(readAll(IniPath), expectedText);

        // Because the file holds only the routine's keys, the reload must bring those back as
        // saved while every other key falls back to its default.
        LoadPreferences();
        Values expected = Defaults;
        for (const QString& key : keys) {
            expected[key] = saved[key];
        }
        compareValues(current(), expected);
    }

    // The file holds a comment, another section, a blank line, a lower-case section name and an
    // upper-case key. After SaveMute, only MUTE's value may change (from 0 to 1); its spelling,
    // FirstRun and every other line stay byte for byte.
    void saveKeepsTheRestOfTheFile() {
        QFile file(IniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("; mine\n[Window]\nLeft=3\n\n[preferences]\nMUTE=0\nFirstRun=0\n");
        file.close();
        Mute = true;
        SaveMute();
        QCOMPARE(readAll(IniPath),
                 QByteArray("; mine\n[Window]\nLeft=3\n\n[preferences]\nMUTE=1\nFirstRun=0\n"));
    }

    void failedSavesAreSwallowed_data() {
        QTest::addColumn<QString>("iniPath");
        // Permissions do not stop root, who runs the tests: these paths defeat anyone.
        QTest::newRow("folder below a regular file") << "blocker/Velmora.ini";
        QTest::newRow("missing folder below a regular file") << "blocker/deeper/Velmora.ini";
        QTest::newRow("settings path is a folder") << "folder";
        // An empty settings path, so nothing can be written anywhere.
        QTest::newRow("no path at all") << "";
    }

    void failedSavesAreSwallowed() {
        QFETCH(QString, iniPath);
        // The blocker file and the folder are made for every row, so each relative path in the
        // data resolves against them.
        QFile blocker(m_home->root() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(QDir(m_home->root()).mkdir("folder"));
        // The empty row leaves IniPath null rather than pointing it at the bare root.
        IniPath = iniPath.isEmpty() ? QString() : m_home->root() + '/' + iniPath;

        setOthers();
        // Each save must return quietly when it cannot write; a crash or an exception would end
        // the test here.
        SaveMute();
        SaveFirstRun();
        SaveTimerPreferences();
        SaveGeneralPreferences();
        // For the folder row the path exists but is no regular file, and an empty path is no file,
        // so this check holds in every row only if no save created the file.
        QVERIFY(!QFileInfo(IniPath).isFile());
        QVERIFY(Mute); // muting still works for this run

        LoadPreferences(); // the next start sees the old values
        // Nothing was written, so the load finds no file and gives every default, not the
        // setOthers values still held in memory.
        compareValues(current(), Defaults);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
