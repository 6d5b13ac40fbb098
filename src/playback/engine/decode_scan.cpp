/*
 * Reads raw mp3 (Layer III) and ADTS frames by parsing their header bytes directly, without a
 * demuxer. FrameScanner::open sizes and opens the file; walk() then reads each header through
 * bytes(), which serves reads from one 1 MiB window and refills it only on a miss. Each header is
 * checked against the first frame's model, hashed over its first bytes and handed to the callback.
 * readLameTag works on its own file handle: it skips ID3v2 tags, finds the first mp3 frame and
 * reads the Xing/Info and encoder block that follows its side information.
 */
#include "playback/engine/decode_scan.h"

#include "playback/engine/seek_index.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmora::audio {
namespace {

// One refill covers many frames: at 320 kbps and 44100 Hz a frame is 1044 bytes, so about a
// thousand frames per read.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

struct FrameHeader {
    int size = 0;
    int samples = 0;
    int rate = 0;
    // What must stay the same from frame to frame of one stream.
    std::uint32_t model = 0;
};

// An MPEG audio Layer III frame header. Other layers are left to the demuxer.
bool parseMp3(const std::uint8_t* h, FrameHeader& out) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3; // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const int layer = (h[1] >> 1) & 3;   // 1: Layer III
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Version 1 is reserved, as is rate index 3; bitrate index 0 (free format) gives no length,
    // and 15 is invalid.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static constexpr int kBitrates[2][15] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // MPEG 2 and 2.5
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}; // MPEG 1
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    // The rate is halved for MPEG 2 and quartered for MPEG 2.5: rate index 0 under MPEG 2.5 gives
    // 44100 >> 2 = 11025.
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = kBitrates[mpeg1 ? 1 : 0][bitrateIndex] * 1000;
    const int padding = (h[2] >> 1) & 1;
    out.samples = mpeg1 ? 1152 : 576;
    // MPEG 1 at 128 kbps and 44100 Hz: 144 * 128000 / 44100 truncates to 417 bytes, or 418 with
    // the padding bit.
    out.size = (mpeg1 ? 144 : 72) * bitrate / rate + padding;
    out.rate = rate;
    const bool mono = (h[3] >> 6) == 3;
    // Bitrate and padding stay out of the model, so VBR frames of one stream still match.
    out.model = std::uint32_t(version) << 8 | std::uint32_t(layer) << 4 | std::uint32_t(rateIndex) << 1 |
                (mono ? 1u : 0u);
    return true;
}

// An ADTS header (AAC in its raw transport).
bool parseAdts(const std::uint8_t* h, FrameHeader& out) {
    // Twelve sync bits and a zero layer field; the mask lets the MPEG ID bit and the protection
    // bit vary.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)
        return false;
    const int profile = h[2] >> 6;
    const int rateIndex = (h[2] >> 2) & 0xF;
    const int channelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
    static constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
    if (rateIndex >= 13)
        return false;
    const int length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    const int headerLength = (h[1] & 1) ? 7 : 9; // 9 with a CRC
    if (length <= headerLength)
        return false;
    out.size = length;
    // The header counts raw data blocks minus one, each 1024 samples.
    out.samples = 1024 * ((h[6] & 3) + 1);
    out.rate = kRates[rateIndex];
    out.model = std::uint32_t(h[1] & 0x08) << 12 | std::uint32_t(profile) << 8 |
                std::uint32_t(rateIndex) << 4 | std::uint32_t(channelConfig);
    return true;
}

} // namespace

FrameScanner::FrameScanner(File file, FrameFormat format, std::int64_t size)
    : m_file(std::move(file)), m_format(format), m_fileSize(size), m_buf(kBufferBytes) {}

std::unique_ptr<FrameScanner> FrameScanner::open(const std::string& utf8Path, FrameFormat format) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(pathFromUtf8(utf8Path), ec);
    if (ec)
        return nullptr;
    File file(std::fopen(utf8Path.c_str(), "rb"));
    if (!file)
        return nullptr;
    return std::make_unique<FrameScanner>(std::move(file), format, std::int64_t(size));
}

const std::uint8_t* FrameScanner::bytes(std::int64_t at, std::size_t need) {
    // Served from the window only when the whole range lies inside it; otherwise the window
    // restarts at `at`.
    if (at >= m_bufStart && at + std::int64_t(need) <= m_bufStart + std::int64_t(m_bufLen))
        return m_buf.data() + (at - m_bufStart);
    if (std::fseek(m_file.get(), static_cast<long>(at), SEEK_SET) != 0)
        return nullptr;
    m_bufStart = at;
    m_bufLen = std::fread(m_buf.data(), 1, m_buf.size(), m_file.get());
    // A short read near the end of the file gives nullptr when fewer than `need` bytes came back.
    return m_bufLen >= need ? m_buf.data() : nullptr;
}

