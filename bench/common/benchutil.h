#pragma once

// What the benchmark programs share: long test files made once with espeak-ng and ffmpeg and kept in
// a cache folder, running a program as a child and measuring it, timing and medians, and the output
// lines every benchmark prints:
//
//   figure: <name> <value> <unit>
//   ratio: <name> <value> (target <= <goal>)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace velmora::bench {

// Where made test files are kept between runs: /tmp/velmora-bench, or the folder VELMORA_BENCH_CACHE
// names (a run of its own that must not share, or remove, another's files).
inline const std::string kCache = [] {
    const char* folder = std::getenv("VELMORA_BENCH_CACHE");
    return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp/velmora-bench");
}();

inline bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// ------------------------------------------------------------------------------------------- children

struct ChildResult {
    int status = -1; // the exit code; -1 when it did not start or did not exit
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0; // user and system
    double maxRssMb = 0.0;   // peak resident memory
};

// A child's environment: extraEnv put before the environment we have. The strings own the text that
// pointers() hands to posix_spawn.
struct ChildEnvironment {
    std::vector<std::string> strings;
    std::vector<char*> pointers;

    explicit ChildEnvironment(const std::vector<std::string>& extraEnv) : strings(extraEnv) {
        for (char** e = environ; *e; ++e) {
            strings.emplace_back(*e);
        }
        for (auto& e : strings) {
            pointers.push_back(e.data());
        }
        pointers.push_back(nullptr);
    }
};

// Runs a program (looked up on PATH, no shell) with extraEnv put before the environment we have, and
// measures it alone: its own CPU time and memory, from wait4.
inline ChildResult runChild(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
    ChildEnvironment env(extraEnv);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ChildResult r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env.pointers.data()) != 0) {
        return r;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.maxRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return r;
}

inline bool run(const std::vector<std::string>& args) {
    return runChild(args).status == 0;
}

// ----------------------------------------------------------------------------------------- test files

// The part of a made file that tells its format (".mp3"), so that the file it is made in first
// ends the same way.
inline std::string extensionOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                   : path.substr(dot);
}

// Makes out once: it is written beside itself first and renamed when complete, so that a run broken
// off never leaves a file that looks made. make(part) writes the file; true when it succeeded.
template <typename Make> bool makeOnce(const std::string& out, Make make) {
    if (exists(out)) {
        return true;
    }
    mkdir(out.substr(0, out.rfind('/')).c_str(), 0755);
    std::fprintf(stderr, "making %s (once)\n", out.c_str());
    const std::string part = out + ".part" + extensionOf(out);
    if (make(part) && std::rename(part.c_str(), out.c_str()) == 0) {
        return true;
    }
    std::remove(part.c_str());
    return false;
}

// Makes out once with ffmpeg: args are what comes between its quiet options and the output file.
inline bool ffmpegOnce(const std::string& out, const std::vector<std::string>& args) {
    return makeOnce(out, [&](const std::string& part) {
        std::vector<std::string> command = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        command.insert(command.end(), args.begin(), args.end());
        command.push_back(part);
        return run(command);
    });
}

// Narration: text read once by espeak-ng (kept as <name>-once.wav), then looped by ffmpeg to
// seconds of sound in out, with codecArgs for its format. Ends the program when a tool fails.
inline std::string narration(const std::string& name, const char* text, const std::string& out, int seconds,
                             const std::vector<std::string>& codecArgs) {
    const std::string once = kCache + "/" + name + "-once.wav";
    if (!makeOnce(once, [&](const std::string& part) {
            return run({"espeak-ng", "-v", "en-gb", "-s", "165", "-w", part, text});
        })) {
        std::fprintf(stderr, "espeak-ng failed (scripts/install-deps.sh installs it)\n");
        std::exit(2);
    }
    std::vector<std::string> args = {"-stream_loop", "-1", "-i", once, "-t", std::to_string(seconds)};
    args.insert(args.end(), codecArgs.begin(), codecArgs.end());
    if (!ffmpegOnce(out, args)) {
        std::fprintf(stderr, "ffmpeg failed making %s\n", out.c_str());
        std::exit(2);
    }
    return out;
}

// --------------------------------------------------------------------------------------------- timing

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double msSince(Clock::time_point start) {
    return secondsSince(start) * 1000.0;
}

template <typename Work> double secondsOf(Work&& work) {
    const auto start = Clock::now();
    std::forward<Work>(work)();
    return secondsSince(start);
}

// The CPU time this process has used so far, all its threads.
inline double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// -1 for no values.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return -1.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// --------------------------------------------------------------------------------------------- output

inline void figure(const std::string& name, double value, const char* unit, int decimals = 2) {
    std::printf("figure: %s %.*f %s\n", name.c_str(), decimals, value, unit);
}

inline void ratio(const std::string& name, double value, double goal, int decimals = 2) {
    std::printf("ratio: %s %.*f (target <= %g)\n", name.c_str(), decimals, value, goal);
}

} // namespace velmora::bench
