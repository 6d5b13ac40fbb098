#include "playback/engine/decoder.h"

#include "common/filedescriptor.h"
#include "playback/engine/decode_ffmpeg.h"
#include "playback/engine/decode_scan.h"
#include "playback/engine/seek_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::audio {
namespace {

// How many undecodable packets in a row we put up with before calling the stream ended: a damaged
// stretch of a long book is skipped, a file of garbage does not keep the decode thread busy.
constexpr int kMaxDecodeErrorsInARow = 64;
// Packets read after positioning the file at a seek point before giving up on finding that point's
// packet there (the file changed under us, or the parser cut it differently).
constexpr int kMaxPacketsToMatch = 8;
// A step forward shorter than this is decoded through rather than sought: cheaper, and exact anyway.
constexpr int kDecodeThroughDivisor = 2; // half a second

constexpr std::int64_t kNoTs = AV_NOPTS_VALUE;
// Samples an mp3 decoder's synthesis filter delays its output by; FFmpeg skips them with the delay.
constexpr int kMp3DecoderDelay = 529;

bool formatIs(const AVFormatContext* fmt, std::string_view names) {
    // iformat->name is a comma-separated list for demuxers that serve several extensions.
    const std::string_view own = fmt->iformat->name;
    std::size_t start = 0;
    while (start <= own.size()) {
        const std::size_t end = std::min(own.find(',', start), own.size());
        const std::string_view one = own.substr(start, end - start);
        std::size_t s = 0;
        while (s <= names.size()) {
            const std::size_t e = std::min(names.find(',', s), names.size());
            if (names.substr(s, e - s) == one)
                return true;
            s = e + 1;
        }
        start = end + 1;
    }
    return false;
}

// Walks the frame headers from `index`'s frontier on, noting what it finds, until past `wantTs`, the
// end of the file or anything that is not a frame. False when the walk does not see the frontier's
// own packet as the demuxer did: its timeline cannot be trusted then. `cancel` stops it early.
bool walkInto(FrameScanner& scanner, SeekIndex& index, AVRational tb, std::int64_t wantTs,
              const std::atomic<bool>* cancel) {
    const SeekPoint start = index.frontier();
    std::int64_t ts = start.ts;
    bool first = true;
    bool agrees = true;
    // Every frame of a stream has the same length: its duration is worked out once.
    int lastSamples = 0;
    int lastRate = 0;
    std::int64_t lastDur = 0;
    const std::int64_t end = scanner.walk(start.pos, [&](const ScannedFrame& f) {
        if (f.samples != lastSamples || f.rate != lastRate) {
            lastSamples = f.samples;
            lastRate = f.rate;
            lastDur = ff::av_rescale_q(f.samples, AVRational{1, f.rate}, tb);
        }
        const std::int64_t dur = lastDur;
        if (first) {
            first = false;
            agrees = f.size == start.size && f.hash == start.hash && dur == start.dur;
            ts += dur;
            return agrees;
        }
        SeekPoint p;
        p.ts = ts;
        p.dur = dur;
        p.pos = f.pos;
        p.size = f.size;
        p.hash = f.hash;
        index.note(p, true);
        ts += dur;
        return ts <= wantTs && !(cancel && cancel->load(std::memory_order_relaxed));
    });
    if (!agrees)
        return false;
    if (end >= scanner.fileSize())
        index.setComplete();
    return true;
}

// A seek index being built on a thread of its own while the file plays.
// The thread owns `index` and `ok` until it is joined.
struct BackgroundIndex {
    std::thread thread;
    std::atomic<bool> cancel{false};
    bool ok = false;
    SeekIndex index;
};

class FfmpegDecoder final : public Decoder {
public:
    ~FfmpegDecoder() override;
    bool init(const std::string& path, bool prescan);
    void indexInBackground() override;

    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    int outputChannels() const override { return m_outChannels; }
    std::int64_t lengthFrames() const override { return m_length; }
    std::int64_t fileSize() const override { return m_fileSize; }
    std::int64_t read(float* out, std::int64_t frames) override;
    bool seek(std::int64_t frame) override;
    std::int64_t position() const override { return m_pos; }

private:
    // Stream timestamps <-> frame positions counted from the first audible sample.
    std::int64_t toFrames(std::int64_t ts) const {
        return ff::av_rescale_q_rnd(ts - m_startTs, m_tb, AVRational{1, m_rate},
                                    static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }
    std::int64_t toTs(std::int64_t frames) const {
        return m_startTs + ff::av_rescale_q(frames, AVRational{1, m_rate}, m_tb);
    }

    void initLength();
    int readRawPacket();
    int readPacket();
    void stamp(std::int64_t knownDuration);
    bool positionAt(const SeekPoint& point);
    void extendIndex(std::int64_t wantTs);
    void walkFrames(std::int64_t wantTs);
    void adoptBackgroundIndex();
    int receive(AVFrame* into);
    void placeFrame(std::int64_t pos);
    bool nextFrame();
    bool decodeTo(std::int64_t target, bool& landedLate);
    bool seekIndexed(std::int64_t frame);
    bool seekByTimestamp(std::int64_t frame);
    bool seekFileTo(std::int64_t ts);
    void resetDecoding();
    bool prepareConversion();
    void convert(float* out, int offset, int count);
    std::int64_t preroll() const;
    void noteEnd();

    // The file as it was opened and checked; declared first, so it is closed after everything that
    // reads it through m_path.
    FileDescriptor m_file;
    // The opened file's name in /proc/self/fd: FFmpeg, the frame scanners and the LAME tag reader each
    // open it anew (with a file position of their own), and so read the very file that was checked.
    std::string m_path;
    ff::FormatPtr m_fmt;
    ff::CodecPtr m_codec;
    ff::PacketPtr m_pkt;
    ff::FramePtr m_frame;
    ff::FramePtr m_lookahead; // the frame after m_frame, decoded early to check a timestamp
    bool m_haveLookahead = false;
    ff::SwrPtr m_swr;
    AVStream* m_st = nullptr;
    int m_streamIndex = -1;
    AVRational m_tb{1, 1};
    std::int64_t m_startTs = 0;       // the stream's start, in m_tb: position 0
    std::int64_t m_firstPacketTs = 0; // the first packet of the file, in m_tb
    bool m_sawFirstPacket = false;

    int m_rate = 0;
    int m_channels = 0;
    int m_outChannels = 0;
    std::int64_t m_length = 0;
    bool m_lengthExact = false;
    bool m_clampToLength = false; // read() stops at m_length, padding past it is not audio
    std::int64_t m_fileSize = 0;

    // Raw streams (mp3, ADTS), which carry no timestamps and which FFmpeg seeks only roughly (by
    // bitrate or table of contents) or by reading through: we keep our own timeline of the packets
    // and a seek index over it, and position the file by byte offset.
    bool m_byteMode = false;
    // Ogg: the page a seek lands on has guessed timestamps (m_distrust*), the ones after it are exact.
    bool m_ogg = false;
    std::optional<FrameFormat> m_scanFormat;
    std::unique_ptr<FrameScanner> m_scanner;
    bool m_scannerFailed = false;
    SeekIndex m_index;
    std::shared_ptr<BackgroundIndex> m_background;
    bool m_haveTimeline = false;
    bool m_indexing = true; // false while the timeline rests on the demuxer's guesses
    std::int64_t m_nextTs = 0;
    std::int64_t m_defaultDurationTs = 0;
    bool m_unread = false; // m_pkt holds a packet that readPacket() hands out again
    bool m_distrustPage = false;
    std::int64_t m_distrustPos = -1;

    // The frame being handed out: m_frame holds m_frameSamples samples that start at m_framePos;
    // m_frameOffset of them are consumed.
    bool m_haveFrame = false;
    int m_frameOffset = 0;
    int m_frameSamples = 0;
    std::int64_t m_framePos = 0;
    bool m_direct = false;   // interleaved float of 1 or 2 channels at our rate: copied as it is
    bool m_prepared = false; // the conversion is set up for the current frame

    // After opening or a seek the first frame's timestamp places it; the frames after it follow on
    // by their sample counts.
    bool m_needAnchor = true;
    int m_unplacedFrames = 0; // decoded since the seek without a timestamp to place them by
    std::int64_t m_nextFramePos = 0;
    std::int64_t m_pos = 0;

    bool m_demuxEnded = false;
    bool m_decodeEnded = false;

    int m_swrFormat = -1;
    int m_swrRate = 0;
    ff::ChannelLayout m_swrLayout;
    ff::ChannelLayout m_outLayout;
    std::vector<const std::uint8_t*> m_planes;
};

bool FfmpegDecoder::init(const std::string& path, bool prescan) {
    // A file that does not open is reported by our caller; FFmpeg's own chatter about it would only
    // clutter the terminal.
    static std::once_flag quiet;
    std::call_once(quiet, [] { ff::av_log_set_level(AV_LOG_FATAL); });

    // Only a local file is a file. FFmpeg takes "http://...", "concat:a|b" and the like as addresses
    // of its many protocols, and would go out to the network from a path stored in the library; a
    // relative name would be looked up wherever the program happens to run.
    if (!pathFromUtf8(path).is_absolute())
        return false;
    // And only a regular one (or a link to one): a FIFO would hold the opening thread until a writer
    // came, which may be never, and a device is no recording. It is opened without waiting and then
    // looked at; what was looked at is what is read, whatever the name points to meanwhile.
    struct stat info {};
    m_file = OpenRegularFile(path.c_str(), &info);
    if (m_file.get() < 0)
        return false;
    m_fileSize = static_cast<std::int64_t>(info.st_size);
    m_path = "/proc/self/fd/" + std::to_string(m_file.get());

    AVDictionary* options = nullptr;
    ff::av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // avformat_open_input frees the context itself when it fails.
    const int opened = ff::avformat_open_input(&raw, m_path.c_str(), nullptr, &options);
    ff::av_dict_free(&options);
    if (opened < 0)
        return false;
    m_fmt.reset(raw);
    if (ff::avformat_find_stream_info(m_fmt.get(), nullptr) < 0)
        return false;

    const AVCodec* codec = nullptr;
    m_streamIndex = ff::av_find_best_stream(m_fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_streamIndex < 0 || codec == nullptr)
        return false;
    // Cover art, chapter tracks and data streams are never read.
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
        if (static_cast<int>(i) != m_streamIndex)
            m_fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    m_st = m_fmt->streams[m_streamIndex];
    m_tb = m_st->time_base;
    m_startTs = m_st->start_time != kNoTs ? m_st->start_time : 0;
    m_firstPacketTs = m_startTs;

    m_codec.reset(ff::avcodec_alloc_context3(codec));
    m_pkt.reset(ff::av_packet_alloc());
    m_frame.reset(ff::av_frame_alloc());
    m_lookahead.reset(ff::av_frame_alloc());
    if (!m_codec || !m_pkt || !m_frame || !m_lookahead)
        return false;
    if (ff::avcodec_parameters_to_context(m_codec.get(), m_st->codecpar) < 0)
        return false;
    m_codec->pkt_timebase = m_tb;
    if (ff::avcodec_open2(m_codec.get(), codec, nullptr) < 0)
        return false;
    m_rate = m_codec->sample_rate;
    m_channels = m_codec->ch_layout.nb_channels;
    if (m_rate <= 0 || m_channels <= 0)
        return false;

    const bool seekable = m_fmt->pb != nullptr && (m_fmt->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    m_byteMode = seekable && formatIs(m_fmt.get(), "mp3,aac");
    m_ogg = formatIs(m_fmt.get(), "ogg");
    if (formatIs(m_fmt.get(), "mp3") && m_codec->codec_id == AV_CODEC_ID_MP3)
        m_scanFormat = FrameFormat::Mp3;
    else if (formatIs(m_fmt.get(), "aac") && m_codec->codec_id == AV_CODEC_ID_AAC)
        m_scanFormat = FrameFormat::Adts;
    if (m_byteMode) {
        // The demuxer would note every packet in an index of its own (up to a megabyte), which we
        // never use for these files: ours holds a point per half second.
        m_fmt->max_index_size = 4096;
    }
    m_defaultDurationTs =
        ff::av_rescale_q(m_codec->frame_size > 0 ? m_codec->frame_size : 1024, AVRational{1, m_rate}, m_tb);
    m_index.setSpacing(ff::av_rescale_q(1, AVRational{1, 2}, m_tb)); // a point every half second

    initLength();
    if (m_byteMode)
        m_index.reserveFor(toTs(m_length) - m_startTs);

    if (m_byteMode) {
        // The first packet starts our timeline and the seek index.
        if (readPacket() < 0)
            return false;
        m_unread = true;
        if (prescan) {
            extendIndex(std::numeric_limits<std::int64_t>::max());
            // The scan is the truth, unless a header stated the length already: the scan then
            // only counts the encoder's padding in, or finds a file cut short.
            const std::int64_t scanned = std::max<std::int64_t>(toFrames(m_index.endTs()), 0);
            if (m_index.complete() && (!m_lengthExact || scanned < m_length)) {
                m_length = scanned;
                m_lengthExact = true;
                m_clampToLength = true;
            }
            const SeekPoint* first = m_index.before(std::numeric_limits<std::int64_t>::min());
            if (first == nullptr || !positionAt(*first))
                return false;
        }
    }

    // The first frame proves that the file decodes at all, and tells the true rate and channels
    // (an HE-AAC stream plays at twice the rate its header states).
    m_needAnchor = true;
    bool late = false;
    if (!decodeTo(0, late))
        return false;
    m_rate = m_frame->sample_rate;
    m_channels = m_frame->ch_layout.nb_channels;
    if (m_rate <= 0 || m_channels <= 0)
        return false;
    m_outChannels = std::min(m_channels, 2);
    ff::av_channel_layout_default(m_outLayout.get(), m_outChannels);
    // Checked now so that a file whose samples cannot be converted is refused at opening.
    m_prepared = prepareConversion();
    return m_prepared;
}

void FfmpegDecoder::initLength() {
    // The audio stream's own duration, never the container's: an m4b's chapter track may run on
    // far past the audio. The container's is used only when the audio is all the file holds.
    std::int64_t duration = kNoTs;
    if (m_st->duration != kNoTs && m_st->duration > 0)
        duration = ff::av_rescale_q(m_st->duration, m_tb, AVRational{1, m_rate});
    else if (m_fmt->duration != kNoTs && m_fmt->duration > 0 && m_fmt->nb_streams == 1)
        duration = ff::av_rescale_q(m_fmt->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, m_rate});
    if (duration != kNoTs) {
        // FFmpeg counts an mp3's encoder delay into its duration; position 0 comes after it.
        const std::int64_t delay = std::max<std::int64_t>(toFrames(m_startTs) - toFrames(0), 0);
        m_length = std::max<std::int64_t>(duration - delay, 0);
    }

    if (formatIs(m_fmt.get(), "ogg") || formatIs(m_fmt.get(), "mov,mp4,m4a")) {
        // Ogg states its length in the last page's granule position, mp4 in its edit list; what the
        // decoder yields past it (an AAC encoder's padding) is not part of the recording.
        m_lengthExact = m_clampToLength = m_length > 0;
    } else if (formatIs(m_fmt.get(), "wav")) {
        // The size of the data chunk: exact, and there is nothing past it to cut.
        m_lengthExact = m_length > 0;
    } else if (m_scanFormat == FrameFormat::Mp3) {
        // A LAME tag states the encoder's delay and padding: the length is then exact.
        const auto tag = readLameTag(m_path);
        if (tag && tag->sampleRate == m_rate && tag->frames > 0 && m_st->start_time != kNoTs &&
            ff::av_rescale_q(m_st->start_time, m_tb, AVRational{1, m_rate}) ==
                tag->startPadding + kMp3DecoderDelay &&
            tag->audibleSamples() > 0) {
            m_length = tag->audibleSamples();
            m_lengthExact = m_clampToLength = true;
        }
    }
}

// The next packet of our stream, as the demuxer gives it. 0, or a negative AVERROR at the end.
int FfmpegDecoder::readRawPacket() {
    for (;;) {
        ff::av_packet_unref(m_pkt.get());
        const int ret = ff::av_read_frame(m_fmt.get(), m_pkt.get());
        if (ret < 0)
            return ret;
        if (m_pkt->stream_index != m_streamIndex)
            continue;
        if (m_distrustPage) {
            // Right after a seek the Ogg demuxer guesses the timestamps of the first page's packets;
            // from the next page on they come from the pages' granule positions and are exact.
            if (m_distrustPos < 0)
                m_distrustPos = m_pkt->pos;
            if (m_pkt->pos == m_distrustPos) {
                m_pkt->pts = kNoTs;
                m_pkt->dts = kNoTs;
            } else {
                m_distrustPage = false;
            }
        }
        if (!m_sawFirstPacket) {
            // Seeking back to the very start goes to this packet, which may lie before position 0
            // (an mp4's priming frame, the encoder delay of an mp3).
            m_sawFirstPacket = true;
            const std::int64_t ts = m_pkt->pts != kNoTs ? m_pkt->pts : m_pkt->dts;
            if (ts != kNoTs)
                m_firstPacketTs = std::min(ts, m_startTs);
        }
        return 0;
    }
}

// The next packet to decode, stamped with our own timeline in byte mode.
int FfmpegDecoder::readPacket() {
    if (m_unread) {
        m_unread = false;
        return 0;
    }
    const int ret = readRawPacket();
    if (ret == 0 && m_byteMode)
        stamp(0);
    return ret;
}

// Gives the packet in m_pkt its timestamp on our timeline and notes it in the seek index. After a
// seek by byte offset the demuxer's timestamps are guesses; ours follow on from a known packet by
// the packets' durations, exactly as they did when the file was first read in order.
void FfmpegDecoder::stamp(std::int64_t knownDuration) {
    if (!m_haveTimeline) {
        const std::int64_t ts = m_pkt->pts != kNoTs ? m_pkt->pts : m_pkt->dts;
        m_nextTs = ts != kNoTs ? ts : 0;
        m_haveTimeline = true;
    }
    const std::int64_t ts = m_nextTs;
    const std::int64_t dur =
        knownDuration > 0 ? knownDuration : (m_pkt->duration > 0 ? m_pkt->duration : m_defaultDurationTs);
    m_pkt->pts = ts;
    m_pkt->dts = ts;
    m_nextTs = ts + dur;

    SeekPoint p;
    p.ts = ts;
    p.dur = dur;
    p.pos = m_pkt->pos;
    p.size = m_pkt->size;
    p.hash = packetHash(m_pkt->data, std::size_t(std::max(m_pkt->size, 0)));
    if (m_indexing)
        m_index.note(p, p.pos >= 0);
}

// Positions the demuxer at a seek point: the next readPacket() gives that point's packet, stamped
// with its timestamp. False when the packet is not found there.
bool FfmpegDecoder::positionAt(const SeekPoint& point) {
    resetDecoding();
    if (ff::av_seek_frame(m_fmt.get(), m_streamIndex, point.pos, AVSEEK_FLAG_BYTE) < 0)
        return false;
    for (int i = 0; i < kMaxPacketsToMatch; ++i) {
        if (readRawPacket() < 0)
            return false;
        if (m_pkt->pos != point.pos || m_pkt->size != point.size ||
            packetHash(m_pkt->data, std::size_t(m_pkt->size)) != point.hash)
            continue;
        m_nextTs = point.ts;
        m_haveTimeline = true;
        m_indexing = true;
        stamp(point.dur);
        m_unread = true;
        return true;
    }
    return false;
}

// Makes the seek index reach past `wantTs` (or the end of the file): by walking the frame headers
// where the format allows, by reading packets (no decoding) for the rest.
void FfmpegDecoder::extendIndex(std::int64_t wantTs) {
    if (m_index.empty() || m_index.complete() || m_index.endTs() > wantTs)
        return;
    adoptBackgroundIndex();
    if (m_index.complete() || m_index.endTs() > wantTs)
        return;
    if (m_scanFormat && !m_scannerFailed)
        walkFrames(wantTs);
    if (m_index.complete() || m_index.endTs() > wantTs)
        return;
    const SeekPoint* from = m_index.before(m_index.frontier().ts);
    if (from == nullptr || !positionAt(*from))
        return;
    while (!m_index.complete() && m_index.endTs() <= wantTs) {
        if (readPacket() < 0) {
            m_index.noteEnd(m_nextTs);
            break;
        }
    }
    // The demuxer now stands somewhere else: the caller positions it again.
    m_unread = false;
    m_needAnchor = true;
}

void FfmpegDecoder::walkFrames(std::int64_t wantTs) {
    if (!m_scanner) {
        m_scanner = FrameScanner::open(m_path, *m_scanFormat);
        if (!m_scanner) {
            m_scannerFailed = true;
            return;
        }
    }
    if (!walkInto(*m_scanner, m_index, m_tb, wantTs, nullptr))
        m_scannerFailed = true;
}

void FfmpegDecoder::indexInBackground() {
    if (!m_byteMode || !m_scanFormat || m_scannerFailed || m_index.empty() || m_index.complete() ||
        m_background)
        return;
    // The walk starts from the file's first packet, as the index does; it works on an index and a
    // scanner of its own and hands the index over when done (adoptBackgroundIndex()).
    auto work = std::make_shared<BackgroundIndex>();
    work->index = SeekIndex(m_index.spacing());
    work->index.reserveFor(toTs(m_length) - m_startTs);
    work->index.note(*m_index.before(std::numeric_limits<std::int64_t>::min()), true);
    work->thread = std::thread([work, path = m_path, format = *m_scanFormat, tb = m_tb] {
        bool ok = false;
        if (auto scanner = FrameScanner::open(path, format))
            ok = walkInto(*scanner, work->index, tb, std::numeric_limits<std::int64_t>::max(), &work->cancel);
        work->ok = ok && !work->cancel.load(std::memory_order_relaxed);
    });
    m_background = std::move(work);
}

void FfmpegDecoder::adoptBackgroundIndex() {
    if (!m_background)
        return;
    // Waiting for the walk is never slower than walking here: it started earlier, and is the same work.
    m_background->thread.join();
    if (m_background->ok && m_background->index.endTs() > m_index.endTs())
        m_index = std::move(m_background->index);
    m_background.reset();
}

FfmpegDecoder::~FfmpegDecoder() {
    if (m_background) {
        m_background->cancel.store(true, std::memory_order_relaxed);
        m_background->thread.join();
    }
}

// Receives the next frame with samples into `into`, feeding the decoder packets as it asks for them.
// 0, or a negative AVERROR when the stream has ended (m_decodeEnded) or cannot go on.
int FfmpegDecoder::receive(AVFrame* into) {
    int errors = 0;
    for (;;) {
        const int got = ff::avcodec_receive_frame(m_codec.get(), into);
        if (got == 0) {
            if (into->nb_samples > 0)
                return 0;
            continue;
        }
        if (got == AVERROR_EOF) {
            m_decodeEnded = true;
            return got;
        }
        if (got != AVERROR(EAGAIN))
            return got;
        if (m_demuxEnded) {
            // Drains what the decoder still holds; receive_frame then reports the end.
            if (ff::avcodec_send_packet(m_codec.get(), nullptr) < 0) {
                m_decodeEnded = true;
                return AVERROR_EOF;
            }
            continue;
        }
        if (readPacket() < 0) {
            m_demuxEnded = true;
            if (m_byteMode)
                m_index.noteEnd(m_nextTs);
            continue;
        }
        if (ff::avcodec_send_packet(m_codec.get(), m_pkt.get()) < 0) {
            if (++errors > kMaxDecodeErrorsInARow)
                return AVERROR_INVALIDDATA;
        } else {
            errors = 0;
        }
    }
}

void FfmpegDecoder::placeFrame(std::int64_t pos) {
    m_prepared = false;
    m_framePos = pos;
    m_frameSamples = m_frame->nb_samples;
    m_frameOffset = 0;
    m_nextFramePos = pos + m_frameSamples;
    m_haveFrame = true;
}

// Makes the next decoded frame current. False at the end of the stream.
bool FfmpegDecoder::nextFrame() {
    m_haveFrame = false;
    if (m_haveLookahead) {
        std::swap(m_frame, m_lookahead);
        m_haveLookahead = false;
        placeFrame(m_nextFramePos);
        return true;
    }
    bool haveCandidate = false;
    for (;;) {
        if (!haveCandidate && receive(m_frame.get()) < 0)
            return false;
        haveCandidate = false;
        const std::int64_t ts = m_frame->pts;
        if (!m_needAnchor) {
            std::int64_t pos = m_nextFramePos;
            if (m_byteMode && ts != kNoTs) {
                // Our own timestamps are exact. A damaged stretch that decoded to nothing leaves a
                // gap in them; positions follow the timestamps across it, so that a seek lands where
                // reading in order counted. Rounding by a sample is no gap.
                const std::int64_t byTs = toFrames(ts);
                if (byTs > pos + 1 || byTs < pos - 1)
                    pos = byTs;
            }
            placeFrame(pos);
            return true;
        }
        // After opening or a seek the first frame with a timestamp places the stream; without one a
        // frame is only pre-roll.
        if (ts == kNoTs) {
            ++m_unplacedFrames;
            continue;
        }
        if (!m_byteMode && receive(m_lookahead.get()) == 0) {
            // The demuxer's timestamps are trusted only when the next frame agrees: Ogg gives the
            // packet after a long-to-short block switch one 448 samples late at 44.1 kHz, while the
            // decoded samples follow on without a gap.
            const std::int64_t next = m_lookahead->pts;
            const std::int64_t step = next == kNoTs ? -1 : toFrames(next) - toFrames(ts);
            if (step < m_frame->nb_samples - 1 || step > m_frame->nb_samples + 1) {
                ++m_unplacedFrames;
                std::swap(m_frame, m_lookahead);
                haveCandidate = true;
                continue;
            }
            m_haveLookahead = true;
        }
        m_needAnchor = false;
        placeFrame(toFrames(ts));
        return true;
    }
}

// Decodes and drops up to `target`. On return the current frame holds `target` (m_pos == target),
// or the stream ended before it (m_pos at the end). `landedLate`: the first frame after a seek began
// past the target, so the seek has to start further back. False when not a single frame decoded.
bool FfmpegDecoder::decodeTo(std::int64_t target, bool& landedLate) {
    landedLate = false;
    const bool anchoring = m_needAnchor;
    bool first = true;
    for (;;) {
        if (!nextFrame()) {
            if (first && anchoring) {
                // Frames there were, but none to place: the seek has to start further back.
                landedLate = m_unplacedFrames > 0;
                return landedLate;
            }
            m_pos = m_nextFramePos;
            noteEnd();
            return true;
        }
        if (first && anchoring && m_framePos > target) {
            landedLate = true;
            m_pos = m_framePos;
            return true;
        }
        first = false;
        if (m_framePos + m_frameSamples > target) {
            m_frameOffset = static_cast<int>(std::max<std::int64_t>(target - m_framePos, 0));
            m_pos = m_framePos + m_frameOffset;
            return true;
        }
    }
}

std::int64_t FfmpegDecoder::preroll() const {
    // Whole codec frames decoded before the target and thrown away, for the decoder to settle: an
    // mp3 frame may take its data from up to 511 bytes back, which at a low bitrate is ten frames and
    // more (twenty proved the least that always settled), AAC and Vorbis overlap each block with the
    // one before.
    switch (m_codec->codec_id) {
    case AV_CODEC_ID_MP3:
        return 24 * std::int64_t(m_codec->frame_size > 0 ? m_codec->frame_size : 1152);
    case AV_CODEC_ID_AAC:
        return 3 * 2048;
    case AV_CODEC_ID_VORBIS:
        return 2 * 4096;
    default:
        return m_codec->frame_size > 0 ? 2 * std::int64_t(m_codec->frame_size) : 0;
    }
}

void FfmpegDecoder::resetDecoding() {
    ff::avcodec_flush_buffers(m_codec.get());
    m_haveFrame = false;
    m_haveLookahead = false;
    m_needAnchor = true;
    m_unplacedFrames = 0;
    m_demuxEnded = false;
    m_decodeEnded = false;
    m_unread = false;
}

void FfmpegDecoder::noteEnd() {
    // The end is reached: from now on the length is what really decoded (also when the file stated
    // more than it holds, as a cut-off download does).
    if (m_decodeEnded && (!m_lengthExact || m_pos < m_length)) {
        m_length = m_pos;
        m_lengthExact = true;
    }
}

bool FfmpegDecoder::seek(std::int64_t frame) {
    frame = std::max<std::int64_t>(frame, 0);
    if (m_lengthExact)
        frame = std::min(frame, m_length);
    if (m_haveFrame && frame >= m_pos && frame - m_pos < m_rate / kDecodeThroughDivisor) {
        if (frame < m_framePos + m_frameSamples) {
            m_frameOffset = static_cast<int>(frame - m_framePos);
            m_pos = frame;
            return true;
        }
        bool late = false;
        if (decodeTo(frame, late))
            return true;
    }
    if (m_byteMode && seekIndexed(frame))
        return true;
    return seekByTimestamp(frame);
}

bool FfmpegDecoder::seekIndexed(std::int64_t frame) {
    std::int64_t wantTs = toTs(frame - preroll());
    extendIndex(wantTs);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const SeekPoint* found = m_index.before(wantTs);
        if (found == nullptr)
            return false;
        const SeekPoint point = *found;
        const bool isFirst = point.ts == m_index.before(std::numeric_limits<std::int64_t>::min())->ts;
        if (!positionAt(point)) {
            // Not a place decoding can start after all (the file changed under us?): forget it and
            // take the one before.
            if (isFirst)
                return false;
            m_index.discard(point);
            continue;
        }
        bool late = false;
        const bool decoded = decodeTo(frame, late);
        if (decoded && !late)
            return true;
        if (isFirst) {
            // The file starts after the target (or holds nothing that decodes): as near as it gets.
            if (!decoded)
                m_pos = 0;
            return true;
        }
        // Landed past the target, or on a damaged last stretch that decodes to nothing: further back.
        wantTs = point.ts - 1;
    }
    return false;
}

bool FfmpegDecoder::seekFileTo(std::int64_t ts) {
    resetDecoding();
    const bool toStart = ts <= m_firstPacketTs;
    // After FFmpeg's own seek our timeline restarts from its timestamps, which are not trusted to
    // extend the seek index (except from the very start, where they are the ones of the first read).
    m_haveTimeline = false;
    m_indexing = toStart;
    m_distrustPage = m_ogg && !toStart;
    m_distrustPos = -1;
    int ret = ff::avformat_seek_file(m_fmt.get(), m_streamIndex, std::numeric_limits<std::int64_t>::min(), ts,
                                     ts, 0);
    if (ret < 0)
        ret = ff::av_seek_frame(m_fmt.get(), m_streamIndex, ts, AVSEEK_FLAG_BACKWARD);
    return ret >= 0;
}

// Seeking where the container's own index is exact (mp4, wav) or its pages tell the time (Ogg): back
// to a packet before the target, then decode and drop up to it.
bool FfmpegDecoder::seekByTimestamp(std::int64_t frame) {
    if (m_length > 0)
        frame = std::min(frame, m_length);
    // In Ogg the page the seek lands on has no trusted timestamps: start a second further back, so
    // that usually the page after it still lies before the target.
    std::int64_t back = preroll() + (m_ogg ? m_rate : 0);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::int64_t from = frame - back;
        if (!seekFileTo(from <= 0 ? m_firstPacketTs : toTs(from)))
            break;
        bool late = false;
        const bool decoded = decodeTo(frame, late);
        if (decoded && !late)
            return true;
        // Landed past the target, or past the end of what the file really holds (cut short, or
        // longer stated than it is): further back.
        if (from <= 0)
            break;
        back = back * 4 + m_rate;
    }
    // The last resort is the slow one: from the very beginning, decoding all the way.
    if (!seekFileTo(m_firstPacketTs))
        return false;
    bool late = false;
    if (!decodeTo(frame, late))
        m_pos = 0;
    return true;
}

