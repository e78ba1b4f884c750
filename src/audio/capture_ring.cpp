/*
 * Implements the ring's storage, its two reader copies and the writer's block conversion. The
 * writer fills cells with write_unpublished and exposes them with publish once per chunk.
 * read_since and copy_newest load the published positions and copy cells through copy_cells;
 * read_since then rechecks the total to drop what may have been overwritten meanwhile.
 */
#include "audio/capture_ring.hpp"

#include <algorithm>

#include "audio/sample_conversion.hpp"

namespace corvanite::audio {

// Example: a capacity of 65536 gives a chunk of 8192; any capacity below 8 gives a chunk of 1.
CaptureRingChannel::CaptureRingChannel(std::uint64_t capacity)
    : capacity_(capacity),
      chunk_(std::max<std::uint64_t>(capacity / 8, 1)),
      cells_(std::make_unique<std::atomic<float>[]>(capacity)) {
    for (std::uint64_t i = 0; i < capacity_; ++i) {
        cells_[i].store(0.0f, std::memory_order_relaxed);
    }
}

void CaptureRingChannel::copy_cells(std::uint64_t first_cell, std::uint64_t n, float* out) const {
    // At most two runs: up to the end of the storage, then from its start.
    const std::uint64_t first_run = std::min(n, capacity_ - first_cell);
    for (std::uint64_t k = 0; k < first_run; ++k) {
        out[k] = cells_[first_cell + k].load(std::memory_order_relaxed);
    }
    for (std::uint64_t k = first_run; k < n; ++k) {
        out[k] = cells_[k - first_run].load(std::memory_order_relaxed);
    }
}

ReadSince CaptureRingChannel::read_since(std::uint64_t from, std::vector<float>& out) const {
    out.clear();
    const std::uint64_t t = total();
    if (capacity_ == 0) {
        return {t, 0, t};
    }
    // The writer may already be writing up to one chunk beyond what it has published.
    const std::uint64_t oldest = t - std::min(capacity_ - margin(), t);
    const std::uint64_t from_held = std::min(from, t);
    std::uint64_t start = std::max(oldest, from_held);
    std::uint64_t skipped = start - from_held;
    const std::uint64_t n = t - start;
    if (n == 0) {
        return {t, skipped, start};
    }
    out.resize(n);
    copy_cells(start % capacity_, n, out.data());
    // Anything the writer could have reached during the copy is discarded.
    const std::uint64_t t2 = total();
    // Continuing the example, if the total reached 110 during the copy, safe is 110 + 8 - 64 = 54,
    // so the first 10 copied samples are erased, start becomes 54 and skipped 24.
    const std::uint64_t safe = (t2 + margin() < capacity_) ? 0 : t2 + margin() - capacity_;
    if (safe > start) {
        const std::uint64_t d = std::min(n, safe - start);
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(d));
        skipped += d;
        start += d;
    }
    // The returned total is the one loaded before the copy, which is also where the output ends.
    return {t, skipped, start};
}

void CaptureRingChannel::copy_newest(std::span<float> out) const {
    if (capacity_ == 0) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    // fill and write_index are loaded separately; the n newest samples end just before
    // write_index. Example: capacity 8, write_index 3, n 5 copies cells 6, 7, 0, 1, 2.
    const std::uint64_t f = fill();
    const std::uint64_t w = write_index();
    const std::uint64_t n = std::min<std::uint64_t>(f, out.size());
    copy_cells((w + capacity_ - n) % capacity_, n, out.data());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
}

namespace {

template <typename T>
void write_mono_channel(CaptureRingChannel& channel, std::span<const T> samples) {
    if (channel.capacity() == 0) {
        return;
    }
    const std::size_t chunk = channel.chunk();
    // Publishing after each chunk lets readers follow a long block and keeps each unpublished
    // stretch within one chunk, the distance the readers' margin allows for.
    for (std::size_t begin = 0; begin < samples.size(); begin += chunk) {
        const std::size_t end = std::min(samples.size(), begin + chunk);
        for (std::size_t i = begin; i < end; ++i) {
            channel.write_unpublished(to_f32(samples[i]));
        }
        channel.publish();
    }
}

template <typename T>
void write_block(CaptureRing& ring, std::span<const T> samples, std::uint16_t channel_count) {
    if (samples.empty() || channel_count == 0) {
        return;
    }
    // A mono block is written in full to left, then in full to right, each channel publishing on
    // its own.
    if (channel_count == 1) {
        write_mono_channel(ring.left, samples);
        write_mono_channel(ring.right, samples);
        return;
    }
    if (ring.left.capacity() == 0 || ring.right.capacity() == 0) {
        return;
    }
    const std::size_t channels = channel_count;
    // The step counts interleaved samples, so each publish covers at most one chunk of frames per
    // channel; for 65536-cell channels and 2 channels a step is 16384 samples.
    const std::size_t chunk = channels * std::min(ring.left.chunk(), ring.right.chunk());
    for (std::size_t begin = 0; begin < samples.size(); begin += chunk) {
        const std::size_t end = std::min(samples.size(), begin + chunk);
        // Steps are whole frames, so only the last step can end in a partial frame, which this
        // division drops.
        const std::size_t frames = (end - begin) / channels;
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t at = begin + f * channels;
            ring.left.write_unpublished(to_f32(samples[at]));
            ring.right.write_unpublished(to_f32(samples[at + 1]));
        }
        // Right is published before left, so a reader that loads left's total and then right's
        // sees right at least as far.
        ring.right.publish();
        ring.left.publish();
    }
}

}  // namespace

// Each overload instantiates write_block for one sample type, with to_f32 doing that type's
// conversion.
void CaptureRing::write_interleaved(std::span<const std::int8_t> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const std::int16_t> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const I24> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const std::int32_t> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const std::int64_t> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const std::uint8_t> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const std::uint16_t> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const U24> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const std::uint32_t> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const std::uint64_t> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const float> s, std::uint16_t c) { write_block(*this, s, c); }
void CaptureRing::write_interleaved(std::span<const double> s, std::uint16_t c) { write_block(*this, s, c); }

}  // namespace corvanite::audio
