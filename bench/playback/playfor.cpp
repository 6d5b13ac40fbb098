// velmora_playfor FILE SECONDS TEMPO: plays FILE through the playback wrappers for SECONDS of wall time
// at TEMPO, polling the way the main window does (start and stop detection, the progress tick), then
// fades out and ends. bench_playback runs it as a child so that its CPU time and memory are its own.
#include "common/preferences.h"
#include "playback/uplayback.h"

#include <QString>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace velmora;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE SECONDS TEMPO\n", argv[0]);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const double seconds = std::atof(argv[2]);
    const double tempo = std::atof(argv[3]);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    PrescanEnabled = false;

    std::uint32_t bitrate = 0;
    std::uint32_t freq = 0;
    std::uint32_t chans = 0;
    std::int64_t lengthMs = 0;
    if (!GetFileInfo(file, bitrate, freq, chans, lengthMs)) {
        std::fprintf(stderr, "cannot probe %s\n", argv[1]);
        return 2;
    }
    const QString error = InitSoundOutput();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "no sound output: %s\n", qPrintable(error));
        return 2;
    }
    TChannelHandle channel = 0;
    if (!OpenAndPlay(channel, file, 100, 0, freq, tempo, 0.0)) {
        std::fprintf(stderr, "cannot play %s\n", argv[1]);
        return 2;
    }
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::int64_t position = 0;
    for (int tick = 0; Clock::now() < end; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (PlaybackState == psStarting) {
            CheckPlaying(channel);
        }
        if (tick % 3 == 0) {
            position = GetPositionMs(channel);
        }
        if (CheckStopped(channel)) {
            std::fprintf(stderr, "the file ended early\n");
            return 1;
        }
    }
    position = GetPositionMs(channel);
    FadeOutAndStop(channel);
    while (!CheckStopped(channel)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FreeSoundOutput();
    std::printf("played to %.3f s\n", static_cast<double>(position) / 1000.0);
    return 0;
}
