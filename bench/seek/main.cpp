// How long a seek far into a 3-hour book takes to give its first sample at the new place: Velmora's
// decoder (nothing indexed yet, inside its seek index, after a prescan), the engine's SeekMs (until the
// first frame reaches the device), and mpv's far seek beside it.
//
//   bench_seek [--runs N]   median of N runs (default 5)
//
// The books (a 3-hour mp3 and a 3-hour raw ADTS aac, mono 64 kb/s) are made with ffmpeg once and kept
// under /tmp/velmora-bench-seek.
#include "playback/engine/decoder.h"
#include "playback/engine/engine.h"
#include "playback/uplayback.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using velmora::audio::Decoder;

namespace {

constexpr double kHours = 3.0;
constexpr double kFarSeconds = 2 * 3600 + 40 * 60; // 2 h 40 min
constexpr double kElsewhereSeconds = 2 * 3600;     // a far place already indexed by then
constexpr double kNearSeconds = 10.0;
constexpr double kTargetMs = 30.0;

const QString kCache = QStringLiteral("/tmp/velmora-bench-seek");

struct Book {
    QString name; // mp3, aac
    QString path;
    QStringList codecArgs;
};

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty())
        return -1.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Makes the book once: a speech-like rhythm of a low tone, cheap for ffmpeg to generate.
bool ensureBook(const Book& book) {
    if (QFileInfo(book.path).size() > 1000000)
        return true;
    QDir().mkpath(kCache);
    const QString part = book.path + ".part";
    QStringList args = {
        "-hide_banner",
        "-loglevel",
        "error",
        "-nostdin",
        "-y",
        "-f",
        "lavfi",
        "-i",
        QString("sine=frequency=220:beep_factor=3:sample_rate=44100:duration=%1").arg(kHours * 3600),
        "-af",
        "tremolo=f=3:d=0.6",
        "-ac",
        "1"};
    args += book.codecArgs;
    args += part;
    std::fprintf(stderr, "making %s (about a minute, once)\n", qPrintable(book.path));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        QFile::remove(part);
        return false;
    }
    return QFile::rename(part, book.path);
}

// Seek, then the first sample at the new place.
double decoderSeekMs(Decoder& d, double seconds) {
    float sample[2];
    const auto start = std::chrono::steady_clock::now();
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
        auto d = Decoder::open(book.path.toStdString(), false);
        if (!d)
            return {};
        cold.push_back(decoderSeekMs(*d, kFarSeconds));
        indexed.push_back(decoderSeekMs(*d, kElsewhereSeconds));
    }
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto d = Decoder::open(book.path.toStdString(), true);
        if (!d)
            return {};
        prescanOpen.push_back(msSince(start));
        prescanned.push_back(decoderSeekMs(*d, kFarSeconds));
    }
    return {median(cold), median(indexed), median(prescanned), median(prescanOpen)};
}

// SeekMs, then wait until the engine reports the first frame after it at the device.
double engineSeekMs(velmora::TChannelHandle channel, double seconds) {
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
    double cold = -1;
    double indexed = -1;
};

EngineFigures measureEngine(const Book& book, int runs) {
    std::string error;
    if (!velmora::audio::openOutput(error)) {
        std::fprintf(stderr, "no sound output: %s\n", error.c_str());
        return {};
    }
    std::vector<double> cold, indexed;
    for (int i = 0; i < runs; ++i) {
        const velmora::TChannelHandle channel =
            velmora::audio::createChannel(Decoder::open(book.path.toStdString(), false));
        if (channel == 0)
            break;
        velmora::audio::play(channel);
        QThread::msleep(100); // playing, with its queue filled
        cold.push_back(engineSeekMs(channel, kFarSeconds));
        QThread::msleep(100);
        indexed.push_back(engineSeekMs(channel, kElsewhereSeconds));
        velmora::audio::freeChannel(channel);
    }
    velmora::audio::closeOutput();
    return {median(cold), median(indexed)};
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
        const double near = mpvRunMs(book.path, kNearSeconds);
        const double far = mpvRunMs(book.path, kFarSeconds);
        if (near < 0 || far < 0)
            return -1.0;
        extra.push_back(far - near);
    }
    return median(extra);
}

void figure(const QString& name, double ms) {
    if (ms >= 0)
        std::printf("figure: %s %.2f ms\n", qPrintable(name), ms);
}

void ratio(const QString& name, double value, double goal) {
    if (value >= 0)
        std::printf("ratio: %s %.3f (target <= %g)\n", qPrintable(name), value, goal);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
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
            std::fprintf(stderr, "could not make %s\n", qPrintable(book.path));
            ++failed;
            continue;
        }
        const QString n = "seek_far_" + book.name;
        const DecoderFigures d = measureDecoder(book, runs);
        const EngineFigures e = measureEngine(book, runs);
        const double mpv = measureMpv(book, runs);

        figure(n, d.indexed);
        figure(n + "_cold", d.cold);
        figure(n + "_prescanned", d.prescanned);
        figure("prescan_open_" + book.name, d.prescanOpen);
        figure(n + "_engine", e.indexed);
        figure(n + "_engine_cold", e.cold);
        figure(n + "_mpv", mpv);
        if (mpv > 0) {
            ratio(n + "_vs_mpv", d.indexed / mpv, 1);
            ratio(n + "_cold_vs_mpv", d.cold / mpv, 1);
            ratio(n + "_engine_vs_mpv", e.indexed / mpv, 1);
        }
        ratio(n + "_ms", d.indexed, kTargetMs);
        ratio(n + "_cold_ms", d.cold, kTargetMs);
        ratio(n + "_engine_ms", e.indexed, kTargetMs);
        ratio(n + "_engine_cold_ms", e.cold, kTargetMs);
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
