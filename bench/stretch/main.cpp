// How fast the engine's own stages stretch speech: a 3-hour mp3 through decode -> tempo 1.5 -> nothing,
// beside ffmpeg's atempo=1.5 on the same file.
//
//   bench_stretch [--runs N] [--file F]   the speed comparison (best of N runs, default 2)
//   bench_stretch --quality               how our SoundTouch settings sound next to its defaults and
//                                          next to ffmpeg's atempo, in numbers
//
// The test files are made with espeak-ng and ffmpeg and kept under /tmp/velmora-bench.
#include "../common/benchutil.h"
#include "playback/engine/decoder.h"
#include "playback/engine/tempo_stage.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace velmora::bench;
using velmora::audio::Decoder;
using velmora::audio::StretchSettings;
using velmora::audio::TempoStage;

// The tempo factor used everywhere below: the stage receives it as a change in percent ((1.5 − 1)
// × 100 = 50), ffmpeg receives it as atempo=1.5, and spectralDistance uses it to map each output
// frame back to its place in the original.
constexpr double kTempo = 1.5;

// A few minutes of plain narration, our own words.
const char* kText =
    "The ferry left the harbour an hour before dawn, and by the time the lamps of the town had faded "
    "behind the headland, most of the passengers had found a corner out of the wind. Margaret stayed at "
    "the rail. She had made this crossing twice as a child, once in summer and once in a storm that her "
    "father still talked about, and she wanted to see the island appear out of the grey the way it had "
    "then, first as a shadow, then as a line of cliffs, and at last as fields and walls and the white "
    "church above the quay. Nobody met her. The letter had said that the house would be open and the "
    "key left under the third stone by the gate, and so it was, cold and heavy and spotted with rust. "
    "Inside, the kitchen smelled of smoke and apples. On the table lay a notebook with a green cover, "
    "and on its first page, in her grandmother's narrow hand, were the words: for whoever comes next. "
    "She sat down without taking off her coat and began to read. Outside, the tide turned, the gulls "
    "settled on the harbour wall, and the morning went on without her.";

// Narration as a 44100 Hz mono wav of about `seconds` (the text read over and over).
std::string speechWav(int seconds) {
    // The cached file name carries the length, so excerpts of different lengths never overwrite
    // each other. The options ask for 44100 Hz mono 16-bit PCM, which is the rate spectra assumes.
    return narration("narration", kText, kCache + "/narration-" + std::to_string(seconds) + "s.wav", seconds,
                     {"-ar", "44100", "-ac", "1", "-c:a", "pcm_s16le"});
}

// The 3-hour audiobook: narration in a 64 kbit/s mono mp3, as audiobooks commonly are.
std::string longMp3() {
    const std::string out = kCache + "/narration-3h.mp3";
    // An existing file is reused, so the long encode runs only on the first call; delete the file
    // to make it again.
    if (exists(out)) {
        return out;
    }
    // Loops the ten-minute wav without end (-stream_loop -1) and cuts it at 10,800 s, which is
    // three hours.
    if (!ffmpegOnce(out, {"-stream_loop", "-1", "-i", speechWav(600), "-t", "10800", "-c:a", "libmp3lame",
                          "-b:a", "64k"})) {
        std::fprintf(stderr, "ffmpeg failed making %s\n", out.c_str());
        // Exits with 2, the code this program uses for every failure it cannot go on from.
        std::exit(2);
    }
    return out;
}

// The outcome of one pass through render. The times include opening the decoder, and sourceSeconds
// counts decoded input, not output.
struct Render {
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    double sourceSeconds = 0.0;
    std::int64_t outputFrames = 0;
    // Only the first channel of each output frame is stored, and only when keep is true; quality
    // feeds this to spectralDistance.
    std::vector<float> kept; // the output, first channel, when asked for
};

