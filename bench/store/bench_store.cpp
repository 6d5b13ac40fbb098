// bench_store [folder]: runs on a temporary folder on the real disk (default: beside this program, in
// the build tree; not /dev/shm or /tmp, which may live in memory), so that fsync costs are real.
//
// 1. One progress tick (IncBookTimePlayed + acrqUpdateBookPos) over 10,000 ticks, in our setup (WAL,
//    synchronous=NORMAL) beside the same ticks on the same schema in SQLite's default rollback journal
//    with synchronous=FULL.
// 2. RenumberFileList's database work for a 10,000-file book: 10,000 acrqUpdateFileOrdIdx runs, in one
//    transaction as the program does it, and one commit each for comparison.
#include "../common/benchutil.h"
#include "store/dmmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace velmora;
using velmora::bench::figure;
using velmora::bench::ratio;
using velmora::bench::secondsOf;

namespace {

constexpr int Ticks = 10'000;
constexpr int WarmUpTicks = 200;
constexpr int FileCount = 10'000;
constexpr std::int32_t BookID = 2;

void AddBook(TdmMain& dm) {
    Table& books = dm.acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    books.append();
    books.setField("AbookName", "Benchmark");
    books.setField("AbookVolume", 100);
    books.setField("AbookPlaybackRate", 1.0);
    books.setField("AbookTimePlayed", 0);
    books.setField("AbookTempoScaling", 1.0);
    books.setField("AbookPitchShifting", 0.0);
    books.post();
}

// What the progress timer does with the database on every tick while playing.
void Tick(TdmMain& dm, std::int64_t pos) {
    dm.IncBookTimePlayed(BookID, 300);
    dm.acrqUpdateBookPos.setParam("Pos", pos);
    dm.acrqUpdateBookPos.setParam("AbookID", BookID);
    dm.acrqUpdateBookPos.execSQL();
}

double TickSeconds(TdmMain& dm) {
    for (int i = 0; i < WarmUpTicks; ++i) {
        Tick(dm, i);
    }
    return secondsOf([&] {
               for (int i = 0; i < Ticks; ++i) {
                   Tick(dm, 300LL * i);
               }
           }) /
           Ticks;
}

void Renumber(TdmMain& dm, int shift) {
    for (int i = 0; i < FileCount; ++i) {
        dm.acrqUpdateFileOrdIdx.setParam("OrdIdx", (i + shift) % FileCount);
        dm.acrqUpdateFileOrdIdx.setParam("FileID", i + 1);
        dm.acrqUpdateFileOrdIdx.execSQL();
    }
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
        AddBook(ours);

        TdmMain baseline;
        baseline.acrdbMain.setFileName(baselinePath);
        baseline.acrdbMain.setConnected(true);
        baseline.acrdbMain.execute("PRAGMA journal_mode=DELETE");
        baseline.acrdbMain.execute("PRAGMA synchronous=FULL");
        AddBook(baseline);

        const double tickOurs = TickSeconds(ours);
        const double tickBaseline = TickSeconds(baseline);
        figure("progress_tick_wal_normal", tickOurs * 1e6, "us", 1);
        figure("progress_tick_rollback_full", tickBaseline * 1e6, "us", 1);
        ratio("progress_tick_wal_vs_rollback_full", tickOurs / tickBaseline, 0.1, 4);
        std::fflush(stdout);

        {
            Transaction batch(ours.acrdbMain);
            Table& files = ours.acrtblFiles;
            CloseGuard guard(files);
            files.open();
            for (int i = 0; i < FileCount; ++i) {
                files.append();
                files.setField("FilePath",
                               QString("/books/benchmark/%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
                files.setField("FileAbookID", BookID);
                files.setField("FileOrdIdx", i);
                files.post();
            }
            batch.commit();
        }
        const double renumberBatch = secondsOf([&] {
            Transaction batch(ours.acrdbMain);
            Renumber(ours, 1);
            batch.commit();
        });
        const double renumberEach = secondsOf([&] { Renumber(ours, 2); });
        figure("renumber_10000_files_one_transaction", renumberBatch * 1e3, "ms", 1);
        figure("renumber_10000_files_commit_each", renumberEach * 1e3, "ms", 1);
        ratio("renumber_10000_files_vs_50ms_budget", renumberBatch * 1e3 / 50.0, 1, 3);
    } catch (const Error& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