bool FfmpegDecoder::prepareConversion() {
    const AVFrame* f = m_frame.get();
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const int ch = f->ch_layout.nb_channels;
    m_direct = f->sample_rate == m_rate && ch == m_outChannels &&
               (fmt == AV_SAMPLE_FMT_FLT || (ch == 1 && fmt == AV_SAMPLE_FMT_FLTP));
    if (m_direct)
        return true;
    if (m_swr && m_swrFormat == f->format && m_swrRate == f->sample_rate &&
        ff::av_channel_layout_compare(m_swrLayout.get(), &f->ch_layout) == 0)
        return true;

    ff::ChannelLayout in;
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        ff::av_channel_layout_default(in.get(), ch);
    else if (ff::av_channel_layout_copy(in.get(), &f->ch_layout) < 0)
        return false;
    SwrContext* raw = nullptr;
    if (ff::swr_alloc_set_opts2(&raw, m_outLayout.get(), AV_SAMPLE_FMT_FLT, m_rate, in.get(), fmt,
                                f->sample_rate, 0, nullptr) < 0)
        return false;
    ff::SwrPtr swr(raw);
    if (ff::swr_init(swr.get()) < 0)
        return false;
    m_swr = std::move(swr);
    m_swrFormat = f->format;
    m_swrRate = f->sample_rate;
    ff::av_channel_layout_uninit(m_swrLayout.get());
    m_planes.resize(std::size_t(std::max(ch, 1)));
    return ff::av_channel_layout_copy(m_swrLayout.get(), &f->ch_layout) >= 0;
}