// decode -> tempo -> nothing (or kept), exactly the stages a channel runs, without the device.
Render render(const std::string& path, const StretchSettings& settings, bool keep) {
    Render r;
    const auto start = Clock::now();
    // Process CPU time is read before and after, and the difference is the figure; other threads
    // of the process would count too.
    const double cpu0 = processCpuSeconds();
    auto decoder = Decoder::open(path, false);
    if (!decoder) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(2);
    }
    const int channels = decoder->outputChannels();
    TempoStage tempo(decoder->sampleRate(), channels, settings);
    // A tempo of 1.5 becomes 50 here; the second argument stays 0.
    tempo.setParameters((kTempo - 1.0) * 100.0, 0.0);
    // Room for 4096 interleaved frames of every channel, the same count passed to each read.
    std::vector<float> buf(4096 * static_cast<std::size_t>(channels));
    std::int64_t decoded = 0;
    // Counts every output frame. When keeping, it strides by the channel count through the
    // interleaved data to pick the first channel.
    const auto take = [&](const velmora::audio::TaggedFrames& t) {
        r.outputFrames += t.frames;
        if (keep) {
            for (std::int64_t i = 0; i < t.frames; ++i) {
                r.kept.push_back(t.data[i * channels]);
            }
        }
    };
    for (;;) {
        // The position is read before the read so that the stage learns which source frame the
        // block starts at.
        const std::int64_t first = decoder->position();
        const std::int64_t got = decoder->read(buf.data(), 4096);
        // Any result of zero or below ends decoding, whether the file ended or reading failed.
        if (got <= 0) {
            break;
        }
        decoded += got;
        take(tempo.process(buf.data(), got, first));
    }
    // After the last block the stage still holds input it has not yet emitted; flushing adds it,
    // so outputFrames covers the whole file.
    take(tempo.flush());
    r.sourceSeconds = static_cast<double>(decoded) / decoder->sampleRate();
    r.cpuSeconds = processCpuSeconds() - cpu0;
    r.wallSeconds = secondsSince(start);
    return r;
}

// The stretching stage alone, ours (SoundTouch's stretcher without its front end) against SoundTouch's
// front end with the same settings, which passes every sample through its rate transposer at rate 1:
// ten minutes of one channel at tempo 1.5, CPU seconds, best of `runs`.
void stagesAlone(int runs) {
    // Ten minutes at 44100 Hz gives 26,460,000 samples, fed in 2048-sample blocks. The loop below
    // takes only whole blocks: 12,919 of them, leaving the last 1,888 samples unused.
    constexpr int rate = 44100;
    constexpr int n = rate * 600;
    constexpr int block = 2048;
    std::vector<float> src(n);
    for (int i = 0; i < n; ++i) {
        // A carrier near 351 Hz (0.05 × 44100 / 2π) whose loudness swells at about 4.9 Hz. It is
        // deterministic, so every run and both sides get identical input.
        src[std::size_t(i)] = 0.3f * std::sin(float(i) * 0.05f) * std::sin(float(i) * 0.0007f);
    }
    const StretchSettings s = velmora::audio::speechStretchSettings();
    // Both start far above any real time, so the first run sets the minimum.
    double ours = 1e30;
    double frontEnd = 1e30;
    for (int r = 0; r < runs; ++r) {
        {
            // A fresh stage each run, so no run starts with state left over from the one before.
            TempoStage stage(rate, 1, s);
            stage.setParameters((kTempo - 1.0) * 100.0, 0.0);
            const double start = processCpuSeconds();
            for (int i = 0; i + block <= n; i += block) {
                // The output is ignored; only the stretching itself is timed.
                stage.process(&src[std::size_t(i)], block, i);
            }
            ours = std::min(ours, processCpuSeconds() - start);
        }
        {
            soundtouch::SoundTouch st;
            st.setSampleRate(rate);
            st.setChannels(1);
            st.setSetting(SETTING_SEQUENCE_MS, s.sequenceMs);
            st.setSetting(SETTING_SEEKWINDOW_MS, s.seekWindowMs);
            st.setSetting(SETTING_OVERLAP_MS, s.overlapMs);
            st.setSetting(SETTING_USE_QUICKSEEK, s.quickSeek ? 1 : 0);
            st.setSetting(SETTING_USE_AA_FILTER, 0);
            st.setTempo(kTempo);
            // Each turn drains up to 8192 samples, well above the roughly 1365 that a 2048-sample
            // block yields at tempo 1.5, so the front end's output buffer does not keep growing.
            std::vector<float> out(std::size_t(block) * 4);
            const double start = processCpuSeconds();
            for (int i = 0; i + block <= n; i += block) {
                st.putSamples(&src[std::size_t(i)], block);
                st.receiveSamples(out.data(), unsigned(out.size()));
            }
            frontEnd = std::min(frontEnd, processCpuSeconds() - start);
        }
    }
    figure("stretch_stage_10min_cpu", ours, "s", 3);
    figure("stretch_soundtouch_front_end_10min_cpu", frontEnd, "s", 3);
    ratio("stretch_stage_vs_soundtouch_front_end", ours / frontEnd, 1.0);
}

