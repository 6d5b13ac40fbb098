// What playback costs in the program the user runs: the `velmora` executable under a private X server
// (Xvfb) on SDL's dummy sound driver, playing a 3-hour speech mp3 (64 kbit/s) at tempo 1.5 for 60 s,
// beside mpv playing the same file at the same speed. Three rounds, the two interleaved; the figures are
// medians of the CPU time used after start-up (from /proc) and of the steady resident memory (sampled
// through the second half of the minute).
//
// Velmora is made to play as a user would make it: a fresh home where it creates its library on its
// first start, the book with the file at tempo 1.5 put into that library as the current book, a second
// start, and one press of the Play key (X) sent with xdotool to its window, given the focus first, once
// the program has loaded its audio libraries. The minute is measured from when the stored position has
// begun to move, and the position must have moved on by about that minute at tempo 1.5. Each start is
// ended by SIGTERM, which the program takes as Exit: a key that ended it would close the window under
// xdotool, which could then die before releasing the key, and the X server would keep it held for the
// next start.
//
//   bench_playback [--seconds S] [--rounds N] [--file F] [--headless]
//
// --headless also runs the old measurement once: velmora_playfor, the engine alone without a window.
#include "../common/benchutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmora::bench;

const char* kText =
    "The lighthouse keeper wrote the same three lines in his log every evening: the state of the sea, the "
    "direction of the wind, and whether any ship had passed. For eleven years the third line read none. "
    "Then, one October, a small boat with a patched brown sail came round the point in the last of the "
    "light, and the keeper, who had almost forgotten how to speak to anyone but the gulls, walked down "
    "the steps to the landing with a lantern in one hand and a coil of rope in the other.";

constexpr double kTempo = 1.5;

// Three hours of narration in a 64 kbit/s mono mp3, as audiobooks commonly are.
std::string narrationMp3() {
    return narration("lighthouse", kText, kCache + "/lighthouse-3h.mp3", 3 * 3600,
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

void sleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// A child left running: started with extraEnv before our environment, in folder cwd.
pid_t spawnIn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
              const std::string& cwd = {}) {
    ChildEnvironment env(extraEnv);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    // Quiet children: their chatter is not what is measured.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits up to `seconds` for the child to end; its exit code, or -1 when it did not end (then killed).
int finish(pid_t pid, double seconds) {
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        sleepSeconds(0.05);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// CPU seconds (user and system, all threads) a running process has used.
double cpuOf(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos) {
        return -1.0;
    }
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            utime = std::atof(field.c_str());
        } else if (i == 15) {
            stime = std::atof(field.c_str());
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory of a running process, in MB.
double rssOf(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return -1.0;
}

struct Measured {
    bool ok = false;
    double cpu = -1;    // CPU seconds over the measured time, start-up excluded
    double rss = -1;    // MB, median through the second half
    double playedS = 0; // velmora: how far the stored position moved on over the measured time
};

// Samples a running process for `seconds`: CPU used, and resident memory through the second half.
Measured sample(pid_t pid, int seconds) {
    Measured m;
    const double cpu0 = cpuOf(pid);
    std::vector<double> rss;
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) {
        sleepSeconds(0.5);
        if (secondsSince(start) >= seconds / 2.0) {
            rss.push_back(rssOf(pid));
        }
    }
    const double cpu1 = cpuOf(pid);
    if (cpu0 < 0 || cpu1 < 0) {
        return m;
    }
    m.cpu = cpu1 - cpu0;
    m.rss = median(rss);
    m.ok = true;
    return m;
}

// A private X server on a free display; its number, or -1.
int startXvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    pid = spawnIn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        {});
    close(fds[1]);
    char buf[32] = {};
    const ssize_t n = pid > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
    close(fds[0]);
    return n > 0 ? std::atoi(buf) : -1;
}

bool sql(sqlite3* db, const std::string& statement, const std::string& text = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, statement.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        return false;
    }
    if (!text.empty()) {
        sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

double storedPositionS(const std::string& dbPath) {
    sqlite3* db = nullptr;
    double pos = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000); // the program stores the position as it plays
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT AbookPos FROM Abooks WHERE AbookID = 1", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            pos = sqlite3_column_double(st, 0) / 1000.0;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return pos;
}

// The settings file that velmora writes in a home: its first-run step clears FirstRun there, at the
// very end of its start.
bool firstRunDone(const std::string& iniPath) {
    std::ifstream ini(iniPath);
    std::string line;
    while (std::getline(ini, line)) {
        if (line == "FirstRun=0" || line == "FirstRun=false") {
            return true;
        }
    }
    return false;
}

