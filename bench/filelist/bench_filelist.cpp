// bench_filelist [folder]: the file list's commands on a 10,000-file book, in the real main window
// (offscreen, SDL's dummy driver, a home of its own in a temporary folder on the real disk; default:
// beside this program, in the build tree).
//
// Each command runs through its action as the user starts it: Add Directory of 10,000 files, Remove
// Duplicate Entries (12,000 entries, 2,000 of them repeated), Sort List by Filename Only, Reverse List,
// Randomize List. Beside each, the same database work on a book of the same size done one
// autocommitted statement at a time (the list itself is not involved there). Three rounds, medians.
#include "../common/benchutil.h"
#include "app/program.h"
#include "common/audiofiles.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "common/random.h"
#include "common/transportstate.h"
#include "store/dmmain.h"
#include "ui/kit/dialogseam.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/filelist/filelistorder.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <vector>

using namespace velmora;
using velmora::bench::figure;
using velmora::bench::median;
using velmora::bench::ratio;
using velmora::bench::secondsOf;

namespace {

// The book's size: ten folders of 1,000 files each, so FileCount has to stay a multiple of
// FilesPerFolder for the folder numbering below to come out even.
constexpr int FileCount = 10'000;
constexpr int FilesPerFolder = 1'000;
constexpr int Duplicates = 2'000;
constexpr int Rounds = 3;
// Each command's median is divided by this: a command that takes 150 ms prints 0.750 against the
// target of 1.
constexpr double BudgetMs = 200.0;

// Ends the process with code 1 at once: no catch, no program.Stop(), no later round.
[[noreturn]] void Fail(const QString& what) {
    std::fprintf(stderr, "bench_filelist: %s\n", qPrintable(what));
    std::exit(1);
}

// 10,000 empty files in ten folders, as a ripped book is often laid out.
QString MakeBookFolder(const QString& root) {
    // Files are numbered 1 to 10,000 straight through the folders, so "CD 02" starts at "Chapter
    // 1001.mp3".
    const QString book = root + QStringLiteral("/Book");
    for (int i = 0; i < FileCount; ++i) {
        // i / 1000 + 1, padded to two digits: i = 0 gives "CD 01", i = 9,999 gives "CD 10".
        const QString folder =
            QStringLiteral("%1/CD %2").arg(book).arg(i / FilesPerFolder + 1, 2, 10, QLatin1Char('0'));
        // A folder is made only when its first file comes, every 1,000 files.
        if (i % FilesPerFolder == 0) {
            QDir().mkpath(folder);
        }
        QFile file(QStringLiteral("%1/Chapter %2.mp3").arg(folder).arg(i + 1));
        // Opening for writing creates the file empty; it is closed when the QFile leaves scope.
        if (!file.open(QIODevice::WriteOnly)) {
            Fail(QStringLiteral("cannot create %1").arg(file.fileName()));
        }
    }
    return book;
}

// A book of its own for the baseline's rows, so the baseline never touches the rows the main
// window's list keeps. It returns the AbookID field as the table holds it after post().
std::int32_t AddBaselineBook() {
    Table& books = dmMain->acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    books.append();
    books.setField(QStringLiteral("AbookName"), QStringLiteral("Baseline"));
    books.setField(QStringLiteral("AbookVolume"), 100);
    books.setField(QStringLiteral("AbookPlaybackRate"), 1.0);
    books.setField(QStringLiteral("AbookTimePlayed"), 0);
    books.setField(QStringLiteral("AbookTempoScaling"), 1.0);
    books.setField(QStringLiteral("AbookPitchShifting"), 0.0);
    books.post();
    return books.field(QStringLiteral("AbookID")).asInt32();
}

// The baseline's work, statement by statement, each committed on its own.
struct Baseline {
    // Set by main from AddBaselineBook before any round; nodes mirrors the baseline's rows in list
    // order.
    std::int32_t bookId = 0;
    QVector<TFileNodeData> nodes;

