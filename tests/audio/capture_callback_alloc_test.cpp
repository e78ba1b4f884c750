// The capture data callback runs on the audio thread for every block: it must not allocate.

#include <atomic>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_capture.hpp"
#include "support/counting_operator_new.hpp"

namespace corvanite::audio {
namespace {

TEST(CaptureDataCallback, WritesBlocksWithoutAllocating) {
    // 65536 samples per channel, fed with blocks of 512 frames each.
    CaptureRing ring(65536);
    std::atomic<bool> running{true};
    const std::vector<std::int16_t> i16(2 * 512, 1000);
    const std::vector<float> f32(2 * 512, 0.5f);
    const std::vector<std::uint8_t> u8(6 * 512, 200);
    const pulse::SampleBlock blocks[] = {std::span<const std::int16_t>(i16), std::span<const float>(f32)};
    const pulse::SampleBlock six = std::span<const std::uint8_t>(u8);
    // Allocation counting starts only here, so building the vectors and blocks above is not
    // counted.
    const testing::AllocationScope scope;
    for (int round = 0; round < 200; ++round) {
        for (const auto& block : blocks) {
            capture_data_callback(block, running, ring, 2);
        }
        // Six channels of unsigned bytes: only the first two channels of each frame reach the
        // ring.
        capture_data_callback(six, running, ring, 6);
    }
    EXPECT_EQ(scope.count(), 0u);
    // Each block carries 512 frames whatever its channel count, so 200 rounds of 3 blocks give
    // 307200 frames. `total` counts all of them even though the ring holds far fewer.
    EXPECT_EQ(ring.left.total(), 200u * 3u * 512u);
}

TEST(CaptureDataCallback, BlocksAfterStopAreDropped) {
    CaptureRing ring(1024);
    // With `running` false, the callback drops the block and writes nothing.
    std::atomic<bool> running{false};
    const std::vector<float> f32(2 * 64, 0.5f);
    capture_data_callback(pulse::SampleBlock(std::span<const float>(f32)), running, ring, 2);
    EXPECT_EQ(ring.left.total(), 0u);
    EXPECT_EQ(ring.right.total(), 0u);
}

}  // namespace
}  // namespace corvanite::audio