// Whether a running process has mapped a library whose file name holds `name`.
bool hasMapped(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// True while the child runs; false once it has ended (left for finish() to reap).
bool running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

class Velmora {
public:
    Velmora(std::string exe, std::string file, int display)
        : m_exe(std::move(exe)), m_file(std::move(file)), m_display(":" + std::to_string(display)) {}

    // A fresh home with the library velmora made itself, holding the book as its current one.
    bool prepare() {
        char tmpl[] = "/tmp/velmora-bench-home-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            return false;
        }
        m_home = tmpl;
        m_db = m_home + "/data/Norvane/Velmora/Velmora.dat";
        // The first start ends once it is over (its first-run step done): ended earlier, it would leave
        // that step, the first-run sample book made the current one, to the measured start.
        const std::string ini = m_home + "/data/Norvane/Velmora/Velmora.ini";
        const pid_t pid = start();
        const auto begun = Clock::now();
        while (pid > 0 && running(pid) && !firstRunDone(ini) && secondsSince(begun) < 30) {
            sleepSeconds(0.1);
        }
        const bool made = firstRunDone(ini) && exists(m_db);
        if (!stop(pid) || !made) {
            std::fprintf(stderr, "velmora did not start and end cleanly in %s\n", m_home.c_str());
            return false;
        }
        sqlite3* db = nullptr;
        if (sqlite3_open(m_db.c_str(), &db) != SQLITE_OK) {
            return false;
        }
        const bool ok =
            sql(db, "INSERT INTO Files (FilePath, FileAbookID, FileOrdIdx) VALUES (?, 1, 0)", m_file) &&
            sql(db, "UPDATE Abooks SET AbookFileID = (SELECT MAX(FileID) FROM Files), AbookPos = 0, "
                    "AbookTempoScaling = " +
                        std::to_string(kTempo) + " WHERE AbookID = 1") &&
            sql(db, "UPDATE GlobalParams SET GlobalParamValue = '1' WHERE GlobalParamName = 'last_abook'");
        sqlite3_close(db);
        return ok;
    }

    Measured play(int seconds) {
        Measured m;
        const pid_t pid = start();
        if (pid <= 0) {
            return m;
        }
        // Playing has begun when the position the program stores as it plays moves on. One press, once
        // the window can take it: a second press while the first is still being carried out would
        // pause what the first started.
        if (!ready(pid) || !press(pid)) {
            std::fprintf(stderr, "velmora's window did not come up to take the Play key\n");
            stop(pid);
            return m;
        }
        const auto pressed = Clock::now();
        double begun = 0.0;
        while ((begun = storedPositionS(m_db)) <= 0.0 && secondsSince(pressed) < 30 && running(pid)) {
            sleepSeconds(0.1);
        }
        if (begun <= 0.0) {
            std::fprintf(stderr, "velmora did not begin to play within 30 s of the Play key\n");
            stop(pid);
            return m;
        }
        sleepSeconds(2.0); // the rest of the start: the file indexed, the fade-in done
        const double from = storedPositionS(m_db);
        m = sample(pid, seconds);
        const double to = storedPositionS(m_db);
        if (!stop(pid)) {
            m.ok = false;
        }
        m.playedS = to - from;
        return m;
    }

    void cleanUp() const {
        if (!m_home.empty()) {
            run({"rm", "-rf", m_home});
        }
    }

private:
    pid_t start() {
        return spawnIn({m_exe},
                       {"HOME=" + m_home, "XDG_DATA_HOME=" + m_home + "/data",
                        "XDG_CONFIG_HOME=" + m_home + "/config", "DISPLAY=" + m_display,
                        "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy"},
                       m_home);
    }

    // Ends the program as Exit does, by SIGTERM; true when it ended cleanly.
    bool stop(pid_t pid) {
        if (pid <= 0) {
            return false;
        }
        kill(pid, SIGTERM);
        return finish(pid, 15) == 0;
    }

    // The window is on the screen with the focus, and the program has loaded its audio libraries (which
    // it does just after the window's first paint). Under a bare X server no window manager hands a
    // window the focus, and the program takes its shortcuts only in the window that has it. A key that
    // comes while the program still finishes its start waits for that (it holds the user's input until
    // the start is over), so the press is carried out however soon it comes after this.
    bool ready(pid_t pid) {
        if (!xdotool(pid, {"windowfocus", "--sync", "%1"})) {
            return false;
        }
        const auto begun = Clock::now();
        while (!(hasMapped(pid, "libavformat") && hasMapped(pid, "libSDL2")) && secondsSince(begun) < 30) {
            if (!running(pid)) {
                return false;
            }
            sleepSeconds(0.05);
        }
        return hasMapped(pid, "libavformat") && hasMapped(pid, "libSDL2");
    }

    // The Play key, pressed and released at the window (which has the focus: xdotool sends it through
    // the keyboard then). No modifier is ever pressed, so none can be left held.
    bool press(pid_t pid) {
        if (xdotool(pid, {"key", "--window", "%1", "x"})) {
            return true;
        }
        // Whatever the failure, the key is not left down for a later start.
        const pid_t release = spawnIn({"timeout", "10", "xdotool", "keyup", "x"}, {"DISPLAY=" + m_display});
        if (release > 0) {
            finish(release, 15);
        }
        return false;
    }

    // Runs xdotool's command on the process's shown window, waiting for it to be shown.
    bool xdotool(pid_t pid, const std::vector<std::string>& command) {
        // The window that is shown: Qt also makes a hidden leader window for the process.
        std::vector<std::string> args = {"timeout",       "30",    "xdotool",           "search", "--sync",
                                         "--onlyvisible", "--pid", std::to_string(pid), "--name", "Velmora"};
        args.insert(args.end(), command.begin(), command.end());
        const pid_t child = spawnIn(args, {"DISPLAY=" + m_display});
        return child > 0 && finish(child, 40) == 0;
    }

    std::string m_exe, m_file, m_display, m_home, m_db;
};

