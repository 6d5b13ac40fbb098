#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Lock-free single-producer/single-consumer containers between a channel's decode side and the output
// callback. Everything is allocated up front; pushing and popping never allocate, lock or wait.
namespace velmora::audio {

// Interleaved float frames of one or two channels in a power-of-two ring addressed by ever-growing frame
// counters. A mono source stays mono here: the callback widens it, reading half as much.
class FrameRing {
public:
    FrameRing(std::size_t capacityFrames, int channels)
        : m_channels(static_cast<std::size_t>(channels)), m_capacity(std::bit_ceil(capacityFrames)),
          m_mask(m_capacity - 1), m_data(std::make_unique<float[]>(m_capacity * m_channels)) {}

    std::size_t capacity() const { return m_capacity; }
    int channels() const { return static_cast<int>(m_channels); }

    // Producer side.
    std::uint64_t writeIndex() const { return m_write.load(std::memory_order_relaxed); }
    std::size_t freeFrames() const {
        return m_capacity - static_cast<std::size_t>(m_write.load(std::memory_order_relaxed) -
                                                     m_read.load(std::memory_order_acquire));
    }
    // Where the consumer has read up to: frames from here to writeIndex() stay as written until it
    // releases them, so the producer may read them back (copyOut).
    std::uint64_t consumedIndex() const { return m_read.load(std::memory_order_acquire); }
    void copyOut(std::uint64_t at, std::size_t frames, float* dst) const {
        const std::size_t first = std::min(frames, contiguousFrom(at));
        std::memcpy(dst, &m_data[(at & m_mask) * m_channels], first * m_channels * sizeof(float));
        if (first < frames) {
            std::memcpy(dst + first * m_channels, &m_data[0], (frames - first) * m_channels * sizeof(float));
        }
    }
    // Copies `frames` frames (the caller checked freeFrames()) and publishes them.
    void write(const float* src, std::size_t frames) {
        const std::uint64_t w = m_write.load(std::memory_order_relaxed);
        copyIn(w, src, frames);
        m_write.store(w + frames, std::memory_order_release);
    }

    // Consumer side.
    std::uint64_t readIndex() const { return m_read.load(std::memory_order_relaxed); }
    std::size_t availableFrames() const {
        return static_cast<std::size_t>(m_write.load(std::memory_order_acquire) -
                                        m_read.load(std::memory_order_relaxed));
    }
    // The frame at absolute index `at` (published, not yet released).
    const float* frame(std::uint64_t at) const { return &m_data[(at & m_mask) * m_channels]; }
    // Number of contiguous frames from `at` before the storage wraps.
    std::size_t contiguousFrom(std::uint64_t at) const {
        return m_capacity - static_cast<std::size_t>(at & m_mask);
    }
    void release(std::size_t frames) {
        m_read.store(m_read.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

private:
    void copyIn(std::uint64_t at, const float* src, std::size_t frames) {
        const std::size_t first = std::min(frames, contiguousFrom(at));
        std::memcpy(&m_data[(at & m_mask) * m_channels], src, first * m_channels * sizeof(float));
        if (first < frames) {
            std::memcpy(&m_data[0], src + first * m_channels, (frames - first) * m_channels * sizeof(float));
        }
    }

    const std::size_t m_channels;
    const std::size_t m_capacity;
    const std::size_t m_mask;
    std::unique_ptr<float[]> m_data;
    alignas(64) std::atomic<std::uint64_t> m_write{0};
    alignas(64) std::atomic<std::uint64_t> m_read{0};
};

// A fixed-capacity SPSC queue of trivially copyable items.
template <typename T, std::size_t Capacity> class SpscQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    bool full() const {
        return m_tail.load(std::memory_order_relaxed) - m_head.load(std::memory_order_acquire) >= Capacity;
    }
    bool push(const T& item) {
        const std::uint64_t t = m_tail.load(std::memory_order_relaxed);
        if (t - m_head.load(std::memory_order_acquire) >= Capacity) {
            return false;
        }
        m_items[t & (Capacity - 1)] = item;
        m_tail.store(t + 1, std::memory_order_release);
        return true;
    }
    // Consumer: the oldest item, or nullptr when empty. Valid until pop().
    T* front() { return peek(0); }
    // Consumer: the item `i` places behind the oldest, or nullptr when there are not that many.
    T* peek(std::size_t i) {
        const std::uint64_t h = m_head.load(std::memory_order_relaxed) + i;
        if (h >= m_tail.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &m_items[h & (Capacity - 1)];
    }
    void pop() { m_head.store(m_head.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    T m_items[Capacity]{};
    alignas(64) std::atomic<std::uint64_t> m_head{0};
    alignas(64) std::atomic<std::uint64_t> m_tail{0};
};

} // namespace velmora::audio
