// How long a seek far into a 3-hour book takes to give its first sample at the new place. The headline
// is the engine's first far seek after the file was opened to play (SeekMs until the first frame after
// it reaches the device), with the file in the page cache and with it dropped from the cache first;
// the listener seeks about a second after the sound started, at a random moment within the device's
// block, as a click would. Beside it: Velmora's decoder alone (nothing indexed yet, inside its seek
// index, after a prescan) and mpv's far seek. The decoder alone on a cold open is a path the player
// never takes (it indexes a file in the background as it opens it), so it is compared with mpv only.
//
//   bench_seek [--runs N]   median of N runs (default 9)
//
// The books (a 3-hour mp3 and a 3-hour raw ADTS aac, mono 64 kb/s) are made with ffmpeg once and kept
// under /tmp/velmora-bench.
#include "../common/benchutil.h"
#include "playback/engine/decoder.h"
#include "playback/engine/engine.h"
#include "playback/uplayback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmora::bench;
using velmora::audio::Decoder;

namespace {

constexpr double kHours = 3.0;
constexpr double kFarSeconds = 2 * 3600 + 40 * 60; // 2 h 40 min
constexpr double kElsewhereSeconds = 2 * 3600;     // a far place already indexed by then
constexpr double kNearSeconds = 10.0;
// The budget of a far seek.
constexpr double kBudgetMs = 30.0;

struct Book {
    std::string name; // mp3, aac
    std::string path;
    std::vector<std::string> codecArgs;
};

// Makes the book once (about a minute): a speech-like rhythm of a low tone, cheap for ffmpeg to generate.
bool ensureBook(const Book& book) {
    std::vector<std::string> args = {
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=220:beep_factor=3:sample_rate=44100:duration=" + std::to_string(int(kHours * 3600)),
        "-af",
        "tremolo=f=3:d=0.6",
        "-ac",
        "1"};
    args.insert(args.end(), book.codecArgs.begin(), book.codecArgs.end());
    return ffmpegOnce(book.path, args);
}

// Seek, then the first sample at the new place.
double decoderSeekMs(Decoder& d, double seconds) {
    float sample[2];
    const auto start = Clock::now();
    d.seek(static_cast<std::int64_t>(seconds * d.sampleRate()));
    d.read(sample, 1);
    return msSince(start);
}

struct DecoderFigures {
    double cold = -1;    // the first far seek after opening: the seek index ends near the start
    double indexed = -1; // a far seek inside the index
    double prescanned = -1;
    double prescanOpen = -1;
};

DecoderFigures measureDecoder(const Book& book, int runs) {
    std::vector<double> cold, indexed, prescanned, prescanOpen;
    for (int i = 0; i < runs; ++i) {
        auto d = Decoder::open(book.path, false);
        if (!d)
            return {};
        cold.push_back(decoderSeekMs(*d, kFarSeconds));
        indexed.push_back(decoderSeekMs(*d, kElsewhereSeconds));
    }
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        auto d = Decoder::open(book.path, true);
        if (!d)
            return {};
        prescanOpen.push_back(msSince(start));
        prescanned.push_back(decoderSeekMs(*d, kFarSeconds));
    }
    return {median(cold), median(indexed), median(prescanned), median(prescanOpen)};
}

// A pause of up to 100 ms, longer than any block the device asks for: a seek that always came at the
// same moment of the device's cycle would measure that moment, not the seek.
void randomPause() {
    static std::mt19937 random(17);
    QThread::usleep(std::uniform_int_distribution<unsigned>(0, 100000)(random));
}

// SeekMs, then wait until the engine reports the first frame after it at the device.
double engineSeekMs(velmora::TChannelHandle channel, double seconds) {
    randomPause();
    const std::int64_t before = velmora::audio::lastSeekLatencyUs(channel);
    velmora::SeekMs(channel, static_cast<std::int64_t>(seconds * 1000));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000) {
        const std::int64_t us = velmora::audio::lastSeekLatencyUs(channel);
        if (us >= 0 && us != before)
            return us / 1000.0;
        QThread::usleep(200);
    }
    return -1.0;
}

struct EngineFigures {
    double cold = -1;         // the first far seek after opening, file in the page cache
    double coldUncached = -1; // the same, the file dropped from the page cache before opening
    double indexed = -1;
};

// Drops the file's pages from the page cache, as after a reboot or a long time since it was read.
void dropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

EngineFigures measureEngine(const Book& book, int runs) {
    std::string error;
    if (!velmora::audio::openOutput(error)) {
        std::fprintf(stderr, "no sound output: %s\n", error.c_str());
        return {};
    }
    std::vector<double> cold, coldUncached, indexed;
    for (int i = 0; i < 2 * runs; ++i) {
        const bool uncached = i % 2 == 1;
        if (uncached)
            dropFromPageCache(book.path);
        const velmora::TChannelHandle channel =
            velmora::audio::createChannel(Decoder::open(book.path, false));
        if (channel == 0)
            break;
        velmora::audio::play(channel);
        QElapsedTimer started;
        started.start();
        while (velmora::audio::activity(channel) != velmora::audio::Activity::Playing &&
               started.elapsed() < 3000)
            QThread::msleep(2);
        QThread::msleep(1000); // the listener hears the start, then seeks
        (uncached ? coldUncached : cold).push_back(engineSeekMs(channel, kFarSeconds));
        QThread::msleep(100);
        if (!uncached)
            indexed.push_back(engineSeekMs(channel, kElsewhereSeconds));
        velmora::audio::freeChannel(channel);
    }
    velmora::audio::closeOutput();
    return {median(cold), median(coldUncached), median(indexed)};
}

