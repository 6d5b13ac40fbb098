#pragma once

// Owning handles for the FFmpeg objects the decoder holds: each one is freed exactly once, on every
// path out of a function, so a file that fails half-way through opening leaves nothing behind.

#include "playback/engine/ffapi.h"

#include <memory>

namespace velmora::audio::ff {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { ff::avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { ff::avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { ff::av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { ff::swr_free(&s); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

// An AVChannelLayout that releases whatever it owns (custom orders allocate a map).
class ChannelLayout {
public:
    ChannelLayout() = default;
    ~ChannelLayout() { ff::av_channel_layout_uninit(&m_layout); }
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;

    AVChannelLayout* get() { return &m_layout; }
    const AVChannelLayout* get() const { return &m_layout; }

private:
    AVChannelLayout m_layout{};
};

} // namespace velmora::audio::ff
