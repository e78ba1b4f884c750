#pragma once
// The lock-free stereo ring that carries captured sound from the audio stream's thread
// to its readers.
//
// One writer (the capture's data callback) converts every delivered block to f32 and
// writes channel 0 to `left` and channel 1 to `right` (a mono stream to both). It works on
// private copies of its positions and publishes them with release stores after every
// chunk of max(capacity/8, 1) samples, in the order write_index, fill, total. Readers load
// positions with acquire; cells are relaxed atomics because a reader may load a cell that
// the writer is overwriting. No lock and no read-modify-write is used.
//
// Stream positions are values of `total`: the sample at position p lies in cell
// p mod capacity until it is overwritten. A capacity of 0 stores nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/sample_format.hpp"

namespace corvanite::audio {

struct ReadSince {
    std::uint64_t total = 0;    // the channel's total when the read began
    std::uint64_t skipped = 0;  // positions at or after `from` that are not in the output
    std::uint64_t start = 0;    // stream position of the first sample of the output
};

class CaptureRingChannel {
public:
    explicit CaptureRingChannel(std::uint64_t capacity);
    CaptureRingChannel(const CaptureRingChannel&) = delete;
    CaptureRingChannel& operator=(const CaptureRingChannel&) = delete;

    std::uint64_t capacity() const { return capacity_; }
    // Chunk of the writer: max(capacity/8, 1).
    std::uint64_t chunk() const { return chunk_; }
    // Readers' safety margin: capacity/8 (0 below a capacity of 8).
    std::uint64_t margin() const { return capacity_ / 8; }

    // Published positions (acquire loads).
    std::uint64_t write_index() const { return write_index_.load(std::memory_order_acquire); }
    std::uint64_t fill() const { return fill_.load(std::memory_order_acquire); }
    std::uint64_t total() const { return total_.load(std::memory_order_acquire); }
    float cell(std::uint64_t index) const { return cells_[index].load(std::memory_order_relaxed); }

    // Copies the samples from stream position `from` up to the current total into `out`
    // (reused; grows only when it must). `out` then holds exactly [start, total); every
    // position the writer had overwritten, or could have been overwriting during the copy,
    // is left out and counted in `skipped`. A reader ahead of the writer is held at total.
    ReadSince read_since(std::uint64_t from, std::vector<float>& out) const;

    // Copies the newest min(fill, out.size()) samples, oldest first, into the front of
    // `out` and zeroes the rest. Takes no lock and keeps no position; safe from writer
    // interference while out.size() <= capacity - chunk.
    void copy_newest(std::span<float> out) const;

    // Writer side (the ring's only writer).
    void write_unpublished(float value) {
        cells_[w_write_index_].store(value, std::memory_order_relaxed);
        if (w_fill_ < capacity_) {
            ++w_fill_;
        }
        if (++w_write_index_ == capacity_) {
            w_write_index_ = 0;
        }
        ++w_total_;
    }
    void publish() {
        write_index_.store(w_write_index_, std::memory_order_release);
        fill_.store(w_fill_, std::memory_order_release);
        total_.store(w_total_, std::memory_order_release);
    }

private:
    // Copies n cells starting at cell `first_cell`, wrapping at the end of the storage.
    void copy_cells(std::uint64_t first_cell, std::uint64_t n, float* out) const;

    std::uint64_t capacity_;
    std::uint64_t chunk_;
    std::unique_ptr<std::atomic<float>[]> cells_;
    std::atomic<std::uint64_t> write_index_{0};
    std::atomic<std::uint64_t> fill_{0};
    std::atomic<std::uint64_t> total_{0};
    // The writer's private positions; only the writer touches them.
    std::uint64_t w_write_index_ = 0;
    std::uint64_t w_fill_ = 0;
    std::uint64_t w_total_ = 0;
};

class CaptureRing {
public:
    // Both channels get `capacity` zeroed cells and zero positions.
    explicit CaptureRing(std::uint64_t capacity) : left(capacity), right(capacity) {}

    // Converts a block interleaved by frame and writes it. Channel 0 goes to `left`,
    // channel 1 to `right`, further channels and a trailing partial frame are ignored; a
    // mono block goes to both. Called only from the capture's data callback. Never
    // allocates, locks or fails.
    void write_interleaved(std::span<const std::int8_t> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const std::int16_t> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const I24> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const std::int32_t> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const std::int64_t> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const std::uint8_t> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const std::uint16_t> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const U24> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const std::uint32_t> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const std::uint64_t> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const float> samples, std::uint16_t channel_count);
    void write_interleaved(std::span<const double> samples, std::uint16_t channel_count);

    CaptureRingChannel left;
    CaptureRingChannel right;
};

}  // namespace corvanite::audio