Measured playMpv(const std::string& file, int seconds) {
    Measured m;
    const pid_t pid =
        spawnIn({"mpv", "--no-config", "--no-video", "--ao=null", "--speed=1.5", "--really-quiet", file}, {});
    if (pid <= 0) {
        return m;
    }
    sleepSeconds(2.0); // its start-up, as for velmora
    m = sample(pid, seconds);
    kill(pid, SIGTERM);
    finish(pid, 10);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    int rounds = 3;
    bool headless = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(4, std::atoi(argv[++i]));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else if (a == "--headless") {
            headless = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--rounds N] [--file F] [--headless]\n", argv[0]);
            return 2;
        }
    }
    if (file.empty()) {
        file = narrationMp3();
    }
    const std::string exe = besideMe("../src/velmora");
    if (!exists(exe)) {
        std::fprintf(stderr, "%s is missing: build the velmora target\n", exe.c_str());
        return 2;
    }
    pid_t xvfb = -1;
    const int display = startXvfb(xvfb);
    if (display < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }

    std::vector<double> oursCpu, oursRss, mpvCpu, mpvRss;
    bool failed = false;
    for (int r = 0; r < rounds && !failed; ++r) {
        Velmora velmora(exe, file, display);
        const auto ours = [&] {
            if (!velmora.prepare()) {
                failed = true;
                return;
            }
            const Measured m = velmora.play(seconds);
            // It really played: the stored place moved on by about the measured time at tempo 1.5.
            const double expected = seconds * kTempo;
            if (!m.ok || m.playedS < expected * 0.8 || m.playedS > expected * 1.2) {
                std::fprintf(stderr,
                             "velmora did not play as asked (the stored position moved on %.1f s over the "
                             "measured time, expected %.1f s)\n",
                             m.playedS, expected);
                failed = true;
                return;
            }
            oursCpu.push_back(m.cpu);
            oursRss.push_back(m.rss);
        };
        const auto peer = [&] {
            const Measured m = playMpv(file, seconds);
            if (!m.ok) {
                std::fprintf(stderr, "mpv failed\n");
                failed = true;
                return;
            }
            mpvCpu.push_back(m.cpu);
            mpvRss.push_back(m.rss);
        };
        if (r % 2 == 0) {
            ours();
            peer();
        } else {
            peer();
            ours();
        }
        velmora.cleanUp();
    }
    kill(xvfb, SIGTERM);
    finish(xvfb, 5);
    if (failed) {
        return 2;
    }

    figure("playback_seconds", seconds, "s", 0);
    figure("playback_rounds", rounds, "", 0);
    figure("playback_velmora_cpu", median(oursCpu), "s");
    figure("playback_velmora_rss", median(oursRss), "MB", 1);
    figure("playback_mpv_cpu", median(mpvCpu), "s");
    figure("playback_mpv_rss", median(mpvRss), "MB", 1);
    ratio("playback_cpu_vs_mpv", median(oursCpu) / median(mpvCpu), 0.35);
    ratio("playback_rss_vs_mpv", median(oursRss) / median(mpvRss), 0.85);

    if (headless) {
        const ChildResult alone = runChild(
            {besideMe("velmora_playfor"), file, std::to_string(seconds), "1.5"}, {"SDL_AUDIODRIVER=dummy"});
        if (alone.status == 0) {
            figure("playback_engine_alone_cpu", alone.cpuSeconds, "s");
            figure("playback_engine_alone_peak_rss", alone.maxRssMb, "MB", 1);
        }
    }
    return 0;
}
