// bench_store [folder]: runs on a temporary folder on the real disk (default: beside this program, in
// the build tree; not /dev/shm or /tmp, which may live in memory), so that fsync costs are real.
//
// 1. The progress tick as the window's thread runs it: one transaction with IncBookTimePlayed and
//    acrqUpdateBookPos. Every tick is timed on its own (median, p99, max over 10,000 ticks, checkpoints
//    of the log included wherever they fall). Beside it, in rounds taking turns with ours, the same
//    ticks on the same schema in SQLite's default rollback journal with synchronous=FULL.
// 2. Renumbering 10,000 entries of one book in a library of 100,000 files through
//    TdmMain::RenumberFiles, moving the last entry to the front each time (every place changes), in
//    rounds taking turns with the plain way: one acrqUpdateFileOrdIdx per entry in one transaction.
#include "../common/benchutil.h"
#include "store/dmmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace velmora;
using velmora::bench::Clock;
using velmora::bench::figure;
using velmora::bench::median;
using velmora::bench::msSince;
using velmora::bench::ratio;

namespace {

constexpr int Rounds = 5;
constexpr int TicksPerRound = 2'000;
constexpr int BaselineTicksPerRound = 200; // each one waits for the disk
constexpr int WarmUpTicks = 200;
constexpr int RenumberRounds = 15;
constexpr int BookFiles = 10'000;
constexpr int LibraryFiles = 100'000;
constexpr std::int32_t BookID = 2;

void AddBook(TdmMain& dm, const QString& name) {
    Table& books = dm.acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    books.append();
    books.setField("AbookName", name);
    books.setField("AbookVolume", 100);
    books.setField("AbookPlaybackRate", 1.0);
    books.setField("AbookTimePlayed", 0);
    books.setField("AbookTempoScaling", 1.0);
    books.setField("AbookPitchShifting", 0.0);
    books.post();
}

// What the progress timer does with the database on every tick while playing, in one transaction.
void Tick(TdmMain& dm, std::int64_t pos) {
    Transaction tick(dm.acrdbMain);
    dm.IncBookTimePlayed(BookID, 300);
    dm.acrqUpdateBookPos.setParam("Pos", pos);
    dm.acrqUpdateBookPos.setParam("AbookID", BookID);
    dm.acrqUpdateBookPos.execSQL();
    tick.commit();
}

void TimeTicks(TdmMain& dm, int count, std::int64_t& pos, std::vector<double>& ms) {
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        Tick(dm, pos += 300);
        ms.push_back(msSince(start));
    }
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void Exec(TdmMain& dm, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(dm.acrdbMain.handle(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "?");
        sqlite3_free(message);
        throw Error(text);
    }
}

// The way the file list renumbered before: one statement per entry, whether its place changed or not.
void RenumberEachEntry(TdmMain& dm, const std::vector<std::int32_t>& order) {
    Transaction batch(dm.acrdbMain);
    for (std::size_t i = 0; i < order.size(); ++i) {
        dm.acrqUpdateFileOrdIdx.setParam("OrdIdx", static_cast<std::int32_t>(i));
        dm.acrqUpdateFileOrdIdx.setParam("FileID", order[i]);
        dm.acrqUpdateFileOrdIdx.execSQL();
    }
    batch.commit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath();
    QTemporaryDir folder(base + "/velmora-bench-store-XXXXXX");
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder in %s\n", qPrintable(base));
        return 1;
    }
    std::fprintf(stderr, "# working in %s\n", qPrintable(folder.path()));
    // The data module takes its library from the per-user folder: keep it inside the temporary folder.
    qputenv("XDG_DATA_HOME", (folder.path() + "/data").toUtf8());
    QDir::setCurrent(folder.path());

