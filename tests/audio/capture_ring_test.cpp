/*
 * Tests CaptureRing, which splits interleaved blocks into a left and a right CaptureRingChannel. A
 * mono block goes to both channels, and channels after the second are ignored. Each channel keeps
 * `total` (samples ever written), `fill` (capped at capacity) and a wrapping `write_index`.
 * Readers call read_since with the total they last saw and get samples from `start` up to `total`,
 * with any older ones counted as `skipped`. copy_newest takes the latest samples oldest first. The
 * last two tests run a reader and a writer on separate threads.
 */
#include "audio/capture_ring.hpp"

#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::audio {
namespace {

std::vector<float> ramp(std::size_t n, float first = 1.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

void write_f32(CaptureRing& ring, const std::vector<float>& block, std::uint16_t channels) {
    ring.write_interleaved(std::span<const float>(block), channels);
}

TEST(CaptureRing, ChunkAndMarginOfTheUsualCapacity) {
    CaptureRing ring(65536);
    // At capacity 65536, both chunk and margin are 8192.
    EXPECT_EQ(ring.left.chunk(), 8192u);
    EXPECT_EQ(ring.left.margin(), 8192u);
    write_f32(ring, ramp(100000), 1);
    std::vector<float> out;
    // A reader at position 0 is far behind 100000, so it gets only the readable window, which is
    // capacity minus margin.
    const auto r = ring.left.read_since(0, out);
    EXPECT_EQ(r.total, 100000u);
    EXPECT_EQ(r.start, 42656u);  // a readable window of 57344 behind total
    EXPECT_EQ(r.skipped, 42656u);
    ASSERT_EQ(out.size(), 57344u);
    // Position 42656 holds 42657 because the ramp starts at 1.
    EXPECT_EQ(out.front(), 42657.0f);
    EXPECT_EQ(out.back(), 100000.0f);
}

TEST(CaptureRing, MonoBlockFeedsBothChannels) {
    CaptureRing ring(16);
    // A mono block is copied into both channels.
    write_f32(ring, ramp(10), 1);
    for (const CaptureRingChannel* ch : {&ring.left, &ring.right}) {
        EXPECT_EQ(ch->total(), 10u);
        EXPECT_EQ(ch->fill(), 10u);
        EXPECT_EQ(ch->write_index(), 10u);
        for (std::uint64_t i = 0; i < 10; ++i) {
            // cell(i) is position i, which holds the ramp value i + 1.
            EXPECT_EQ(ch->cell(i), static_cast<float>(i + 1));
        }
    }
}

TEST(CaptureRing, InterleavedFramesTakeTheFirstTwoChannels) {
    CaptureRing ring(16);
    write_f32(ring, ramp(7, 0.0f), 3);  // two whole frames and one stray element
    // 7 elements over 3 channels make 2 frames; the last element is dropped.
    EXPECT_EQ(ring.left.total(), 2u);
    EXPECT_EQ(ring.right.total(), 2u);
    EXPECT_EQ(ring.left.cell(0), 0.0f);
    // Left takes element 0 of each frame (0, 3) and right takes element 1 (1, 4); element 2 is
    // discarded.
    EXPECT_EQ(ring.left.cell(1), 3.0f);
    EXPECT_EQ(ring.right.cell(0), 1.0f);
    EXPECT_EQ(ring.right.cell(1), 4.0f);

    CaptureRing six(64);
    // Six channels, five frames: left reads every sixth element from 0, and right every sixth from
    // 1.
    write_f32(six, ramp(6 * 5, 0.0f), 6);
    std::vector<float> l, r;
    six.left.read_since(0, l);
    six.right.read_since(0, r);
    EXPECT_EQ(l, (std::vector<float>{0, 6, 12, 18, 24}));
    EXPECT_EQ(r, (std::vector<float>{1, 7, 13, 19, 25}));
}

TEST(CaptureRing, FillStopsAtCapacityAndIndexWraps) {
    CaptureRing ring(8);
    // With capacity 8, seven writes leave the index at 7.
    write_f32(ring, ramp(7), 1);
    EXPECT_EQ(ring.left.write_index(), 7u);
    write_f32(ring, ramp(1, 8.0f), 1);
    // The eighth write fills the ring and wraps the index to 0.
    EXPECT_EQ(ring.left.write_index(), 0u);
    EXPECT_EQ(ring.left.fill(), 8u);
    write_f32(ring, ramp(5, 9.0f), 1);
    // Fill stays at 8 while total reaches 13, and the index is 13 mod 8 = 5.
    EXPECT_EQ(ring.left.fill(), 8u);
    EXPECT_EQ(ring.left.total(), 13u);
    EXPECT_EQ(ring.left.write_index(), 5u);
}

TEST(CaptureRing, ReadSinceFollowsTheStream) {
    CaptureRing ring(64);
    std::vector<float> out;
    write_f32(ring, ramp(20), 1);
    auto r = ring.left.read_since(0, out);
    EXPECT_EQ(r.total, 20u);
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(r.start, 0u);
    EXPECT_EQ(out, ramp(20));
    write_f32(ring, ramp(5, 21.0f), 1);
    // Reading from the previous total returns only the five new samples.
    r = ring.left.read_since(r.total, out);
    EXPECT_EQ(r.start, 20u);
    EXPECT_EQ(out, ramp(5, 21.0f));
    // A reader ahead of the writer is held at total.
    r = ring.left.read_since(1000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(r.start, 25u);
    EXPECT_EQ(r.total, 25u);
}

TEST(CaptureRing, ZeroCapacityStoresNothing) {
    // With zero capacity nothing is kept, and even `total` stays 0.
    CaptureRing ring(0);
    write_f32(ring, ramp(10), 1);
    write_f32(ring, ramp(10), 2);
    // `out` starts non-empty to show that read_since replaces its contents.
    std::vector<float> out = {1.0f};
    const auto r = ring.left.read_since(0, out);
    EXPECT_EQ(r.total, 0u);
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(r.start, 0u);
    EXPECT_TRUE(out.empty());
    std::vector<float> newest(8, 5.0f);
    // copy_newest zero-fills the whole target when nothing is stored.
    ring.right.copy_newest(newest);
    EXPECT_EQ(newest, std::vector<float>(8, 0.0f));
}

TEST(CaptureRing, NewestCopyIsOldestFirstAndZeroPadded) {
    CaptureRing ring(16);
    write_f32(ring, ramp(20), 1);
    std::vector<float> newest(4);
    // The last four of 20 samples, oldest first.
    ring.left.copy_newest(newest);
    EXPECT_EQ(newest, (std::vector<float>{17, 18, 19, 20}));
    CaptureRing young(16);
    write_f32(young, ramp(3), 2);  // one frame and a half
    std::vector<float> padded(4, 9.0f);
    young.left.copy_newest(padded);
    // The one stored left sample comes first, and the rest of the target is zeros.
    EXPECT_EQ(padded, (std::vector<float>{1, 0, 0, 0}));
}

TEST(CaptureRing, EmptyBlockOrNoChannelsWritesNothing) {
    CaptureRing ring(16);
    // An empty block and a zero channel count are both ignored.
    write_f32(ring, {}, 2);
    write_f32(ring, ramp(4), 0);
    EXPECT_EQ(ring.left.total(), 0u);
    EXPECT_EQ(ring.right.total(), 0u);
}

// A writer publishes a numbered stream while a reader follows it with read_since: every
// sample the reader gets must be the one of its position, and the positions must account
// for everything (read or skipped), whatever the interleaving.
TEST(CaptureRingConcurrency, ReadSinceUnderAConcurrentWriter) {
    // 2^24 keeps every written integer exact in f32. Right gets the negated value so the two
    // channels cannot be confused.
    constexpr std::uint64_t kCapacity = 4096;
    constexpr std::uint64_t kSamples = 3'000'000;
    constexpr std::uint64_t kWrap = 1u << 24;  // every value below is exact in f32
    CaptureRing ring(kCapacity);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> block(2 * 300);
        std::uint64_t position = 0;
        while (position < kSamples) {
            for (std::size_t f = 0; f < 300; ++f) {
                const float v = static_cast<float>((position + f) % kWrap);
                block[2 * f] = v;
                block[2 * f + 1] = -v;
            }
            ring.write_interleaved(std::span<const float>(block), 2);
            position += 300;
        }
        done.store(true, std::memory_order_release);
    });
    std::vector<float> left, right;
    std::uint64_t from_left = 0, from_right = 0;
    std::uint64_t read_left = 0, skipped_left = 0;
    std::uint64_t bad = 0;
    bool finished = false;
    while (!finished) {
        // `done` is read before the ring, so once it is seen set, the reads of this last pass
        // happen after every write.
        finished = done.load(std::memory_order_acquire);
        const auto l = ring.left.read_since(from_left, left);
        const auto r = ring.right.read_since(from_right, right);
        // Positions must add up: start = from + skipped, and start plus samples read = total.
        ASSERT_EQ(l.start, from_left + l.skipped);
        ASSERT_EQ(l.start + left.size(), l.total);
        ASSERT_EQ(r.start + right.size(), r.total);
        for (std::size_t k = 0; k < left.size(); ++k) {
            bad += left[k] != static_cast<float>((l.start + k) % kWrap);
        }
        for (std::size_t k = 0; k < right.size(); ++k) {
            bad += right[k] != -static_cast<float>((r.start + k) % kWrap);
        }
        read_left += left.size();
        skipped_left += l.skipped;
        from_left = l.total;
        from_right = r.total;
    }
    writer.join();
    EXPECT_EQ(bad, 0u);
    // Blocks of 300 frames make the writer stop at a multiple of 300; here that is exactly
    // 3,000,000.
    EXPECT_EQ(from_left, ((kSamples + 299) / 300) * 300);
    // Every position was either read or skipped.
    EXPECT_EQ(read_left + skipped_left, from_left);
}

// The newest-samples copy, taken while the writer runs, sees a contiguous run of the stream
// whenever the writer did not go round the rest of the ring during the copy (a copy that
// stalls that long is allowed to find newer samples; such passes are not judged).
TEST(CaptureRingConcurrency, NewestCopyUnderAConcurrentWriter) {
    constexpr std::uint64_t kCapacity = 4096;
    CaptureRing ring(kCapacity);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<float> block(256);
        std::uint64_t position = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i] = static_cast<float>((position + i) % (1u << 24));
            }
            ring.write_interleaved(std::span<const float>(block), 1);
            position += block.size();
            std::this_thread::yield();
        }
    });
    std::vector<float> newest(kCapacity / 2);
    // A copy is judged only if the writer advanced less than capacity minus copy length minus one
    // chunk while the copy ran.
    const std::uint64_t allowance = kCapacity - newest.size() - ring.left.chunk();
    std::uint64_t judged = 0, broken = 0;
    while (judged < 2000) {
        const std::uint64_t before = ring.left.total();
        ring.left.copy_newest(newest);
        const std::uint64_t after = ring.left.total();
        // Copies taken before the ring has filled once are also skipped.
        if (before < kCapacity || after - before >= allowance) {
            continue;
        }
        ++judged;
        for (std::size_t k = 1; k < newest.size(); ++k) {
            // Consecutive samples differ by 1, except at the wrap from 2^24 − 1 back to 0.
            const bool next = newest[k] == newest[k - 1] + 1.0f || (newest[k] == 0.0f && newest[k - 1] == 16777215.0f);
            broken += !next;
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(broken, 0u);
}

}  // namespace
}  // namespace corvanite::audio
