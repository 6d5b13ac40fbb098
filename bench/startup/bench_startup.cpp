// bench_startup [runs]: the time from starting the program to its main window's first paint on the
// screen, beside a bare Qt window started the same way in the same run: under an X server of the
// benchmark's own (Xvfb), SDL's dummy driver, a home of its own for each library.
//
// Five programs, run in turns so that the machine's moods fall on all of them alike, each `runs` times
// (default 31) after one warm-up run, the median reported:
// - bench_bare_window: an empty main window, the peer of every ratio;
// - bench_bare_window_libs: the same window in a program that links the libraries Velmora's loader maps
//   before main() (SoundTouch, SQLite, Qt's SVG module; FFmpeg and SDL Velmora opens at run time once
//   its window is on the screen): what loading them costs before any code of ours runs (a figure only);
// - velmora with an empty library;
// - velmora with 1,000 books holding 50,000 files, the current book holding 500 of them, its current
//   file a real 20 s mp3 at 5 s;
// - velmora with the same 1,000 books, the current book holding all 50,000 files: what a huge current
//   book costs beyond the large library, as a share of the bare window of the same run (target: half).
// Each program says "painted" on its standard output once its window's first expose has been painted
// and flushed to the X server (velmora does so when VELMORA_BENCH_EXIT_AFTER_FIRST_PAINT is set), and
// then ends; velmora first says "started" once the rest of its start, which waits for the first paint,
// is done too (figures only: what the window does after it is on the screen).
#include "../common/benchutil.h"
#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int Books = 1000; // the untitled book included
constexpr int Files = 50'000;
constexpr int CurrentBookFiles = 500;
constexpr double HugeBookExtraTarget = 0.5; // of the bare window
constexpr int CurrentBookId = 500;
constexpr int CurrentPosMs = 5000;
constexpr int TimeoutMs = 30'000;

[[noreturn]] void Fail(const QString& what) {
    std::fprintf(stderr, "bench_startup: %s\n", qPrintable(what));
    std::exit(1);
}