    try {
        TdmMain ours;
        const QString baselinePath = folder.path() + "/Baseline.dat";
        if (!QFile::copy(ours.acrdbMain.fileName(), baselinePath)) {
            std::fprintf(stderr, "cannot copy the empty library\n");
            return 1;
        }
        ours.acrdbMain.setConnected(true);
        AddBook(ours, "Benchmark");

        TdmMain baseline;
        baseline.acrdbMain.setFileName(baselinePath);
        baseline.acrdbMain.setConnected(true);
        baseline.acrdbMain.execute("PRAGMA journal_mode=DELETE");
        baseline.acrdbMain.execute("PRAGMA synchronous=FULL");
        AddBook(baseline, "Benchmark");

        // 1. The tick, the two sides taking turns.
        std::int64_t posOurs = 0;
        std::int64_t posBaseline = 0;
        std::vector<double> warmUp;
        TimeTicks(ours, WarmUpTicks, posOurs, warmUp);
        TimeTicks(baseline, WarmUpTicks / 10, posBaseline, warmUp);
        std::vector<double> tickOurs;
        std::vector<double> tickBaseline;
        for (int round = 0; round < Rounds; ++round) {
            TimeTicks(ours, TicksPerRound, posOurs, tickOurs);
            TimeTicks(baseline, BaselineTicksPerRound, posBaseline, tickBaseline);
        }
        const double oursMedian = median(tickOurs);
        const double oursP99 = Percentile(tickOurs, 0.99);
        const double oursMax = *std::max_element(tickOurs.begin(), tickOurs.end());
        const double baselineMedian = median(tickBaseline);
        figure("progress_tick_median", oursMedian * 1e3, "us", 1);
        figure("progress_tick_p99", oursP99 * 1e3, "us", 1);
        figure("progress_tick_max", oursMax * 1e3, "us", 1);
        figure("progress_tick_rollback_full_median", baselineMedian * 1e3, "us", 1);
        ratio("progress_tick_p99_vs_1ms", oursP99 / 1.0, 1, 3);
        ratio("progress_tick_max_vs_5ms", oursMax / 5.0, 1, 3);
        ratio("progress_tick_wal_vs_rollback_full", oursMedian / baselineMedian, 0.1, 4);
        std::fflush(stdout);

        // 2. Renumbering in a 100,000-file library: ten books of 10,000 files, the first of them ours.
        for (int book = 1; book < LibraryFiles / BookFiles; ++book) {
            AddBook(ours, QString("Book %1").arg(book + 1));
        }
        {
            Transaction fill(ours.acrdbMain);
            Exec(ours, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
                       "INSERT INTO Files (FilePath, FileAbookID, FileOrdIdx) "
                       "SELECT printf('/books/book %02d/chapter %05d.mp3', i / 10000, i % 10000), "
                       "2 + i / 10000, i % 10000 FROM n");
            fill.commit();
        }
        std::vector<std::int32_t> order(BookFiles);
        std::iota(order.begin(), order.end(), 1); // book 2 holds FileIDs 1 to 10,000
        std::vector<double> renumberOurs;
        std::vector<double> renumberEach;
        int written = 0;
        for (int round = 0; round < RenumberRounds; ++round) {
            std::rotate(order.rbegin(), order.rbegin() + 1, order.rend());
            auto start = Clock::now();
            written = ours.RenumberFiles(order);
            renumberOurs.push_back(msSince(start));

            std::rotate(order.rbegin(), order.rbegin() + 1, order.rend());
            start = Clock::now();
            RenumberEachEntry(ours, order);
            renumberEach.push_back(msSince(start));
        }
        if (written != BookFiles) {
            std::fprintf(stderr, "renumbering wrote %d rows, not %d\n", written, BookFiles);
            return 1;
        }
        const double renumberMax = *std::max_element(renumberOurs.begin(), renumberOurs.end());
        const auto over =
            std::count_if(renumberOurs.begin(), renumberOurs.end(), [](double ms) { return ms > 50; });
        figure("renumber_10000_of_100000_files_median", median(renumberOurs), "ms", 1);
        figure("renumber_10000_of_100000_files_max", renumberMax, "ms", 1);
        figure("renumber_10000_of_100000_files_rounds_over_50ms", static_cast<double>(over), "rounds", 0);
        figure("renumber_10000_of_100000_files_one_statement_each_median", median(renumberEach), "ms", 1);
        ratio("renumber_10000_of_100000_files_max_vs_50ms", renumberMax / 50.0, 1, 3);
    } catch (const Error& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
