// What real-time playback costs: 60 s at tempo 1.5 on SDL's dummy driver, our player (velmora_playfor,
// a child process of its own) beside mpv on the same file for the same time. CPU seconds and peak
// resident memory of each child, from wait4.
//
//   bench_playback [--seconds S] [--file F]
#include "../common/benchutil.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace velmora::bench;

const char* kText =
    "The lighthouse keeper wrote the same three lines in his log every evening: the state of the sea, the "
    "direction of the wind, and whether any ship had passed. For eleven years the third line read none. "
    "Then, one October, a small boat with a patched brown sail came round the point in the last of the "
    "light, and the keeper, who had almost forgotten how to speak to anyone but the gulls, walked down "
    "the steps to the landing with a lantern in one hand and a coil of rope in the other.";

// Ten minutes of narration in a 64 kbit/s mono mp3, as audiobooks commonly are.
std::string narrationMp3() {
    return narration("lighthouse", kText, kCache + "/lighthouse-10min.mp3", 600,
                     {"-ar", "44100", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k"});
}

std::string besideMe(const std::string& name) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return name;
    }
    std::string dir(self, static_cast<std::size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--file F]\n", argv[0]);
            return 2;
        }
    }
    if (file.empty()) {
        file = narrationMp3();
    }

    const ChildResult ours = runChild({besideMe("velmora_playfor"), file, std::to_string(seconds), "1.5"},
                                      {"SDL_AUDIODRIVER=dummy"});
    if (ours.status != 0) {
        std::fprintf(stderr, "velmora_playfor failed\n");
        return 2;
    }
    // The same wall time: mpv stops when it has played 1.5 times as much of the file.
    const ChildResult mpv = runChild({"mpv", "--no-config", "--no-video", "--ao=null", "--speed=1.5",
                                      "--really-quiet", "--end=" + std::to_string(seconds * 3 / 2), file});
    if (mpv.status != 0) {
        std::fprintf(stderr, "mpv failed\n");
        return 2;
    }
    figure("playback_seconds", seconds, "s", 0);
    figure("playback_ours_cpu", ours.cpuSeconds, "s");
    figure("playback_ours_rss", ours.maxRssMb, "MB", 1);
    figure("playback_mpv_cpu", mpv.cpuSeconds, "s");
    figure("playback_mpv_rss", mpv.maxRssMb, "MB", 1);
    ratio("playback_cpu_vs_mpv", ours.cpuSeconds / mpv.cpuSeconds, 0.5);
    ratio("playback_rss_vs_mpv", ours.maxRssMb / mpv.maxRssMb, 1.0);
    return 0;
}
