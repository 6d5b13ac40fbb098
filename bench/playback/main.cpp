// What real-time playback costs: 60 s at tempo 1.5 on SDL's dummy driver, our player (velmora_playfor,
// a child process of its own) beside mpv on the same file for the same time. CPU seconds and peak
// resident memory of each child, from wait4.
//
//   bench_playback [--seconds S] [--file F]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kCache = "/tmp/velmora-bench";

const char* kText =
    "The lighthouse keeper wrote the same three lines in his log every evening: the state of the sea, the "
    "direction of the wind, and whether any ship had passed. For eleven years the third line read none. "
    "Then, one October, a small boat with a patched brown sail came round the point in the last of the "
    "light, and the keeper, who had almost forgotten how to speak to anyone but the gulls, walked down "
    "the steps to the landing with a lantern in one hand and a coil of rope in the other.";

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

struct ChildResult {
    int status = -1;
    double cpuSeconds = 0.0;
    double maxRssMb = 0.0;
};

ChildResult runChild(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> envStrings = extraEnv;
    for (char** e = environ; *e; ++e) {
        envStrings.emplace_back(*e);
    }
    std::vector<char*> env;
    for (auto& e : envStrings) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ChildResult r;
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) {
        return r;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.maxRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return r;
}

bool run(const std::vector<std::string>& args) {
    return runChild(args).status == 0;
}

// Ten minutes of narration in a 64 kbit/s mono mp3, as audiobooks commonly are.
std::string narrationMp3() {
    const std::string once = kCache + "/lighthouse-once.wav";
    const std::string out = kCache + "/lighthouse-10min.mp3";
    if (exists(out)) {
        return out;
    }
    mkdir(kCache.c_str(), 0755);
    if (!exists(once) && !run({"espeak-ng", "-v", "en-gb", "-s", "165", "-w", once, kText})) {
        std::fprintf(stderr, "espeak-ng failed (scripts/install-deps.sh installs it)\n");
        std::exit(2);
    }
    if (!run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",    "-stream_loop", "-1",
              "-i",     once,           "-t",        "600",   "-ar",      "44100", "-ac",          "1",
              "-c:a",   "libmp3lame",   "-b:a",      "64k",   out})) {
        std::fprintf(stderr, "ffmpeg failed making %s\n", out.c_str());
        std::exit(2);
    }
    return out;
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
    std::printf("figure: playback_seconds %d s\n", seconds);
    std::printf("figure: playback_ours_cpu %.2f s\n", ours.cpuSeconds);
    std::printf("figure: playback_ours_rss %.1f MB\n", ours.maxRssMb);
    std::printf("figure: playback_mpv_cpu %.2f s\n", mpv.cpuSeconds);
    std::printf("figure: playback_mpv_rss %.1f MB\n", mpv.maxRssMb);
    std::printf("ratio: playback_cpu_vs_mpv %.2f (target <= 0.5)\n", ours.cpuSeconds / mpv.cpuSeconds);
    std::printf("ratio: playback_rss_vs_mpv %.2f (target <= 1.0)\n", ours.maxRssMb / mpv.maxRssMb);
    return 0;
}
