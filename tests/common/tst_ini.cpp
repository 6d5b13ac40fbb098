/*
 * Tests IniFile with data-driven Qt Test rows. Each row writes raw bytes to settings.ini under a
 * fresh TestHome, opens an IniFile on that path, and checks the result: the value read, the bytes
 * on disk after a write, a thrown velmora::Error, or a parsed integer. The text "<default>" is the
 * fallback every read passes in, so a row expecting it means the lookup found nothing. Write rows
 * check the result three ways: the exact bytes on disk, a read through the same object, and a read
 * through a new IniFile.
 */
#include "common/error.h"
#include "common/inifile.h"
#include "testhome.h"

#include <QFile>
#include <QtTest>
#include <memory>

using velmora::IniFile;

class TestIni : public QObject {
    Q_OBJECT

private:
    // Created in init and dropped in cleanup, so no settings file carries over from one test to
    // the next.
    std::unique_ptr<TestHome> m_home;

    // Every test except writeFailures uses this one file in the home root.
    QString iniPath() const { return m_home->root() + "/settings.ini"; }

    // Opening with WriteOnly truncates the file, so the helper replaces whatever was there. A
    // failed open or a short write fails the current row.
    void writeFile(const QByteArray& bytes) const {
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // A file that cannot be opened gives "<missing>" instead of an empty array, so a missing file
    // cannot pass a comparison against empty expected bytes.
    QByteArray readFile() const {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private slots:
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    // The rows pin down the read rules: section and key names match without regard to case, blanks
    // around names and values are trimmed, one pair of matching quotes is removed, and only the
    // first '=' splits the line. The first duplicate key or section wins, lines starting with ';'
    // after blanks are skipped, and CRLF, a leading BOM and a missing final line end are all
    // accepted.
    void readString_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // "Name" has two blanks on each side of its value, which the "value trimmed" row expects
        // to see removed. "Empty=" gives a key that exists with an empty value.
        const QByteArray prefs = "[Preferences]\nMute=1\nName=  spaced value  \nEmpty=\n";
        QTest::newRow("plain") << prefs << "Preferences"
                               << "Mute"
                               << "1";
        QTest::newRow("section case") << prefs << "PREFERENCES"
                                      << "Mute"
                                      << "1";
        QTest::newRow("key case") << prefs << "Preferences"
                                  << "mUTE"
                                  << "1";
        QTest::newRow("value trimmed") << prefs << "Preferences"
                                       << "Name"
                                       << "spaced value";
        // "Empty=" exists, so the read returns "" rather than the fallback, and valueExists is
        // true.
        QTest::newRow("empty value is not the default") << prefs << "Preferences"
                                                        << "Empty"
                                                        << "";
        QTest::newRow("missing key") << prefs << "Preferences"
                                     << "Other"
                                     << "<default>";
        QTest::newRow("missing section") << prefs << "Window"
                                         << "Mute"
                                         << "<default>";
        QTest::newRow("blanks around names")
            << QByteArray("  [ Preferences ]  \n\t Mute \t=\t 7 \n") << "preferences"
            << "mute"
            << "7";
        QTest::newRow("double quotes dropped") << QByteArray("[P]\nK=\"a b\"\n") << "P"
                                               << "K"
                                               << "a b";
        QTest::newRow("single quotes dropped") << QByteArray("[P]\nK='x'\n") << "P"
                                               << "K"
                                               << "x";
        // Only a matching pair is stripped: a lone opening quote stays part of the value.
        QTest::newRow("unpaired quote kept") << QByteArray("[P]\nK=\"x\n") << "P"
                                             << "K"
                                             << "\"x";
        QTest::newRow("equals sign in value") << QByteArray("[P]\nK=a=b\n") << "P"
                                              << "K"
                                              << "a=b";
        // "k" matches "K" regardless of case, so this is a duplicate key, and the first value, 1,
        // is returned.
        QTest::newRow("first of duplicate keys") << QByteArray("[P]\nK=1\nk=2\n") << "P"
                                                 << "K"
                                                 << "1";
        // "[p]" matches "P" without regard to case, yet only the first such section is searched,
        // so K in the second one is not found.
        QTest::newRow("first of duplicate sections") << QByteArray("[P]\nA=1\n[p]\nK=2\n") << "P"
                                                     << "K"
                                                     << "<default>";
        QTest::newRow("key of another section")
            << QByteArray("[Window]\nMute=1\n[Preferences]\n") << "Preferences"
            << "Mute"
            << "<default>";
        // A key above every header belongs to no section, so the later, empty [Preferences] does
        // not own it.
        QTest::newRow("key before any section") << QByteArray("Mute=1\n[Preferences]\n") << "Preferences"
                                                << "Mute"
                                                << "<default>";
        QTest::newRow("comment line") << QByteArray("[P]\n;K=1\n  ; K=2\n") << "P"
                                      << "K"
                                      << "<default>";
        QTest::newRow("crlf line ends") << QByteArray("[P]\r\nK=v\r\n") << "P"
                                        << "K"
                                        << "v";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[P]\nK=v\n") << "P"
                                         << "K"
                                         << "v";
        // The bytes C3 B6 are the UTF-8 encoding of ö, so the value is decoded as UTF-8.
        QTest::newRow("utf-8 value") << QByteArray("[P]\nK=H\xC3\xB6rbuch\n") << "P"
                                     << "K"
                                     << "Hörbuch";
        QTest::newRow("no line end at the end") << QByteArray("[P]\nK=v") << "P"
                                                << "K"
                                                << "v";
        // A null QByteArray makes the test skip writing, so no file exists at all. This differs
        // from an empty file.
        QTest::newRow("no file") << QByteArray() << "P"
                                 << "K"
                                 << "<default>";
    }

    void readString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // isNull rather than isEmpty, so only the "no file" row skips creating the file.
        if (!content.isNull()) {
            writeFile(content);
        }
        const IniFile ini(iniPath());
        QCOMPARE(ini.readString(section, key, "<default>"), expected);
        // valueExists must agree with the read: it is true exactly when the row expects something
        // other than the fallback, so an empty value still counts as existing.
        QCOMPARE(ini.valueExists(section, key), expected != "<default>");
    }

