/*
 * Turns a book's file list into report lines in two passes. ExamineAll first gives every path a
 * result slot of its own and fills it, either on the calling thread or on several threads that
 * share an atomic counter. BuildReport then reads the slots in list order, sorting each file into
 * listed, not found or unrecognized. It formats the listed files with the chosen details and
 * totals their duration. AppendFiles adds the two trailing groups. Because results are stored by
 * index, the lines never depend on thread timing.
 */
#include "playlists/report.h"

#include "common/commonfuncs.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// More threads than this only queue up on the disk.
constexpr int MaxWorkers = 8;

enum class FileKind : std::uint8_t { Listed, NotFound, Unrecognized };

struct FileResult {
    // NotFound is the default. A slot left unexamined after a failure stops the workers keeps it,
    // but then an exception is rethrown and no report is built.
    FileKind kind = FileKind::NotFound;
    std::uint32_t bitrate = 0;
    std::uint32_t freq = 0;
    std::uint32_t chans = 0;
    std::int64_t lengthMs = 0;
    std::exception_ptr failure;
};

void Examine(const QString& path, const TReportProbe& probe, FileResult& result) {
    // Only a regular file (or a link to one) counts as there: a folder, a FIFO or a device is not a
    // recording. This looks at the name only and never waits; the file may still be swapped for a FIFO
    // before the probe opens it, which is why the probe checks what it opened itself.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        result.kind = FileKind::NotFound;
        return;
    }
    const bool ok = probe(path, result.bitrate, result.freq, result.chans, result.lengthMs);
    result.kind = ok ? FileKind::Listed : FileKind::Unrecognized;
}

void ExamineAll(const QStringList& paths, const TReportProbe& probe, int workers,
                std::vector<FileResult>& results) {
    const auto count = static_cast<std::size_t>(paths.size());
    // A hardware_concurrency of 0 (unknown) clamps to 1.
    if (workers == 0) {
        workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MaxWorkers);
    }
    // Capped by the file count: 8 workers for 3 paths gives 3. A negative count becomes 1, and an
    // empty list gives 0, which takes the serial loop with nothing to do.
    workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)), count));
    // Serially, a probe exception leaves the loop at once, so later files are never examined.
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            Examine(paths.at(static_cast<qsizetype>(i)), probe, results[i]);
        }
        return;
    }

    // Each thread takes the next file not yet taken, and writes only that file's slot. After a failure
    // no new files are taken; those taken before it still finish, so the earliest failure is known.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) {
                return;
            }
            // Relaxed order is enough because fetch_add hands out each index once. The slots are
            // read only after join, which orders those writes before the reads.
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) {
                return;
            }
            try {
                Examine(paths.at(static_cast<qsizetype>(i)), probe, results[i]);
            } catch (...) {
                results[i].failure = std::current_exception();
                // A worker that catches a failure keeps going to its next check of the flag. Files
                // already taken by other threads still finish, so every index below the failing
                // one gets examined.
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(workers - 1));
    for (int t = 1; t < workers; ++t) {
        threads.emplace_back(work);
    }
    // Only workers - 1 threads are started for this reason.
    work(); // the calling thread is one of the workers
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Scanning from the front picks the earliest file's exception, even when a later file failed
    // first in time.
    for (const FileResult& result : results) {
        if (result.failure) {
            std::rethrow_exception(result.failure);
        }
    }
}

void AppendFiles(QStringList& lines, const QString& heading, const QStringList& paths, bool filenamesOnly) {
    if (paths.isEmpty()) {
        return;
    }
    lines.append(QString());
    lines.append(heading);
    for (const QString& path : paths) {
        lines.append(filenamesOnly ? FileNameOf(path) : path);
    }
}

} // namespace

int DigitCount(std::int64_t N) {
    int digits = 1;
    // Any N below 10, negative ones included, gives 1. For example, 120 gives 3.
    while (N >= 10) {
        N /= 10;
        ++digits;
    }
    return digits;
}

QString FormatZeroPadded(int Number, int Width) {
    // The precision pads with zeros to Width digits. With 12 listed files the width is 2, so file
    // 3 becomes "03".
    return QString::asprintf("%.*d", Width, Number);
}

void BuildReport(const TReportOptions& Options, QStringList& Lines, const QString& AbookName,
                 const QStringList& FilePaths, const TReportProbe& Probe, int Workers) {
    Lines.clear();
    std::vector<FileResult> results(static_cast<std::size_t>(FilePaths.size()));
    ExamineAll(FilePaths, Probe, Workers, results);

    // Without any detail, a listed line is the bare name or path, with no parentheses.
    const bool anyDetail =
        Options.PrintDuration || Options.PrintBitrate || Options.PrintFrequency || Options.PrintChannels;
    QStringList listed;
    QStringList notFound;
    QStringList unrecognized;
    std::int64_t sumMs = 0;
    for (qsizetype i = 0; i < FilePaths.size(); ++i) {
        const QString& path = FilePaths.at(i);
        const FileResult& r = results[static_cast<std::size_t>(i)];
        if (r.kind == FileKind::NotFound) {
            notFound.append(path);
            continue;
        }
        if (r.kind == FileKind::Unrecognized) {
            unrecognized.append(path);
            continue;
        }
        QString line = Options.FilenamesOnly ? FileNameOf(path) : path;
        if (anyDetail) {
            line += QStringLiteral(" (");
            if (Options.PrintDuration) {
                // sumMs adds the unrounded milliseconds and is rounded once at the end, so the
                // overall duration can differ from the sum of the per-file seconds.
                line += FormatSeconds(RoundHalfEven(static_cast<double>(r.lengthMs) / 1000.0));
                line += QStringLiteral(", ");
                sumMs += r.lengthMs;
            }
            if (Options.PrintBitrate) {
                line +=
                    QStringLiteral("%1 kbps, ").arg(RoundHalfEven(static_cast<double>(r.bitrate) / 1000.0));
            }
            if (Options.PrintFrequency) {
                line += QStringLiteral("%1 Hz, ").arg(r.freq);
            }
            if (Options.PrintChannels) {
                line += ChannelsText(r.chans);
            } else {
                // Removes the ", " left by the last detail. ChannelsText closes the list without
                // one. Duration plus bitrate gives "(…, 128 kbps)".
                line.chop(2);
            }
            line += QLatin1Char(')');
        }
        listed.append(line);
    }

    Lines.append(AbookName);
    // The width counts listed files only, because only they are numbered.
    const int width = DigitCount(listed.size());
    for (qsizetype n = 1; n <= listed.size(); ++n) {
        const QString& line = listed.at(n - 1);
        // AddLeadingZeros has an effect only together with Numerate.
        if (Options.Numerate && Options.AddLeadingZeros) {
            Lines.append(FormatZeroPadded(static_cast<int>(n), width) + QStringLiteral(". ") + line);
        } else if (Options.Numerate) {
            Lines.append(QString::number(n) + QStringLiteral(". ") + line);
        } else {
            Lines.append(line);
        }
    }
    if (Options.PrintDuration) {
        Lines.append(QString());
        Lines.append(QStringLiteral("Overall duration: %1")
                         .arg(FormatSeconds(RoundHalfEven(static_cast<double>(sumMs) / 1000.0))));
    }
    AppendFiles(Lines, QStringLiteral("These files were not found:"), notFound, Options.FilenamesOnly);
    AppendFiles(Lines, QStringLiteral("These files were not recognized as supported:"), unrecognized,
                Options.FilenamesOnly);
}

} // namespace velmora
