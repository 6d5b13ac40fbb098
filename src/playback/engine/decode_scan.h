#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::audio {

// A file system path from the UTF-8 name the rest of the program passes around.
inline std::filesystem::path pathFromUtf8(const std::string& utf8Path) {
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

// Raw streams whose frames follow each other with a header that tells their length.
enum class FrameFormat { Mp3, Adts };

struct ScannedFrame {
    std::int64_t pos = 0;     // byte offset of the frame's header
    std::int32_t size = 0;    // bytes, header included
    std::int32_t samples = 0; // per channel, at `rate`
    std::int32_t rate = 0;    // sample rate the header states
    std::uint32_t hash = 0;   // packetHash() of the frame's first bytes
};

// Walks the frames of a raw mp3 (Layer III) or ADTS AAC file by their headers alone. A 3-hour book is
// walked in a few tens of milliseconds, where the demuxer takes several hundred: this is what lets a
// far seek or a prescan build the seek index without reading through FFmpeg.
class FrameScanner {
public:
    // nullptr when the file cannot be read.
    static std::unique_ptr<FrameScanner> open(const std::string& utf8Path, FrameFormat format);

    // Walks from the frame at `pos`, taking its header as the model the others must match (version,
    // layer, sample rate, channels). Calls `onFrame` for each frame and stops after the one it returns
    // false for, at the end of the file, at a frame cut off by it, or at anything that is not a frame
    // like the model (a tag, damage): the demuxer, which resynchronises, takes over from there.
    // Returns the offset of the first byte not walked.
    std::int64_t walk(std::int64_t pos, const std::function<bool(const ScannedFrame&)>& onFrame);

    std::int64_t fileSize() const { return m_fileSize; }

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;

    FrameScanner(File file, FrameFormat format, std::int64_t size);

private:
    // At least `need` bytes from `at`, or nullptr when the file ends before.
    const std::uint8_t* bytes(std::int64_t at, std::size_t need);

    File m_file;
    FrameFormat m_format;
    std::int64_t m_fileSize;
    std::vector<std::uint8_t> m_buf;
    std::int64_t m_bufStart = 0;
    std::size_t m_bufLen = 0;
};

// What the LAME (or FFmpeg's LAME-compatible) tag in an mp3's first frame tells.
struct LameTag {
    std::int64_t frames = 0; // audio frames after the tag's own frame
    int samplesPerFrame = 0;
    int sampleRate = 0;
    int startPadding = 0; // encoder delay, in samples
    int endPadding = 0;   // samples added at the end to fill the last frame
    // The audible length in samples: what the encoder was given.
    std::int64_t audibleSamples() const { return frames * samplesPerFrame - startPadding - endPadding; }
};

// Reads the LAME tag of an mp3 file; nothing when it has none (or no frame count in it).
std::optional<LameTag> readLameTag(const std::string& utf8Path);

} // namespace velmora::audio
