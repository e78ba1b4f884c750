// Delivery of record-stream blocks to the data callback, above all blocks whose address is not
// aligned for their sample type: they reach the callback in aligned pieces of whole frames, with
// every sample in order, and without an allocation.

#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "audio/pulse/stream_core.hpp"
#include "support/counting_new.hpp"

namespace corvanite::audio::pulse {
namespace {

struct Delivered {
    std::vector<double> samples;       // every sample, in order
    std::vector<std::size_t> pieces;   // sample count of every call
    bool all_aligned = true;
};

template <typename T>
void run_case(SampleFormat format, std::uint16_t channels, std::size_t frames, std::size_t offset) {
    SCOPED_TRACE(::testing::Message() << "sample size " << sizeof(T) << ", " << channels << " channels, " << frames
                                      << " frames, address offset " << offset);
    std::vector<T> source(frames * channels);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<T>(i % 100 + 1);
    }
    // The block sits `offset` bytes past an aligned address.
    std::vector<std::byte> storage(source.size() * sizeof(T) + 16);
    std::byte* block = storage.data() + offset;
    std::memcpy(block, source.data(), source.size() * sizeof(T));

    Delivered delivered;
    delivered.samples.reserve(source.size());
    delivered.pieces.reserve(64);
    StreamCore core;
    core.format = format;
    core.channels = channels;
    core.on_data = [&](const SampleBlock& sample_block) {
        const auto& span = std::get<std::span<const T>>(sample_block);
        delivered.all_aligned &= reinterpret_cast<std::uintptr_t>(span.data()) % alignof(T) == 0;
        delivered.pieces.push_back(span.size());
        for (const T value : span) {
            delivered.samples.push_back(static_cast<double>(value));
        }
    };

    const testing::AllocationWatch watch;
    deliver_block(core, block, source.size() * sizeof(T));
    EXPECT_EQ(watch.count(), 0u);

    EXPECT_TRUE(delivered.all_aligned);
    ASSERT_EQ(delivered.samples.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        ASSERT_EQ(delivered.samples[i], static_cast<double>(source[i])) << "sample " << i;
    }
    for (const std::size_t piece : delivered.pieces) {
        EXPECT_EQ(piece % channels, 0u) << "a piece splits a frame";
    }
    if (offset % alignof(T) == 0) {
        EXPECT_EQ(delivered.pieces.size(), 1u) << "an aligned block is handed over at once";
    } else {
        // The scratch holds 16384 bytes: pieces of that many whole frames at most.
        const std::size_t piece = 16384 / sizeof(T) / channels * channels;
        EXPECT_EQ(delivered.pieces.size(), (source.size() + piece - 1) / piece);
    }
}

TEST(StreamDelivery, MisalignedBlocksArriveInAlignedPiecesOfWholeFrames) {
    // Larger than the scratch, so the misaligned path needs several pieces.
    run_case<float>(SampleFormat::F32, 2, 5000, 1);
    run_case<float>(SampleFormat::F32, 2, 5000, 2);
    run_case<std::int32_t>(SampleFormat::I32, 6, 1000, 3);
    run_case<std::int16_t>(SampleFormat::I16, 3, 4000, 1);  // 16384 / 2 is no multiple of 3
    run_case<std::int16_t>(SampleFormat::I16, 1, 100, 1);
}

TEST(StreamDelivery, AlignedBlocksArriveAtOnce) {
    run_case<float>(SampleFormat::F32, 2, 5000, 0);
    run_case<std::int16_t>(SampleFormat::I16, 2, 700, 2);
    run_case<std::uint8_t>(SampleFormat::U8, 2, 9000, 1);  // bytes are always aligned
}

}  // namespace
}  // namespace corvanite::audio::pulse
