#include "playback/engine/seek_index.h"

#include <algorithm>
#include <cstring>

namespace velmora::audio {

std::uint32_t packetHash(const std::uint8_t* data, std::size_t size) {
    // Over the first 32 bytes, eight at a time: an mp3 frame's side information or an AAC frame's
    // first bits differ from one packet to the next well within them, and the frame walker hashes
    // every frame of a long book, so this has to be cheap.
    const std::size_t n = std::min<std::size_t>(size, 32);
    std::uint64_t h = 0xcbf29ce484222325ull ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void SeekIndex::reserveFor(std::int64_t duration) {
    if (m_spacing <= 0 || duration <= 0)
        return;
    // An estimate of the length may be off by a good part: a quarter more, and never absurdly many.
    const std::int64_t points = std::min<std::int64_t>(duration / m_spacing * 5 / 4 + 16, 1 << 22);
    m_points.reserve(std::size_t(points));
}

void SeekIndex::note(const SeekPoint& p, bool restartable) {
    if (m_points.empty()) {
        // The index starts at the first packet of the file, which is always a place to restart at.
        if (!restartable)
            return;
        m_points.push_back(p);
        m_frontier = p;
        return;
    }
    if (m_complete || p.ts != endTs() || p.pos < m_frontier.pos)
        return;
    m_frontier = p;
    if (restartable && p.ts - m_points.back().ts >= m_spacing)
        m_points.push_back(p);
}

const SeekPoint* SeekIndex::before(std::int64_t ts) const {
    if (m_points.empty())
        return nullptr;
    auto it = std::upper_bound(m_points.begin(), m_points.end(), ts,
                               [](std::int64_t t, const SeekPoint& p) { return t < p.ts; });
    if (it == m_points.begin())
        return &m_points.front();
    return &*(it - 1);
}

void SeekIndex::discard(const SeekPoint& p) {
    // The first point stays: it is where the file begins, and without it nothing is indexed.
    if (m_points.size() < 2)
        return;
    auto it = std::find_if(m_points.begin() + 1, m_points.end(),
                           [&](const SeekPoint& q) { return q.ts == p.ts && q.pos == p.pos; });
    if (it != m_points.end())
        m_points.erase(it);
}

} // namespace velmora::audio