// A home of the program's own: settings that skip the first-run sample, and the library when asked.
class Home {
public:
    Home() {
        if (!m_dir.isValid()) {
            Fail(QStringLiteral("no temporary folder"));
        }
        QDir(m_dir.path()).mkpath(QStringLiteral("cwd"));
        QDir(m_dir.path()).mkpath(QStringLiteral("share/Norvane/Velmora"));
        QFile ini(dataHome() + QStringLiteral("/Norvane/Velmora/Velmora.ini"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[Preferences]\nFirstRun=0\n") < 0) {
            Fail(QStringLiteral("cannot write %1").arg(ini.fileName()));
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        m_env.insert(QStringLiteral("VELMORA_BENCH_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    }

    void SetDisplay(const QString& display) { m_env.insert(QStringLiteral("DISPLAY"), display); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/share"); }
    QString cwd() const { return m_dir.path() + QStringLiteral("/cwd"); }
    const QProcessEnvironment& env() const { return m_env; }

    // The empty library as the program writes it on first use, then filled with plain SQL: the books,
    // and the files, currentBookFiles of them in the current book, the rest shared by the others.
    void FillLargeLibrary(int currentBookFiles) const {
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(cwd());
        const QString path = velmora::GetDatabasePath();
        QDir::setCurrent(oldCwd);

        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            sqlite3_close_v2(raw);
            Fail(QStringLiteral("cannot open %1").arg(path));
        }
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
        Exec(raw, "BEGIN");
        Statement book(
            raw, "INSERT INTO Abooks (AbookID, AbookName, AbookVolume, AbookPlaybackRate, AbookTimePlayed, "
                 "AbookTempoScaling, AbookPitchShifting) VALUES (?, ?, 80, 1, 0, 1, 0)");
        for (int id = 2; id <= Books; ++id) {
            book.Bind(1, id);
            book.Bind(2, QStringLiteral("Audiobook %1").arg(id, 4, 10, QLatin1Char('0')));
            book.Run();
        }
        // The current book's 500 files; the other books share the rest as evenly as it goes.
        Statement file(raw,
                       "INSERT INTO Files (FileID, FilePath, FileAbookID, FileOrdIdx) VALUES (?, ?, ?, ?)");
        int fileId = 0;
        const auto addFiles = [&](int abookId, int count) {
            for (int idx = 0; idx < count; ++idx) {
                ++fileId;
                const QString filePath = abookId == CurrentBookId && idx == 0
                                             ? QStringLiteral(VELMORA_FIXTURE_DIR "/tone_long_44100_1.mp3")
                                             : QStringLiteral("/audiobooks/Audiobook %1/Chapter %2.mp3")
                                                   .arg(abookId)
                                                   .arg(idx + 1, 3, 10, QLatin1Char('0'));
                file.Bind(1, fileId);
                file.Bind(2, filePath);
                file.Bind(3, abookId);
                file.Bind(4, idx);
                file.Run();
            }
        };
        addFiles(CurrentBookId, currentBookFiles);
        const int others = Books - 2; // neither the untitled nor the current book
        const int rest = Files - currentBookFiles;
        int nth = 0;
        for (int id = 2; id <= Books; ++id) {
            if (id != CurrentBookId) {
                addFiles(id, rest / others + (nth < rest % others ? 1 : 0));
                ++nth;
            }
        }
        if (fileId != Files) {
            Fail(QStringLiteral("made %1 files").arg(fileId));
        }
        Statement current(raw, "UPDATE Abooks SET AbookFileID = ?, AbookPos = ? WHERE AbookID = ?");
        current.Bind(1, 1);
        current.Bind(2, CurrentPosMs);
        current.Bind(3, CurrentBookId);
        current.Run();
        Statement last(raw,
                       "UPDATE GlobalParams SET GlobalParamValue = ? WHERE GlobalParamName = 'last_abook'");
        last.Bind(1, QString::number(CurrentBookId));
        last.Run();
        Exec(raw, "COMMIT");
    }

private:
    class Statement {
    public:
        Statement(sqlite3* db, const char* sql) : m_db(db) {
            if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
                Fail(QString::fromUtf8(sqlite3_errmsg(db)));
            }
        }
        ~Statement() { sqlite3_finalize(m_statement); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        void Bind(int index, int value) { sqlite3_bind_int(m_statement, index, value); }
        void Bind(int index, const QString& value) {
            const QByteArray text = value.toUtf8();
            sqlite3_bind_text(m_statement, index, text.constData(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
        void Run() {
            if (sqlite3_step(m_statement) != SQLITE_DONE) {
                Fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
            }
            sqlite3_reset(m_statement);
        }

    private:
        sqlite3* m_db;
        sqlite3_stmt* m_statement = nullptr;
    };

    static void Exec(sqlite3* db, const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            Fail(QString::fromUtf8(sqlite3_errmsg(db)));
        }
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

// Milliseconds from starting the program to its "painted" line, and to its "started" line (-1 for a
// program that does not say it).
struct Times {
    double paintedMs = -1;
    double startedMs = -1;
};

Times TimeToFirstPaint(const QString& program, const Home& home) {
    QProcess process;
    process.setProcessEnvironment(home.env());
    process.setWorkingDirectory(home.cwd());
    process.setProgram(program);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start();
    QByteArray output;
    Times times;
    // Until it has ended: a program that does not say "started" ends after "painted".
    while (clock.elapsed() < TimeoutMs) {
        const bool more = process.waitForReadyRead(TimeoutMs);
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        output += process.readAllStandardOutput();
        if (times.paintedMs < 0 && output.contains("painted")) {
            times.paintedMs = now;
        }
        if (times.startedMs < 0 && output.contains("started")) {
            times.startedMs = now;
        }
        if (!more) {
            break;
        }
    }
    if (!process.waitForFinished(TimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    if (times.paintedMs < 0 || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        Fail(QStringLiteral("%1 did not paint its window (exit %2): %3")
                 .arg(program)
                 .arg(process.exitCode())
                 .arg(QString::fromLocal8Bit(process.readAllStandardError())));
    }
    return times;
}

// An X server of the benchmark's own on a free display, ended with the benchmark.
class XServer {
public:
    XServer() {
        // -displayfd 1: the server picks a free display and writes its number to our pipe when ready.
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.start();
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(TimeoutMs)) {
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            Fail(QStringLiteral("Xvfb did not start: %1")
                     .arg(QString::fromLocal8Bit(m_server.readAllStandardError())));
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    }
    ~XServer() {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    if (!QFile::exists(QStringLiteral(VELMORA_FIXTURE_DIR "/tone_long_44100_1.mp3"))) {
        Fail(QStringLiteral("the audio fixtures are missing; build the target fixtures"));
    }

    const XServer x;
    const QString velmora = QStringLiteral(VELMORA_EXE);
    const QString bare = QStringLiteral(BARE_WINDOW_EXE);
    const QString bareLibs = QStringLiteral(BARE_WINDOW_LIBS_EXE);
    Home bareHome;
    Home emptyHome;
    Home largeHome;
    Home hugeBookHome;
    for (Home* home : {&bareHome, &emptyHome, &largeHome, &hugeBookHome}) {
        home->SetDisplay(x.display());
    }
    largeHome.FillLargeLibrary(CurrentBookFiles);
    hugeBookHome.FillLargeLibrary(Files);

    // Warm-up: the file cache, and the empty library written on first use.
    TimeToFirstPaint(bare, bareHome);
    TimeToFirstPaint(bareLibs, bareHome);
    TimeToFirstPaint(velmora, emptyHome);
    TimeToFirstPaint(velmora, largeHome);
    TimeToFirstPaint(velmora, hugeBookHome);

    std::vector<double> bareMs, bareLibsMs, emptyMs, largeMs, hugeBookMs, largeStartedMs, hugeBookStartedMs;
    for (int i = 0; i < runs; ++i) {
        bareMs.push_back(TimeToFirstPaint(bare, bareHome).paintedMs);
        bareLibsMs.push_back(TimeToFirstPaint(bareLibs, bareHome).paintedMs);
        emptyMs.push_back(TimeToFirstPaint(velmora, emptyHome).paintedMs);
        const Times large = TimeToFirstPaint(velmora, largeHome);
        const Times hugeBook = TimeToFirstPaint(velmora, hugeBookHome);
        if (large.startedMs < 0 || hugeBook.startedMs < 0) {
            Fail(QStringLiteral("velmora did not say when its start was finished"));
        }
        largeMs.push_back(large.paintedMs);
        largeStartedMs.push_back(large.startedMs);
        hugeBookMs.push_back(hugeBook.paintedMs);
        hugeBookStartedMs.push_back(hugeBook.startedMs);
    }
    using velmora::bench::figure;
    using velmora::bench::median;
    using velmora::bench::ratio;
    const double bareMedian = median(bareMs);
    const double bareLibsMedian = median(bareLibsMs);
    const double emptyMedian = median(emptyMs);
    const double largeMedian = median(largeMs);
    const double hugeBookMedian = median(hugeBookMs);
    const double hugeBookExtra = hugeBookMedian - largeMedian;
    figure("startup_bare_window", bareMedian, "ms", 1);
    figure("startup_bare_window_with_velmora_libraries", bareLibsMedian, "ms", 1);
    figure("startup_empty_library", emptyMedian, "ms", 1);
    figure("startup_large_library", largeMedian, "ms", 1);
    figure("startup_50000_file_current_book", hugeBookMedian, "ms", 1);
    figure("startup_50000_file_current_book_extra", hugeBookExtra, "ms", 1);
    // Until the start is finished (the audio libraries loaded and checked, and what the window leaves
    // for after its first paint): figures only.
    figure("startup_large_library_until_started", median(largeStartedMs), "ms", 1);
    figure("startup_50000_file_current_book_until_started", median(hugeBookStartedMs), "ms", 1);
    figure("startup_50000_file_current_book_extra_until_started",
           median(hugeBookStartedMs) - median(largeStartedMs), "ms", 1);
    ratio("startup_empty_library_vs_bare_window", emptyMedian / bareMedian, 1.5);
    ratio("startup_large_library_vs_bare_window", largeMedian / bareMedian, 1.5);
    // The extra of the huge book over the large library, as a share of the bare window of the same run.
    ratio("startup_50000_file_current_book_extra_vs_bare_window", hugeBookExtra / bareMedian,
          HugeBookExtraTarget);
    return 0;
}
