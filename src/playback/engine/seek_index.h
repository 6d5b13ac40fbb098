#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::audio {

// One packet of a file: where it lies and when it plays. Decoding can restart at a point after the
// file is positioned at its byte offset.
struct SeekPoint {
    std::int64_t ts = 0;    // timestamp, in the stream's time base
    std::int64_t dur = 0;   // duration, in the stream's time base
    std::int64_t pos = 0;   // byte offset in the file
    std::int32_t size = 0;  // bytes
    std::uint32_t hash = 0; // of its first bytes; tells it from a neighbour that shares its offset
};

// Hash of a packet's first bytes, the same whether they come from the demuxer or from the file.
std::uint32_t packetHash(const std::uint8_t* data, std::size_t size);

// Timestamp -> byte offset, collected while packets are read in order from the start of the file (as
// it plays, or by a prescan). The indexed stretch runs without a gap from the first packet to the
// frontier, so a seek inside it restarts at the nearest earlier point instead of reading through the
// file. Points are kept `spacing` apart; decoding up to the target covers the rest.
class SeekIndex {
public:
    explicit SeekIndex(std::int64_t spacing = 0) : m_spacing(spacing) {}

    void setSpacing(std::int64_t spacing) { m_spacing = spacing; }
    std::int64_t spacing() const { return m_spacing; }
    // Room for the points of a stream this long (in the stream's time base), so that walking a long
    // book does not keep moving the index around in memory.
    void reserveFor(std::int64_t duration);

    // A packet read in order. Only the very first packet of the file, or one that follows straight on
    // the frontier, extends the index; anything else (a stretch re-read after a seek) is ignored.
    // `restartable`: decoding can begin at it after positioning the file at p.pos.
    void note(const SeekPoint& p, bool restartable);

    bool empty() const { return m_points.empty(); }
    std::size_t size() const { return m_points.size(); }
    // The last packet of the indexed stretch, and where that stretch ends.
    const SeekPoint& frontier() const { return m_frontier; }
    std::int64_t endTs() const { return m_frontier.ts + m_frontier.dur; }
    // The stretch reaches the end of the file: nothing lies beyond the frontier.
    bool complete() const { return m_complete; }
    void setComplete() { m_complete = true; }
    // The packets ran out at `endTs`: when that is where the indexed stretch ends, it is complete.
    void noteEnd(std::int64_t endTs) {
        if (!m_points.empty() && endTs == this->endTs())
            m_complete = true;
    }

    // The last point at or before `ts`; the first point when `ts` lies before it. nullptr when empty.
    const SeekPoint* before(std::int64_t ts) const;
    // Forgets a point that decoding turned out not to restart at.
    void discard(const SeekPoint& p);

private:
    std::vector<SeekPoint> m_points;
    SeekPoint m_frontier;
    std::int64_t m_spacing;
    bool m_complete = false;
};

} // namespace velmora::audio
