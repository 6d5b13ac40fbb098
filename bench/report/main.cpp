// How long the file report of a big book takes: 1,000 short files of mixed types (mp3 with and without
// a header, VBR mp3, ogg, raw aac, m4a, m4b, wav), each checked and probed as the report command does it,
// beside a loop that asks ffprobe for the same details of every file, one process per file.
//
//   bench_report [--runs N] [--files N]   median of N report runs (default 3) over N files (default 1000)
//
// The files are copies of a few 3-second tones made with ffmpeg once and kept under /tmp/velmora-bench.
#include "../common/benchutil.h"
#include "playback/uplayback.h"
#include "playlists/report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace velmora::bench;

namespace {

constexpr double kTarget = 0.5;

struct Kind {
    std::string name;
    std::vector<std::string> codecArgs;
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}},
        {"nohdr.mp3", {"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0"}},
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},
        {"ogg", {"-c:a", "libvorbis", "-q:a", "3"}},
        {"aac", {"-c:a", "aac", "-b:a", "96k", "-f", "adts"}},
        {"m4a", {"-c:a", "aac", "-b:a", "96k"}},
        {"m4b", {"-c:a", "aac", "-b:a", "96k", "-f", "ipod"}},
        {"wav", {"-c:a", "pcm_s16le"}},
    };
    return kinds;
}

// The book's files, made once: one tone per kind, copied round-robin to the number asked for.
QStringList MakeBook(int files) {
    const std::string folder = kCache + "/report";
    QDir().mkpath(QString::fromStdString(folder + "/book"));
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const Kind& kind = Kinds()[static_cast<std::size_t>(i) % Kinds().size()];
        const std::string source = folder + "/tone." + kind.name;
        std::vector<std::string> args = {
            "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=3", "-ac", "2"};
        args.insert(args.end(), kind.codecArgs.begin(), kind.codecArgs.end());
        if (!ffmpegOnce(source, args)) {
            std::fprintf(stderr, "ffmpeg failed making %s\n", source.c_str());
            std::exit(2);
        }
        const QString copy =
            QString::fromStdString(folder + "/book/") + QString::asprintf("%04d-%s", i, kind.name.c_str());
        if (!QFile::exists(copy) && !QFile::copy(QString::fromStdString(source), copy)) {
            std::fprintf(stderr, "cannot copy to %s\n", qPrintable(copy));
            std::exit(2);
        }
        paths << copy;
    }
    return paths;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 3;
    int files = 1000;
    const QStringList args = app.arguments();
    if (const int at = static_cast<int>(args.indexOf("--runs")); at >= 0 && at + 1 < args.size())
        runs = std::max(1, args[at + 1].toInt());
    if (const int at = static_cast<int>(args.indexOf("--files")); at >= 0 && at + 1 < args.size())
        files = std::max(1, args[at + 1].toInt());

    const QStringList paths = MakeBook(files);
    velmora::TReportOptions options;
    options.PrintBitrate = options.PrintFrequency = options.PrintChannels = true;

    // One untimed run first, so that both sides find the files in the page cache.
    QStringList lines;
    velmora::BuildReport(options, lines, QStringLiteral("Book"), paths, &velmora::GetFileInfo);
    const auto listed = std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.contains(QLatin1String(" kbps, "));
    });
    if (listed != files) {
        std::fprintf(stderr, "the report listed %lld of %d files\n", static_cast<long long>(listed), files);
        return 1;
    }
    std::vector<double> report;
    std::vector<double> sequential;
    for (int r = 0; r < runs; ++r) {
        report.push_back(secondsOf([&] {
            velmora::BuildReport(options, lines, QStringLiteral("Book"), paths, &velmora::GetFileInfo);
        }));
        sequential.push_back(secondsOf([&] {
            velmora::BuildReport(options, lines, QStringLiteral("Book"), paths, &velmora::GetFileInfo, 1);
        }));
    }

    // ffprobe, one process per file, asked for what the report prints; what it prints is not needed.
    int probeFailures = 0;
    const double ffprobe = secondsOf([&] {
        for (const QString& path : paths) {
            if (!run({"ffprobe", "-v", "error", "-show_entries",
                      "format=duration,bit_rate:stream=sample_rate,channels", "-of", "csv=p=0", "-o",
                      "/dev/null", path.toStdString()}))
                ++probeFailures;
        }
    });
    if (probeFailures > 0) {
        std::fprintf(stderr, "ffprobe failed on %d files\n", probeFailures);
        return 1;
    }

    const double parallel = median(report);
    figure("report_" + std::to_string(files) + "_files", parallel * 1000.0, "ms", 1);
    figure("report_" + std::to_string(files) + "_files_one_thread", median(sequential) * 1000.0, "ms", 1);
    figure("ffprobe_loop_" + std::to_string(files) + "_files", ffprobe * 1000.0, "ms", 1);
    ratio("report_vs_ffprobe_loop", parallel / ffprobe, kTarget, 3);
    return 0;
}