// The file is taken by value so that an empty one can be replaced with the three-hour mp3.
int speed(int runs, std::string file) {
    if (file.empty()) {
        file = longMp3();
    }
    double ours = 1e30;
    double oursCpu = 0.0;
    double source = 0.0;
    double theirs = 1e30;
    double theirsCpu = 0.0;
    for (int i = 0; i < runs; ++i) {
        const Render r = render(file, velmora::audio::speechStretchSettings(), false);
        // Keeps the fastest wall time and the CPU time of that same run, not the lowest CPU time
        // across runs.
        if (r.wallSeconds < ours) {
            ours = r.wallSeconds;
            oursCpu = r.cpuSeconds;
        }
        // Every run decodes the same file, so overwriting this each time leaves the same value.
        source = r.sourceSeconds;
        // ffmpeg decodes and stretches into the null muxer, so it pays no encoding or writing cost
        // either. Its wall and CPU times are the child's.
        const ChildResult f = runChild({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i",
                                        file, "-af", "atempo=1.5", "-f", "null", "-"});
        if (f.status != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 2;
        }
        if (f.wallSeconds < theirs) {
            theirs = f.wallSeconds;
            theirsCpu = f.cpuSeconds;
        }
    }
    figure("stretch_source_length", source, "s", 0);
    figure("stretch_ours_time", ours, "s");
    figure("stretch_ours_cpu", oursCpu, "s");
    // Times faster than real time: for example, 10,800 s of audio done in 60 s gives 180.
    figure("stretch_ours_speed", source / ours, "x_realtime", 0);
    figure("stretch_ffmpeg_time", theirs, "s");
    figure("stretch_ffmpeg_cpu", theirsCpu, "s");
    figure("stretch_ffmpeg_speed", source / theirs, "x_realtime", 0);
    ratio("stretch_time_vs_ffmpeg", ours / theirs, 0.9);
    // The stage-only comparison uses the same number of runs, after the whole-file figures are
    // printed.
    stagesAlone(runs);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Listening through numbers

std::vector<float> readWavMono(const std::string& path) {
    // Returns an empty vector when the file cannot be opened; ffmpegAtempo's caller takes empty to
    // mean no figure.
    auto decoder = Decoder::open(path, false);
    std::vector<float> out;
    if (!decoder) {
        return out;
    }
    const int channels = decoder->outputChannels();
    std::vector<float> buf(4096 * static_cast<std::size_t>(channels));
    // Reads until read returns zero or less, keeping the first channel of each frame.
    for (std::int64_t got; (got = decoder->read(buf.data(), 4096)) > 0;) {
        for (std::int64_t i = 0; i < got; ++i) {
            out.push_back(buf[static_cast<std::size_t>(i * channels)]);
        }
    }
    return out;
}

// In-place iterative radix-2 transform; the size must be a power of two (kWindow, 1024). This
// first loop puts the elements in bit-reversed index order.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    // Butterfly passes over spans of 2, 4 and so on up to n. The twiddle w steps by the span's
    // root of unity for each pair.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * M_PI / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// 1024 / 44100 ≈ 23.2 ms.
constexpr std::size_t kWindow = 1024; // 23 ms at 44100 Hz
// A hop of 256 samples is about 5.8 ms, so consecutive windows overlap by three quarters.
constexpr std::size_t kHop = 256;

// Log-magnitude spectra (dB, 64 bands up to 8 kHz, where speech lives) of hops through `x`.
std::vector<std::vector<double>> spectra(const std::vector<float>& x) {
    std::vector<std::vector<double>> out;
    std::vector<std::complex<double>> a(kWindow);
    // 1024 × 8000 / 44100 = 185 in integer arithmetic; each bin is about 43 Hz wide, so bins 1 to
    // 184 cover up to about 8 kHz.
    const std::size_t usefulBins = kWindow * 8000 / 44100;
    // A window that would run past the end is dropped, so input shorter than 1024 samples yields
    // no spectra.
    for (std::size_t at = 0; at + kWindow <= x.size(); at += kHop) {
        for (std::size_t i = 0; i < kWindow; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kWindow);
            a[i] = x[at + i] * hann;
        }
        fft(a);
        std::vector<double> bands(64, 0.0);
        // Bin 0 (DC) is skipped. b × 64 / 185 puts about three bins in each band; for example, bin
        // 184 lands in band 63.
        for (std::size_t b = 1; b < usefulBins; ++b) {
            bands[b * 64 / usefulBins] += std::norm(a[b]);
        }
        for (double& v : bands) {
            // The 1e-9 keeps a silent band at −90 dB instead of negative infinity.
            v = 10.0 * std::log10(v + 1e-9);
        }
        out.push_back(std::move(bands));
    }
    return out;
}