    // The rows pin down the write rules: a replaced entry is rewritten as key=value using the
    // file's own spelling of the key, and every other line is kept byte for byte. A new key
    // follows the section's last entry, a missing section is added at the end, and the line-end
    // style, the BOM and bytes that are not UTF-8 are preserved.
    void write_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // The blank line and "; the end" after Other=x matter: the append row shows that FirstRun
        // goes after Other=x and before them, not at the foot of the text.
        const QByteArray layout = "; written by hand\n"
                                  "[Window]\n"
                                  "Left = 10\n"
                                  "\n"
                                  "[Preferences]\n"
                                  "  Mute   =  0  \n"
                                  "Other=x\n"
                                  "\n"
                                  "; the end\n"
                                  "[Tail]\n"
                                  "Z=1\n";
        // Only the Mute line changes: its blanks go and it becomes "Mute=1".
        QTest::newRow("replace keeps every other line")
            << layout << "Preferences"
            << "Mute"
            << "1"
            << QByteArray("; written by hand\n[Window]\nLeft = 10\n\n[Preferences]\nMute=1\nOther=x\n\n"
                          "; the end\n[Tail]\nZ=1\n");
        QTest::newRow("replace keeps the key's spelling")
            << QByteArray("[preferences]\nmUTE=0\n") << "Preferences"
            << "Mute"
            << "1" << QByteArray("[preferences]\nmUTE=1\n");
        QTest::newRow("append after the section's last entry")
            << layout << "preferences"
            << "FirstRun"
            << "0"
            << QByteArray(
                   "; written by hand\n[Window]\nLeft = 10\n\n[Preferences]\n  Mute   =  0  \nOther=x\n"
                   "FirstRun=0\n\n; the end\n[Tail]\nZ=1\n");
        QTest::newRow("append to an empty section") << QByteArray("[P]\n[Q]\n") << "P"
                                                    << "K"
                                                    << "v" << QByteArray("[P]\nK=v\n[Q]\n");
        // The missing line end after "A=1" is added first, so the new entry starts on its own
        // line.
        QTest::newRow("append to a last line without line end") << QByteArray("[P]\nA=1") << "P"
                                                                << "K"
                                                                << "v" << QByteArray("[P]\nA=1\nK=v\n");
        QTest::newRow("create the section")
            << QByteArray("; only a comment\n[Window]\nLeft=1") << "Preferences"
            << "Mute"
            << "1" << QByteArray("; only a comment\n[Window]\nLeft=1\n[Preferences]\nMute=1\n");
        QTest::newRow("create the file") << QByteArray() << "Preferences"
                                         << "Mute"
                                         << "1" << QByteArray("[Preferences]\nMute=1\n");
        // Lines that end in CRLF make the appended line end in CRLF too.
        QTest::newRow("crlf file keeps crlf") << QByteArray("[P]\r\nA=1\r\n") << "P"
                                              << "K"
                                              << "v" << QByteArray("[P]\r\nA=1\r\nK=v\r\n");
        QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF[P]\nK=0\n") << "P"
                                              << "K"
                                              << "1" << QByteArray("\xEF\xBB\xBF[P]\nK=1\n");
        QTest::newRow("bytes that are not utf-8 kept") << QByteArray("[P]\nOdd=\xFF\xFE\nK=0\n") << "P"
                                                       << "K"
                                                       << "1" << QByteArray("[P]\nOdd=\xFF\xFE\nK=1\n");
        QTest::newRow("utf-8 value written without bom")
            << QByteArray() << "P"
            << "K"
            << "Hörbuch" << QByteArray("[P]\nK=H\xC3\xB6rbuch\n");
    }

    // Reading back through the same object shows the write also updates its in-memory view. The
    // new IniFile shows the change reached the disk.
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (!before.isNull()) {
            writeFile(before);
        }
        IniFile ini(iniPath());
        ini.writeString(section, key, value);
        QCOMPARE(readFile(), after);
        QCOMPARE(ini.readString(section, key, "<default>"), value);
        QCOMPARE(IniFile(iniPath()).readString(section, key, "<default>"), value);
    }

    // Another writer adds B=2 after the IniFile was opened. The write must start from the current
    // file, so the result keeps B=2 and appends C=3 after it.
    void writeSeesChangesMadeSinceReading() {
        writeFile("[P]\nA=1\n");
        IniFile ini(iniPath());
        writeFile("[P]\nA=1\nB=2\n");
        ini.writeInteger(u"P", u"C", 3);
        QCOMPARE(readFile(), QByteArray("[P]\nA=1\nB=2\nC=3\n"));
    }

    // Each path is relative to the home root, and every row must throw and leave no regular file
    // behind.
    void writeFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Tests run as root, where permissions do not stop a write: a folder below a regular file
        // cannot exist for anyone.
        QTest::newRow("folder below a file") << "blocker/settings.ini"
                                             << "K"
                                             << "v";
        // "." names the root folder itself, which cannot be written as a file.
        QTest::newRow("path is a folder") << "."
                                          << "K"
                                          << "v";
        // A value of "a\nB=2" would otherwise add a second line that reads as a B key, so it is
        // rejected.
        QTest::newRow("line break in value") << "settings.ini"
                                             << "K"
                                             << "a\nB=2";
        // A '=' in the key would split the line at the wrong place on the next read.
        QTest::newRow("equals sign in key") << "settings.ini"
                                            << "K=1"
                                            << "v";
    }

    void writeFailures() {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Made for every row, so the "folder below a file" path has a regular file where its
        // parent folder would need to be.
        QFile blocker(m_home->root() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString fullPath = QDir(m_home->root()).filePath(path);
        IniFile ini(fullPath);
        QVERIFY_THROWS_EXCEPTION(velmora::Error, ini.writeString(u"P", key, value));
        // isFile is false for a missing path and for a folder, so the "." row passes even though
        // the root exists.
        QVERIFY(!QFileInfo(fullPath).isFile());
    }

    // The rows pin down the integer rules: decimal text with an optional sign, or hexadecimal text
    // after 0x, 0X or $. Hexadecimal text covers the full 32 bits and wraps into negative values,
    // while decimal text must fit in an int.
    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -999 stands for "not a whole number"
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("negative") << "-7" << -7;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("0x") << "0x1F" << 31;
        QTest::newRow("0X") << "0X1f" << 31;
        QTest::newRow("dollar") << "$A" << 10;
        // Eight F digits set all 32 bits, which as an int is -1. Nine digits, as in the next row,
        // are rejected.
        QTest::newRow("hex all bits") << "$FFFFFFFF" << -1;
        QTest::newRow("hex too long") << "0x100000000" << -999;
        QTest::newRow("int max") << "2147483647" << 2147483647;
        // Written as a long long and then cast, because the literal 2147483648 does not fit in an
        // int.
        QTest::newRow("int min") << "-2147483648" << int(-2147483648LL);
        QTest::newRow("above int max") << "2147483648" << -999;
        QTest::newRow("word") << "yes" << -999;
        QTest::newRow("empty") << "" << -999;
        QTest::newRow("prefix only") << "0x" << -999;
        QTest::newRow("trailing text") << "12a" << -999;
        QTest::newRow("decimal point") << "1.5" << -999;
        QTest::newRow("hex digit in decimal") << "1F" << -999;
        // A sign is accepted only before decimal text.
        QTest::newRow("sign before hex") << "-0x5" << -999;
    }

    void numbers() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        // parseInteger returns an optional, and an empty one becomes -999, the marker that no
        // valid row expects.
        QCOMPARE(IniFile::parseInteger(text).value_or(-999), expected);
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
