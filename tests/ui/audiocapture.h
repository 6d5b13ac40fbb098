#pragma once

// Sound for the window's test programs: wave files made to measure (exact lengths, sizes and tones that
// no encoded fixture has), and what reaches the sound device through SDL's "disk" driver.

#include "testhome.h"
#include "tonefrequency.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace velmora::test {

// The layout of a PCM wave file. A "junk" chunk of junkBytes before the data lets a test choose the
// exact size of the file, and with it the bitrate the probe reports.
struct WavFormat {
    quint32 rate = 44100;
    quint32 channels = 1;
    quint32 bits = 16;
    quint32 frames = 0;
    quint32 junkBytes = 0;
};

// Writes a wave file of the given layout holding data (its size must be frames * channels * bits / 8
// bytes), or silence when data is empty: 0 for signed 16-bit samples, 128 for unsigned 8-bit ones.
// False when the file could not be written.
inline bool WriteWav(const QString& path, const WavFormat& format, const QByteArray& data = {}) {
    const auto put = [](QByteArray& out, quint32 value, int bytes) { // little-endian
        for (int i = 0; i < bytes; ++i) {
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    const quint32 blockAlign = format.channels * format.bits / 8;
    const quint32 dataBytes = format.frames * blockAlign;
    const quint32 junkChunk = format.junkBytes > 0 ? 8 + format.junkBytes : 0;
    QByteArray out;
    out.append("RIFF");
    put(out, 4 + 24 + junkChunk + 8 + dataBytes, 4);
    out.append("WAVE");
    out.append("fmt ");
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, format.channels, 2);
    put(out, format.rate, 4);
    put(out, format.rate * blockAlign, 4);
    put(out, blockAlign, 2);
    put(out, format.bits, 2);
    if (format.junkBytes > 0) {
        out.append("junk");
        put(out, format.junkBytes, 4);
        out.append(QByteArray(static_cast<qsizetype>(format.junkBytes), '\0'));
    }
    out.append("data");
    put(out, dataBytes, 4);
    if (data.isEmpty()) {
        out.append(QByteArray(static_cast<qsizetype>(dataBytes), format.bits == 8 ? '\x80' : '\0'));
    } else {
        out.append(data);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// A steady 440 Hz sine at amplitude (of full scale), mono 16-bit at 44100 Hz, as tone.wav in the home:
// every stretch of the output shows the same peak, and its frequency there tells rate and pitch.
inline QString MakeToneWav(const TestHome& home, int seconds, double amplitude) {
    constexpr quint32 rate = 44100;
    const auto frames = static_cast<quint32>(seconds) * rate;
    QByteArray samples;
    samples.reserve(static_cast<qsizetype>(frames) * 2);
    for (quint32 i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate)));
        samples.append(static_cast<char>(s & 0xFF));
        samples.append(static_cast<char>((s >> 8) & 0xFF));
    }
    const QString path = home.root() + QStringLiteral("/tone.wav");
    if (!WriteWav(path, {.rate = rate, .frames = frames}, samples)) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// What reaches the sound device, through SDL's "disk" driver: it plays in real time like a sound card
// and appends every buffer to a file, stereo float frames at 44100 Hz.
class OutputCapture {
public:
    static constexpr int Rate = 44100;

    void Install(const TestHome& home) {
        m_path = home.root() + QStringLiteral("/output.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_path));
    }

    qint64 Frames() const { return QFileInfo(m_path).size() / 8; }

    // The largest sample of the last few buffers, once what was set now has certainly been heard;
    // NaN when there is no output yet.
    float RecentPeak() const {
        QTest::qWait(400);
        const std::vector<float> samples = Recent(4096);
        if (samples.empty()) {
            return std::numeric_limits<float>::quiet_NaN();
        }
        float peak = 0.0f;
        for (const float s : samples) {
            peak = std::max(peak, std::fabs(s));
        }
        return peak;
    }

    // The frequency of the tone in the last third of a second of output (its left channel); 0 when
    // there is none.
    double RecentFrequency() const {
        const std::vector<float> samples = Recent(16384);
        std::vector<float> left(samples.size() / 2);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = samples[2 * i];
        }
        return toneFrequency(left, 0, static_cast<std::ptrdiff_t>(left.size()), Rate);
    }

private:
    // The last frames of the output, both channels interleaved; empty while fewer have been written.
    std::vector<float> Recent(qint64 frames) const {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const qint64 whole = file.size() / 8 * 8;
        if (whole < frames * 8) {
            return {};
        }
        file.seek(whole - frames * 8);
        const QByteArray bytes = file.read(frames * 8);
        std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

    QString m_path;
};

} // namespace velmora::test