// How unlike the original the stretched sound is: for each moment of the output, the spectral
// distance (dB) to the original at the place the output stands for, allowing the ±20 ms that any
// overlap-add method may shift. Lower is better; 0 would be a perfect time-scaled copy.
double spectralDistance(const std::vector<float>& original, const std::vector<float>& stretched) {
    const auto o = spectra(original);
    const auto s = spectra(stretched);
    // 0.020 × 44100 / 256 = 3.4, truncated to 3 hops each side, about ±17 ms.
    const int slack = static_cast<int>(0.020 * 44100 / kHop);
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The output runs 1.5 times faster, so output frame i stands for original frame i × 1.5.
        // For example, i = 10 centres on 15 and compares frames 12 to 18.
        const auto centre = static_cast<long>(std::lround(static_cast<double>(i) * kTempo));
        double best = 1e30;
        for (long j = centre - slack; j <= centre + slack; ++j) {
            if (j < 0 || j >= static_cast<long>(o.size())) {
                continue;
            }
            double d = 0.0;
            for (std::size_t b = 0; b < 64; ++b) {
                // Bands far below the frame's loudest are noise floor: cap them so silence is not scored.
                const double x = std::max(s[i][b], -60.0);
                const double y = std::max(o[static_cast<std::size_t>(j)][b], -60.0);
                d += (x - y) * (x - y);
            }
            // The root-mean-square dB difference over the 64 bands; the closest frame within the
            // slack counts.
            best = std::min(best, std::sqrt(d / 64.0));
        }
        // A frame whose whole search range falls outside the original keeps the sentinel and is
        // left out of the average.
        if (best < 1e29) {
            sum += best;
            ++n;
        }
    }
    // With no frame compared the result is 0.
    return n ? sum / static_cast<double>(n) : 0.0;
}

std::vector<float> ffmpegAtempo(const std::string& wav) {
    // Overwritten on every call (-y) and written as 32-bit float PCM.
    const std::string out = kCache + "/quality-atempo.wav";
    if (!run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", wav, "-af",
              "atempo=1.5", "-c:a", "pcm_f32le", out})) {
        // An empty vector tells quality to skip the ffmpeg figure.
        return {};
    }
    return readWavMono(out);
}

int quality() {
    const std::string wav = speechWav(60);
    const std::vector<float> original = readWavMono(wav);
    figure("quality_excerpt_length", static_cast<double>(original.size()) / 44100.0, "s", 1);

    struct Candidate {
        const char* name;
        StretchSettings settings;
    };
    // The two named presets come first, then the neighbours below, each named after its four
    // values.
    std::vector<Candidate> candidates{{"soundtouch_defaults", velmora::audio::defaultStretchSettings()},
                                      {"velmora_speech", velmora::audio::speechStretchSettings()}};
    // Neighbours of our choice, so that the figures show why it is where it is.
    for (const auto& [seq, seek, overlap, quick] :
         std::vector<std::tuple<int, int, int, bool>>{{40, 15, 8, false},
                                                      {40, 10, 8, true},
                                                      {40, 20, 8, true},
                                                      {40, 15, 5, true},
                                                      {30, 12, 8, true},
                                                      {50, 20, 8, true},
                                                      {60, 25, 10, true},
                                                      {82, 28, 12, true}}) {
        StretchSettings s;
        s.sequenceMs = seq;
        s.seekWindowMs = seek;
        s.overlapMs = overlap;
        s.quickSeek = quick;
        static std::vector<std::string> names;
        names.push_back("seq" + std::to_string(seq) + "_seek" + std::to_string(seek) + "_ovl" +
                        std::to_string(overlap) + (quick ? "_quick" : "_full"));
        candidates.push_back({names.back().c_str(), s});
    }
    for (const Candidate& c : candidates) {
        // The kept render gives the distance, and its CPU time also counts as the first of the
        // five speed samples.
        const Render r = render(wav, c.settings, true);
        double cpu = r.cpuSeconds;
        // Four more renders without keeping; the lowest CPU time of the five wins.
        for (int i = 0; i < 4; ++i) { // speed: best of five, the excerpt is short
            cpu = std::min(cpu, render(wav, c.settings, false).cpuSeconds);
        }
        figure(std::string("quality_") + c.name + "_distance", spectralDistance(original, r.kept), "dB");
        // Speed here is the excerpt length over CPU seconds, not wall time.
        figure(std::string("quality_") + c.name + "_speed", r.sourceSeconds / cpu, "x_realtime", 0);
    }
    const std::vector<float> theirs = ffmpegAtempo(wav);
    if (!theirs.empty()) {
        figure("quality_ffmpeg_atempo_distance", spectralDistance(original, theirs), "dB");
    }
    return 0;
}

} // namespace

// --quality returns at once, ignoring anything after it. --runs is clamped to at least 1, so a
// non-number (atoi gives 0) means one run. An unknown argument, or a flag without its value,
// prints usage and returns 2.
int main(int argc, char** argv) {
    int runs = 2;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quality") {
            return quality();
        }
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--file F] | --quality\n", argv[0]);
            return 2;
        }
    }
    return speed(runs, file);
}
