// The real program, playing (X pressed in its window) under an X server of its own (the test runs under
// xvfb-run), is sent SIGTERM, SIGINT or SIGHUP, also while a modal dialog waits for the user: it ends as Exit
// ends it, with exit code 0, the position and the time played stored in the library and the layout in the
// settings.

#include "common/paths.h"
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace {

const QString Long = QStringLiteral(VELMORA_FIXTURE_DIR "/tone_long_44100_1.mp3"); // 20 s

// Runs a helper tool to its end; its standard output, or none when it failed.
std::optional<QString> RunTool(const QString& program, const QStringList& args, int timeoutMs = 10'000) {
    QProcess tool;
    tool.start(program, args);
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

} // namespace

class TestEndSignals : public QObject {
    Q_OBJECT
    std::unique_ptr<TestHome> m_home;

    QString DataFolder() const { return m_home->dataHome() + QStringLiteral("/Norvane/Velmora"); }

    // One value of the library, read with a connection of our own; "<none>" without a row or a file.
    QString DbValue(const char* sql) const {
        const QByteArray path = QFile::encodeName(DataFolder() + QStringLiteral("/Velmora.dat"));
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(raw);
            return QStringLiteral("<none>");
        }
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
        sqlite3_busy_timeout(raw, 2000);
        sqlite3_stmt* statement = nullptr;
        QString value = QStringLiteral("<none>");
        if (sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        return value;
    }
    qint64 UntitledPos() const {
        return DbValue("SELECT AbookPos FROM Abooks WHERE AbookID = 1").toLongLong();
    }

private slots:
    void init() {
        m_home = std::make_unique<TestHome>();
        QDir().mkpath(DataFolder());
        QFile ini(DataFolder() + QStringLiteral("/Velmora.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QVERIFY(ini.write("[Preferences]\nFirstRun=0\n") > 0);
        ini.close();
        // The empty library as the program writes it, its untitled book holding one long file, current
        // at 1 s.
        const QString library = velmora::GetDatabasePath();
        sqlite3* raw = nullptr;
        QCOMPARE(
            sqlite3_open_v2(QFile::encodeName(library).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
        const QByteArray sql =
            "INSERT INTO Files (FileID, FilePath, FileAbookID, FileOrdIdx) VALUES (1, '" + Long.toUtf8() +
            "', 1, 0); UPDATE Abooks SET AbookFileID = 1, AbookPos = 1000 WHERE AbookID = 1;";
        QCOMPARE(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        QDir().mkpath(m_home->root() + QStringLiteral("/run"));
        QVERIFY(QFile::setPermissions(m_home->root() + QStringLiteral("/run"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void cleanup() { m_home.reset(); }

    void endsAsExitDoes_data();
    void endsAsExitDoes();
};

void TestEndSignals::endsAsExitDoes_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("dialogOpen");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM, Add to Library open") << int(SIGTERM) << true;
}

void TestEndSignals::endsAsExitDoes() {
    QFETCH(int, signal);
    QFETCH(bool, dialogOpen);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QSKIP("needs an X server: the test runs under xvfb-run");
    }
    QProcess velmora;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->root() + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    velmora.setProcessEnvironment(env);
    velmora.setWorkingDirectory(m_home->cwd());
    velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    velmora.start(QStringLiteral(VELMORA_EXE), {});
    QVERIFY(velmora.waitForStarted());
    const auto stop = qScopeGuard([&velmora] {
        if (velmora.state() != QProcess::NotRunning) {
            velmora.kill();
            velmora.waitForFinished();
        }
    });

    // Play (X) in the main window; the tick then stores a position that moves. A sanitizer build's first
    // start on busy cores can take well over ten seconds to show its window.
    const QString window =
        RunTool(QStringLiteral("xdotool"),
                {"search", "--sync", "--onlyvisible", "--pid", QString::number(velmora.processId())}, 60'000)
            .value_or(QString())
            .section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(!window.isEmpty(), "the main window was not found");
    QVERIFY(RunTool(QStringLiteral("xdotool"), {"windowfocus", "--sync", window}).has_value());
    QVERIFY(RunTool(QStringLiteral("xdotool"), {"key", "x"}).has_value());
    QTRY_VERIFY_WITH_TIMEOUT(UntitledPos() > 1000, 20'000);
    const qint64 firstPos = UntitledPos();
    QTRY_VERIFY_WITH_TIMEOUT(UntitledPos() > firstPos, 20'000);
    const QString books = DbValue("SELECT COUNT(*) FROM Abooks");

    if (dialogOpen) {
        QVERIFY(RunTool(QStringLiteral("xdotool"), {"key", "ctrl+l"}).has_value());
        const QString dialog = RunTool(QStringLiteral("xdotool"),
                                       {"search", "--sync", "--onlyvisible", "--name", "^Add to Library$"})
                                   .value_or(QString());
        QVERIFY2(!dialog.isEmpty(), "the Add to Library dialog did not open");
    }

    const qint64 posBefore = UntitledPos();
    QCOMPARE(::kill(static_cast<pid_t>(velmora.processId()), signal), 0);
    QVERIFY(velmora.waitForFinished(20'000));
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), 0);

    // The pause at the end stored the time played and the position where playback stood.
    QVERIFY(UntitledPos() >= posBefore);
    QVERIFY(DbValue("SELECT AbookTimePlayed FROM Abooks WHERE AbookID = 1").toLongLong() > 0);
    QVERIFY(DbValue("SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'total_time_played'")
                .toLongLong() > 0);
    // The dialog was answered as Escape answers it: no book was added.
    QCOMPARE(DbValue("SELECT COUNT(*) FROM Abooks"), books);
    // The layout went to the settings file.
    QFile ini(DataFolder() + QStringLiteral("/Velmora.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    QVERIFY2(settings.contains("ShowStatusBar="), settings.constData());
}

QTEST_GUILESS_MAIN(TestEndSignals)
#include "tst_endsignals.moc"
