#pragma once

// Reading what the listener heard: SDL's disk driver writes every sample that would reach the speakers
// to a file (stereo float frames at 44100 Hz), and these look at them. A steady tone shows every fault
// of the engine's own making: a step between neighbouring samples larger than the tone's own is a
// click, and a run of exact silence is a dropout.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velmora::test {

inline constexpr double kHeardRate = 44100.0;

// The left channel of what was heard (the fixtures' channels are all alike).
using Samples = std::vector<float>;

// A recording's left channel; nothing when it cannot be read or its right channel differs.
inline Samples readHeard(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = f.readAll();
    const auto* frames = reinterpret_cast<const float*>(bytes.constData());
    const qsizetype n = bytes.size() / qsizetype(2 * sizeof(float));
    Samples left(size_t(n), 0.0f);
    for (qsizetype i = 0; i < n; ++i) {
        left[size_t(i)] = frames[2 * i];
        // A mono fixture is heard on both sides, and a stereo one's alike channels stay alike.
        if (frames[2 * i + 1] != frames[2 * i]) {
            qWarning("the channels differ at frame %lld", static_cast<long long>(i));
            return {};
        }
    }
    return left;
}

// A plain 440 Hz sine at `amplitude` of full scale, mono 16-bit at 44100 Hz: no encoded fixture is that
// smooth. False when it cannot be written.
inline bool writeSteadyTone(const QString& path, int seconds, double amplitude) {
    const int frames = seconds * 44100;
    QByteArray wav;
    const auto put = [&wav](quint32 v, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            wav.append(char((v >> (8 * b)) & 0xFF));
        }
    };
    wav.append("RIFF");
    put(quint32(36 + frames * 2), 4);
    wav.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(44100 * 2, 4);
    put(2, 2);
    put(16, 2);
    wav.append("data");
    put(quint32(frames * 2), 4);
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0);
        put(quint32(quint16(qint16(std::lround(v)))), 2);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// The largest step between neighbours of a 440 Hz tone of that amplitude, heard at 44100 Hz.
inline float toneStep(double amplitude) {
    return float(amplitude * 2.0 * std::numbers::pi * 440.0 / kHeardRate);
}

struct Place {
    float value = 0.0f;
    qsizetype at = -1;
};

// The largest step between neighbouring samples within [from, to), and where it is.
inline Place largestStep(const Samples& s, qsizetype from, qsizetype to) {
    Place p;
    to = std::min<qsizetype>(to, qsizetype(s.size()) - 1);
    for (qsizetype i = std::max<qsizetype>(0, from); i < to; ++i) {
        const float d = std::fabs(s[size_t(i + 1)] - s[size_t(i)]);
        if (d > p.value) {
            p = {d, i};
        }
    }
    return p;
}

// The longest run of silence within [from, to), in frames, and where it begins.
inline Place longestSilence(const Samples& s, qsizetype from, qsizetype to) {
    Place p;
    qsizetype run = 0;
    to = std::min<qsizetype>(to, qsizetype(s.size()));
    for (qsizetype i = std::max<qsizetype>(0, from); i < to; ++i) {
        run = std::fabs(s[size_t(i)]) < 1e-6f ? run + 1 : 0;
        if (float(run) > p.value) {
            p = {float(run), i - run + 1};
        }
    }
    return p;
}

inline qsizetype firstSound(const Samples& s) {
    const auto it = std::find_if(s.begin(), s.end(), [](float v) { return std::fabs(v) > 1e-6f; });
    return it == s.end() ? -1 : it - s.begin();
}

inline qsizetype lastSound(const Samples& s) {
    for (qsizetype i = qsizetype(s.size()) - 1; i >= 0; --i) {
        if (std::fabs(s[size_t(i)]) > 1e-6f) {
            return i;
        }
    }
    return -1;
}

// After a failed test, the recordings stay where they are for a look, and the log says where.
inline void keepRecordingsOfAFailure(QTemporaryDir& dir) {
    if (QTest::currentTestFailed() && dir.autoRemove()) {
        dir.setAutoRemove(false);
        qWarning("the recordings are kept in %s", qPrintable(dir.path()));
    }
}

} // namespace velmora::test