// Resident memory of this process, in MB.
double rssMb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f == nullptr)
        return -1.0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1.0;
}

// How much the memory grows while a whole book is decoded in order, after its first ten minutes: the
// seek index and whatever else is kept per packet. Flat is the goal.
double rssGrowthReadingThrough(const Book& book) {
    auto d = Decoder::open(book.path, false);
    if (!d)
        return -1.0;
    std::vector<float> buf(std::size_t(4096) * std::size_t(d->outputChannels()));
    const std::int64_t tenMinutes = std::int64_t(600) * d->sampleRate();
    while (d->position() < tenMinutes && d->read(buf.data(), 4096) > 0) {
    }
    const double before = rssMb();
    while (d->read(buf.data(), 4096) > 0) {
    }
    return rssMb() - before;
}

double mpvRunMs(const QString& path, double start) {
    QProcess mpv;
    QElapsedTimer t;
    t.start();
    mpv.start("mpv", {"--no-config", "--no-video", "--ao=null", "--ao-null-untimed", "--really-quiet",
                      QString("--start=%1").arg(start), "--length=0.2", path});
    if (!mpv.waitForFinished(60000) || mpv.exitCode() != 0)
        return -1.0;
    return double(t.nsecsElapsed()) / 1e6;
}

// What a far start costs mpv more than a near one: its seek, without its start-up.
double measureMpv(const Book& book, int runs) {
    if (QStandardPaths::findExecutable("mpv").isEmpty())
        return -1.0;
    std::vector<double> extra;
    for (int i = 0; i < runs; ++i) {
        const double near = mpvRunMs(QString::fromStdString(book.path), kNearSeconds);
        const double far = mpvRunMs(QString::fromStdString(book.path), kFarSeconds);
        if (near < 0 || far < 0)
            return -1.0;
        extra.push_back(far - near);
    }
    return median(extra);
}

// A figure in ms, left out when it could not be measured (negative).
void figureMs(const std::string& name, double ms) {
    if (ms >= 0)
        figure(name, ms, "ms");
}

// A time against mpv's, left out when either could not be measured.
void ratioVsMpv(const std::string& name, double ms, double mpvMs) {
    if (ms >= 0 && mpvMs > 0)
        ratio(name + "_vs_mpv", ms / mpvMs, 1, 3);
}

// A time against the budget of a far seek, left out when it could not be measured.
void ratioVsBudget(const std::string& name, double ms) {
    if (ms >= 0)
        ratio(name + "_vs_30ms_budget", ms / kBudgetMs, 1, 3);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 9;
    const QStringList args = app.arguments();
    const int at = args.indexOf("--runs");
    if (at >= 0 && at + 1 < args.size())
        runs = std::max(1, args[at + 1].toInt());
    // No sound card here: the engine plays to SDL's dummy device.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");

    const std::vector<Book> books = {
        {"mp3", kCache + "/book_3h.mp3", {"-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3"}},
        {"aac", kCache + "/book_3h.aac", {"-c:a", "aac", "-b:a", "64k", "-f", "adts"}},
    };
    int failed = 0;
    for (const Book& book : books) {
        if (!ensureBook(book)) {
            std::fprintf(stderr, "could not make %s\n", book.path.c_str());
            ++failed;
            continue;
        }
        const std::string n = "seek_far_" + book.name;
        const DecoderFigures d = measureDecoder(book, runs);
        const EngineFigures e = measureEngine(book, runs);
        const double mpv = measureMpv(book, runs);
        const double growth = rssGrowthReadingThrough(book);

        figureMs(n, d.indexed);
        figureMs(n + "_cold", d.cold);
        figureMs(n + "_prescanned", d.prescanned);
        figureMs("prescan_open_" + book.name, d.prescanOpen);
        figureMs(n + "_engine", e.indexed);
        figureMs(n + "_engine_cold", e.cold);
        figureMs(n + "_engine_cold_uncached", e.coldUncached);
        figureMs(n + "_mpv", mpv);
        if (growth > -1.0)
            figure("rss_growth_decoding_after_10min_" + book.name, growth, "MB");
        ratioVsMpv(n, d.indexed, mpv);
        ratioVsMpv(n + "_cold", d.cold, mpv);
        ratioVsMpv(n + "_engine", e.indexed, mpv);
        ratioVsBudget(n, d.indexed);
        ratioVsBudget(n + "_engine", e.indexed);
        ratioVsBudget(n + "_engine_cold", e.cold);
        ratioVsBudget(n + "_engine_cold_uncached", e.coldUncached);
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