// Converts `count` samples of the current frame from `offset` on straight into the caller's buffer.
void FfmpegDecoder::convert(float* out, int offset, int count) {
    const AVFrame* f = m_frame.get();
    if (m_direct) {
        std::memcpy(out,
                    reinterpret_cast<const float*>(f->extended_data[0]) + std::size_t(offset) * m_outChannels,
                    sizeof(float) * std::size_t(count) * m_outChannels);
        return;
    }
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const int ch = f->ch_layout.nb_channels;
    const std::size_t bps = std::size_t(ff::av_get_bytes_per_sample(fmt));
    const bool planar = ff::av_sample_fmt_is_planar(fmt) != 0;
    const int planes = planar ? ch : 1;
    for (int p = 0; p < planes; ++p)
        m_planes[std::size_t(p)] =
            f->extended_data[p] + std::size_t(offset) * bps * std::size_t(planar ? 1 : ch);
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    const int got = std::max(ff::swr_convert(m_swr.get(), &o, count, m_planes.data(), count), 0);
    if (got < count)
        std::memset(out + std::size_t(got) * m_outChannels, 0,
                    sizeof(float) * std::size_t(count - got) * m_outChannels);
}

std::int64_t FfmpegDecoder::read(float* out, std::int64_t frames) {
    std::int64_t done = 0;
    while (done < frames) {
        if (!m_haveFrame || m_frameOffset >= m_frameSamples) {
            if (!nextFrame())
                break;
            // Frames that begin before the first audible sample are cut to it.
            if (m_framePos < 0)
                m_frameOffset = static_cast<int>(std::min<std::int64_t>(-m_framePos, m_frameSamples));
            m_pos = m_framePos + m_frameOffset;
            continue;
        }
        if (!m_prepared) {
            m_prepared = prepareConversion();
            if (!m_prepared)
                break;
        }
        std::int64_t n = std::min<std::int64_t>(frames - done, m_frameSamples - m_frameOffset);
        if (m_clampToLength) {
            n = std::min(n, m_length - m_pos);
            if (n <= 0)
                break;
        }
        convert(out + done * m_outChannels, m_frameOffset, static_cast<int>(n));
        m_frameOffset += static_cast<int>(n);
        m_pos += n;
        done += n;
    }
    if (done < frames)
        noteEnd();
    return done;
}

} // namespace

std::unique_ptr<Decoder> Decoder::open(const std::string& utf8Path, bool prescan) {
    // Waits for the decoder libraries; without them no file opens.
    if (!ff::loaded())
        return nullptr;
    auto decoder = std::make_unique<FfmpegDecoder>();
    if (!decoder->init(utf8Path, prescan))
        return nullptr;
    return decoder;
}

} // namespace velmora::audio
