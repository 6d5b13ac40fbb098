#pragma once

// FFmpeg's libraries are opened at run time (dlopen), not by the dynamic loader before main(): Debian's
// libavcodec and libavformat bring some 130 further libraries, and mapping them would hold up the
// window. The program starts the load on a thread of its own at its very beginning; whatever calls
// FFmpeg first waits for it. Every call goes through the forwards below (`ff::avformat_open_input`),
// which take the function from the table the load filled in.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <string>
#include <utility>

// Every function the engine calls, with the library it comes from.
#define VELMORA_FF_FUNCTIONS(X)                                                                              \
    X(Format, avformat_version)                                                                              \
    X(Format, avformat_open_input)                                                                           \
    X(Format, avformat_find_stream_info)                                                                     \
    X(Format, avformat_close_input)                                                                          \
    X(Format, avformat_seek_file)                                                                            \
    X(Format, av_find_best_stream)                                                                           \
    X(Format, av_read_frame)                                                                                 \
    X(Format, av_seek_frame)                                                                                 \
    X(Codec, avcodec_version)                                                                                \
    X(Codec, avcodec_alloc_context3)                                                                         \
    X(Codec, avcodec_free_context)                                                                           \
    X(Codec, avcodec_open2)                                                                                  \
    X(Codec, avcodec_parameters_to_context)                                                                  \
    X(Codec, avcodec_send_packet)                                                                            \
    X(Codec, avcodec_receive_frame)                                                                          \
    X(Codec, avcodec_flush_buffers)                                                                          \
    X(Codec, av_packet_alloc)                                                                                \
    X(Codec, av_packet_free)                                                                                 \
    X(Codec, av_packet_unref)                                                                                \
    X(Resample, swresample_version)                                                                          \
    X(Resample, swr_alloc_set_opts2)                                                                         \
    X(Resample, swr_init)                                                                                    \
    X(Resample, swr_convert)                                                                                 \
    X(Resample, swr_get_out_samples)                                                                         \
    X(Resample, swr_free)                                                                                    \
    X(Util, avutil_version)                                                                                  \
    X(Util, av_log_set_level)                                                                                \
    X(Util, av_dict_set)                                                                                     \
    X(Util, av_dict_free)                                                                                    \
    X(Util, av_frame_alloc)                                                                                  \
    X(Util, av_frame_free)                                                                                   \
    X(Util, av_rescale_q)                                                                                    \
    X(Util, av_rescale_q_rnd)                                                                                \
    X(Util, av_get_bytes_per_sample)                                                                         \
    X(Util, av_sample_fmt_is_planar)                                                                         \
    X(Util, av_channel_layout_default)                                                                       \
    X(Util, av_channel_layout_copy)                                                                          \
    X(Util, av_channel_layout_compare)                                                                       \
    X(Util, av_channel_layout_uninit)

namespace velmora::audio::ff {

enum Library { Format, Codec, Resample, Util, LibraryCount };

struct Table {
#define VELMORA_FF_MEMBER(library, name) decltype(&::name) name = nullptr;
    VELMORA_FF_FUNCTIONS(VELMORA_FF_MEMBER)
#undef VELMORA_FF_MEMBER
};

// Starts the load on a thread of its own; later calls do nothing.
void beginLoading();
// Waits for the load (starting it when nobody has). True when every library opened and every function
// was found; only then may anything below be called.
bool loaded();
// After a failed load: the library that is missing or lacks a function ("libavcodec").
std::string failedLibrary();
// The functions, once loaded() said true.
const Table& table();

// Thin forwards, so the calling code reads as FFmpeg's own API. Always called qualified (`ff::name`):
// unqualified, the header's own declaration of the function could win and name a symbol that the
// program no longer links.
#define VELMORA_FF_FORWARD(library, name)                                                                    \
    template <typename... Args> inline auto name(Args&&... args) {                                           \
        return table().name(std::forward<Args>(args)...);                                                    \
    }
VELMORA_FF_FUNCTIONS(VELMORA_FF_FORWARD)
#undef VELMORA_FF_FORWARD

} // namespace velmora::audio::ff
