#pragma once

// What the playback test programs share: the generated fixtures by name and what their names tell
// about them, and waiting for the engine, which runs in real time on threads of its own.

#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <functional>

namespace velmora::test {

// A generated audio fixture by its file name ("tone_cbr_44100_2.mp3", "text.mp3", ...).
inline QString fixture(const QString& name) {
    return QStringLiteral(VELMORA_FIXTURE_DIR "/") + name;
}

// Polls done every few milliseconds: the time it took, or -1 when it did not come within timeoutMs.
inline qint64 msUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() <= timeoutMs) {
        if (done()) {
            return t.elapsed();
        }
        QThread::msleep(4);
    }
    return -1;
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    return msUntil(done, timeoutMs) >= 0;
}

// --- The tones, tone_<kind>_<rate>_<channels>.<ext>: what their kinds are made of. ---

inline bool isMp3(const QString& kind) {
    return kind == "cbr" || kind == "cbrnohdr" || kind == "vbr" || kind == "vbrnohdr" || kind == "long";
}

inline QString extensionOf(const QString& kind) {
    if (isMp3(kind))
        return "mp3";
    if (kind == "adts")
        return "aac";
    return kind; // wav, ogg, m4a, m4b, mp4
}

// One codec frame, in samples: what a length may be off by.
inline int codecFrame(const QString& kind, int rate) {
    if (isMp3(kind))
        return rate >= 32000 ? 1152 : 576;
    if (kind == "ogg")
        return 2048;
    if (kind == "wav")
        return 1;
    return 1024; // AAC
}

// Files with no header to state the encoder's delay decode it as sound: their position 0 is the
// first decoded sample, so everything in them lies this much later.
inline int undeclaredDelay(const QString& kind) {
    if (kind == "cbrnohdr" || kind == "vbrnohdr")
        return 576 + 529; // LAME's delay and the decoder's
    if (kind == "adts")
        return 1024; // the priming frame of FFmpeg's AAC encoder
    return 0;
}

} // namespace velmora::test
