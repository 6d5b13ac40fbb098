#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::audio {

// One audio file opened for decoding (FFmpeg). Produces interleaved 32-bit float frames at the file's
// own sample rate; files with more than two channels are mixed down to stereo, so read() gives one or
// two channels. Frame positions count from the first audible sample: the stream's start time (the
// encoder delay of an mp3 with a LAME header, for instance) is already taken off.
//
// Not thread-safe: one thread at a time (the engine's decode thread, or the caller of a probe).
class Decoder {
public:
    // nullptr when no decoder makes sense of the file, or it holds no audio: also when it has a
    // header but not one frame that decodes (a file cut short before its audio), so that every
    // decoder handed out has a length and plays. With prescan the whole file is read once at opening
    // (frame headers only, no decoding), which gives an exact length and a complete seek index.
    static std::unique_ptr<Decoder> open(const std::string& utf8Path, bool prescan);
    virtual ~Decoder() = default;

    virtual int sampleRate() const = 0;     // Hz, as stored in the file
    virtual int channels() const = 0;       // channel count as stored in the file
    virtual int outputChannels() const = 0; // channels of what read() gives: 1 or 2
    // Length in frames at sampleRate(); the audio track's own, never the container's longest track.
    // Exact when prescanned or when the file states it (LAME header, Ogg granule, mp4 edit list, wav
    // data size); otherwise FFmpeg's estimate from the bitrate (raw ADTS, mp3 without a header).
    // Once read() or seek() reaches the end it becomes what really decoded. 0 = none.
    virtual std::int64_t lengthFrames() const = 0;
    virtual std::int64_t fileSize() const = 0; // bytes of the file, tags and headers included

    // Decodes up to `frames` frames into `out` (frames * outputChannels() floats). Returns the number
    // of frames written; 0 only at the end of the stream or on an unrecoverable error.
    virtual std::int64_t read(float* out, std::int64_t frames) = 0;
    // Sample-exact: the next read() starts at `frame` (clamped to the stream). False when the
    // file cannot be positioned at all. Raw mp3 and ADTS files are positioned through a seek index
    // built as they are read; a seek past its end walks the frame headers up to the target first.
    virtual bool seek(std::int64_t frame) = 0;
    // The frame index that the next read() starts at.
    virtual std::int64_t position() const = 0;
    // For a file about to play: builds the seek index on a thread of its own (raw mp3 and ADTS walk
    // their frame headers), so that the first far seek finds it ready. Nothing for other files.
    virtual void indexInBackground() {}
};

} // namespace velmora::audio