    // One append and post per path. The order index is the list's length at that moment, so the
    // 2,000 repeats added after 10,000 files get 10,000 to 11,999.
    void Append(const QStringList& paths) {
        Table& files = dmMain->acrtblFiles;
        CloseGuard guard(files);
        files.open();
        for (const QString& path : paths) {
            files.append();
            files.setField(QStringLiteral("FilePath"), path);
            files.setField(QStringLiteral("FileAbookID"), bookId);
            files.setField(QStringLiteral("FileOrdIdx"), static_cast<std::int32_t>(nodes.size()));
            files.post();
            // The FileID is read back after post(), so that later deletes and updates can name the
            // row.
            nodes.append({files.field(QStringLiteral("FileID")).asInt32(), path,
                          static_cast<std::int32_t>(nodes.size()), FileNameOf(path)});
        }
    }
    // Writes every node's index, one UPDATE each, even where it did not change: each reordering
    // costs 10,000 statements.
    void Renumber() {
        Query& update = dmMain->acrqUpdateFileOrdIdx;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            nodes[i].FileOrdIdx = static_cast<std::int32_t>(i);
            update.setParam(QStringLiteral("OrdIdx"), nodes[i].FileOrdIdx);
            update.setParam(QStringLiteral("FileID"), nodes[i].FileID);
            update.execSQL();
        }
    }
    // Keeps the first entry of each path and deletes every later one, one statement each. With the
    // repeats appended at the end, the 2,000 repeats go, the first 10,000 stay, and the remaining
    // 10,000 are renumbered.
    void RemoveDuplicates() {
        QSet<QString> seen;
        QVector<TFileNodeData> kept;
        Query& remove = dmMain->acrqDeleteFile;
        for (const TFileNodeData& node : nodes) {
            if (seen.contains(node.FilePath)) {
                remove.setParam(QStringLiteral("FileID"), node.FileID);
                remove.execSQL();
            } else {
                seen.insert(node.FilePath);
                kept.append(node);
            }
        }
        nodes = kept;
        Renumber();
    }
    // The whole book's rows go in one statement.
    void Clear() {
        Query& clear = dmMain->acrqClearFileListOfBook;
        clear.setParam(QStringLiteral("AbookID"), bookId);
        clear.execSQL();
        nodes.clear();
    }
};

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, so that Qt and SDL pick them up.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    // Read before QApplication, which takes the options it knows out of argc and argv.
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QApplication app(argc, argv);
    // The XXXXXX is filled in to make the name unique; the folder lives until main returns, after
    // the program has stopped.
    QTemporaryDir folder((base.isEmpty() ? QCoreApplication::applicationDirPath() : base) +
                         QStringLiteral("/velmora-bench-filelist-XXXXXX"));
    if (!folder.isValid()) {
        Fail(QStringLiteral("cannot create a temporary folder"));
    }
    const QString root = folder.path();
    QDir(root).mkpath(QStringLiteral("home"));
    QDir(root).mkpath(QStringLiteral("cwd"));
    // Set before GetIniPath and Program are used, so that any path they take from these variables
    // lies inside the temporary folder.
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/home/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/home/.config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", root.toUtf8());
    QDir::setCurrent(root + QStringLiteral("/cwd"));
    std::fprintf(stderr, "# working in %s\n", qPrintable(root));

    const QString book = MakeBookFolder(root);
    const QStringList bookFiles = FindSupportedFiles(book);
    // The count checks the scan as well as the files made: anything but exactly 10,000 ends the
    // run.
    if (bookFiles.size() != FileCount) {
        Fail(QStringLiteral("found %1 files").arg(bookFiles.size()));
    }
    // The first 2,000 found, added a second time each round to make the duplicates.
    const QStringList repeated = bookFiles.mid(0, Duplicates);

    // Written before Program starts, so that the start reads FirstRun as already cleared.
    IniFile(GetIniPath())
        .writeInteger(QString::fromLatin1(PreferencesSection), QStringLiteral("FirstRun"), 0);
    int exitCode = 0;
    {
        Program program;
        if (!program.Start()) {
            Fail(QStringLiteral("the main window did not start"));
        }
        TfmMain& fm = *program.window();
        fm.show();
        QApplication::processEvents();
        // Each Queue below comes before the trigger whose dialog it answers.
        DialogAnswerer answerer;
        FileListModel* model = fm.fileListModel();
        // Processing events inside the timing counts the work the action leaves for the event
        // loop; the result is in milliseconds.
        const auto run = [&](const char* action) {
            const double s = secondsOf([&] {
                fm.action(QLatin1String(action))->trigger();
                QApplication::processEvents();
            });
            return s * 1e3;
        };

        try {
            Baseline baseline;
            baseline.bookId = AddBaselineBook();
            FileNameCollator collator;
            std::map<std::string, std::vector<double>> ours;
            std::map<std::string, std::vector<double>> each;
            for (int round = 0; round < Rounds; ++round) {
                // Each round starts both lists empty.
                fm.action(QStringLiteral("actClearFileList"))->trigger();
                baseline.Clear();

                answerer.Queue(DialogAnswer::Folder(book));
                ours["add_directory"].push_back(run("actAddDirectory"));
                // The baseline's timing includes the folder scan as well as the inserts.
                each["add_directory"].push_back(
                    secondsOf([&] { baseline.Append(FindSupportedFiles(book)); }) * 1e3);
                if (model->rowCount() != FileCount) {
                    Fail(QStringLiteral("the list holds %1 entries").arg(model->rowCount()));
                }

                // Adding the repeats is not timed; afterwards both lists hold 12,000 entries.
                answerer.Queue(DialogAnswer::OpenFiles(repeated));
                fm.action(QStringLiteral("actAddFile"))->trigger();
                baseline.Append(repeated);
                ours["remove_duplicate_entries"].push_back(run("actRemoveDuplicateEntries"));
                each["remove_duplicate_entries"].push_back(secondsOf([&] { baseline.RemoveDuplicates(); }) *
                                                           1e3);
                if (model->rowCount() != FileCount) {
                    Fail(QStringLiteral("%1 entries after removing duplicates").arg(model->rowCount()));
                }

                // Seeded with the round's number plus one, so each round's shuffle differs; the
                // baseline then draws from the same generator after the action.
                RandSeed(static_cast<std::uint64_t>(round) + 1);
                ours["randomize_list"].push_back(run("actRandomizeList"));
                each["randomize_list"].push_back(secondsOf([&] {
                                                     const auto n =
                                                         static_cast<std::int32_t>(baseline.nodes.size());
                                                     // For each place i, the entry at i + a is moved to
                                                     // i; a = 0 leaves the entry where it is.
                                                     for (std::int32_t i = 0; i + 1 < n; ++i) {
                                                         const std::int32_t a = Random(n - i);
                                                         if (a > 0) {
                                                             baseline.nodes.move(i + a, i);
                                                         }
                                                     }
                                                     baseline.Renumber();
                                                 }) *
                                                 1e3);

                // The commands run in this order, so sorting starts from the shuffled list and
                // reversing from the sorted one.
                ours["sort_by_filename_only"].push_back(run("actSortByFilenameOnly"));
                each["sort_by_filename_only"].push_back(
                    secondsOf([&] {
                        // A stable sort, so entries with equal file names keep the order the
                        // shuffle left them in.
                        std::stable_sort(baseline.nodes.begin(), baseline.nodes.end(),
                                         [&](const TFileNodeData& a, const TFileNodeData& b) {
                                             return collator.compare(a.FileName, b.FileName) < 0;
                                         });
                        baseline.Renumber();
                    }) *
                    1e3);

                ours["reverse_list"].push_back(run("actReverseList"));
                each["reverse_list"].push_back(secondsOf([&] {
                                                   std::reverse(baseline.nodes.begin(), baseline.nodes.end());
                                                   baseline.Renumber();
                                               }) *
                                               1e3);
                // The count is checked once, after all three reorderings.
                if (model->rowCount() != FileCount) {
                    Fail(QStringLiteral("%1 entries after reordering").arg(model->rowCount()));
                }
            }
            // Printed in this order, which differs from the order in which the commands ran.
            for (const char* name : {"add_directory", "remove_duplicate_entries", "sort_by_filename_only",
                                     "reverse_list", "randomize_list"}) {
                // Medians of Rounds values, here three each.
                const double batched = median(ours[name]);
                const double autocommit = median(each[name]);
                // For example "filelist_reverse_list_10000".
                const std::string key = std::string("filelist_") + name + "_10000";
                figure(key + "_one_transaction", batched, "ms", 1);
                figure(key + "_autocommit_each", autocommit, "ms", 1);
                ratio(key + "_vs_200ms_budget", batched / BudgetMs, 1, 3);
                // Below 1 when the command beats the same work done one statement at a time.
                ratio(key + "_one_transaction_vs_autocommit_each", batched / autocommit, 1, 3);
            }
        } catch (const Error& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            exitCode = 1;
        }
        program.Stop();
    }
    return exitCode;
}