std::int64_t FrameScanner::walk(std::int64_t pos, const std::function<bool(const ScannedFrame&)>& onFrame) {
    // Only the fixed 7 bytes of an ADTS header are parsed, so a CRC's two extra bytes are never
    // read here.
    const std::size_t headerBytes = m_format == FrameFormat::Mp3 ? 4 : 7;
    bool haveModel = false;
    std::uint32_t model = 0;
    for (;;) {
        const std::uint8_t* h = bytes(pos, headerBytes);
        FrameHeader header;
        if (h == nullptr || !(m_format == FrameFormat::Mp3 ? parseMp3(h, header) : parseAdts(h, header)))
            return pos;
        if (haveModel && header.model != model)
            return pos;
        model = header.model;
        haveModel = true;
        // A frame that runs past the end of the file is not reported; the walk ends at its header.
        if (pos + header.size > m_fileSize)
            return pos;
        // Frames shorter than 32 bytes are hashed over their whole length.
        const std::size_t hashed = std::min<std::size_t>(std::size_t(header.size), 32);
        const std::uint8_t* data = bytes(pos, hashed);
        if (data == nullptr)
            return pos;
        ScannedFrame frame;
        frame.pos = pos;
        frame.size = header.size;
        frame.samples = header.samples;
        frame.rate = header.rate;
        frame.hash = packetHash(data, hashed);
        // Advanced before the callback, so a false return yields the offset just past that frame.
        pos += header.size;
        if (!onFrame(frame))
            return pos;
    }
}

std::optional<LameTag> readLameTag(const std::string& utf8Path) {
    FrameScanner::File file(std::fopen(utf8Path.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    // Skip the ID3v2 tags in front of the audio.
    long offset = 0;
    for (int tags = 0; tags < 4; ++tags) {
        std::uint8_t id3[10];
        if (std::fseek(file.get(), offset, SEEK_SET) != 0 || std::fread(id3, 1, 10, file.get()) != 10)
            return std::nullopt;
        if (std::memcmp(id3, "ID3", 3) != 0)
            break;
        // Tag sizes are syncsafe, seven bits per byte: 00 00 02 01 gives 2 << 7 | 1 = 257.
        const long size = long(id3[6] & 0x7F) << 21 | long(id3[7] & 0x7F) << 14 | long(id3[8] & 0x7F) << 7 |
                          long(id3[9] & 0x7F);
        // The ten header bytes are added, plus ten more when the footer flag is set.
        offset += 10 + size + ((id3[5] & 0x10) ? 10 : 0);
    }
    std::uint8_t buf[4096];
    if (std::fseek(file.get(), offset, SEEK_SET) != 0)
        return std::nullopt;
    const std::size_t len = std::fread(buf, 1, sizeof buf, file.get());
    // The tag sits in the first frame, right after its side information.
    for (std::size_t i = 0; i + 4 <= len; ++i) {
        FrameHeader header;
        if (!parseMp3(buf + i, header))
            continue;
        const bool mpeg1 = header.samples == 1152;
        const bool mono = (buf[i + 3] >> 6) == 3;
        // Side information is 32 bytes for MPEG 1 stereo and 17 for mono; MPEG 2 and 2.5 use 17
        // and 9.
        std::size_t x = i + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
        if (x + 8 > len || (std::memcmp(buf + x, "Xing", 4) != 0 && std::memcmp(buf + x, "Info", 4) != 0))
            return std::nullopt;
        auto be32 = [&](std::size_t at) {
            return std::uint32_t(buf[at]) << 24 | std::uint32_t(buf[at + 1]) << 16 |
                   std::uint32_t(buf[at + 2]) << 8 | std::uint32_t(buf[at + 3]);
        };
        const std::uint32_t flags = be32(x + 4);
        std::size_t q = x + 8;
        // Flag 1 means a frame count is present; without it there is nothing to return.
        if (!(flags & 1) || q + 4 > len)
            return std::nullopt;
        LameTag tag;
        tag.frames = be32(q);
        q += 4;
        // The optional byte count, 100-byte table of contents and quality field are stepped over
        // when their flags are set.
        if (flags & 2)
            q += 4;
        if (flags & 4)
            q += 100;
        if (flags & 8)
            q += 4;
        if (q + 24 > len)
            return std::nullopt;
        if (std::memcmp(buf + q, "LAME", 4) != 0 && std::memcmp(buf + q, "Lavf", 4) != 0 &&
            std::memcmp(buf + q, "Lavc", 4) != 0)
            return std::nullopt;
        // Two 12-bit fields: bytes 24 00 5A give v = 0x24005A, a start padding of 576 and an end
        // padding of 90.
        const std::uint32_t v =
            std::uint32_t(buf[q + 21]) << 16 | std::uint32_t(buf[q + 22]) << 8 | buf[q + 23];
        tag.startPadding = int(v >> 12);
        tag.endPadding = int(v & 0xFFF);
        tag.samplesPerFrame = header.samples;
        tag.sampleRate = header.rate;
        return tag;
    }
    return std::nullopt;
}

} // namespace velmora::audio
