// The CPU side of a frame without capture, and the ring upload, allocate nothing.

#include <gtest/gtest.h>

#include "support/counting_new.hpp"
#include "support/graphics_harness.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

TEST(RenderAllocation, AFrameAndTheRingUploadAllocateNothing) {
    SceneRequirements merged{{{Retention::None, Retention::Hops(8), AnalysisProduct::CqtMagnitudeStereo}}, false, true};
    testing::GraphicsHarness h(64, 48, merged);
    ASSERT_TRUE(h.graphics);
    h.phosphor = {true, 1.0f, 100.0f, 0.2f, 0.3f};
    h.scenes.scene->scale = 0.8f;
    ProductHistories snapshot;
    snapshot.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(4);
    snapshot.hop_size = 512;
    snapshot.sample_rate_hz = 48000.0f;
    auto bins = std::make_shared<const std::vector<float>>(1296, 0.5f);
    auto push = [&](std::uint64_t hop) {
        snapshot.ring<P::CqtMagnitudeStereo>().push_bounded(HistoryEntry{bins, bins, hop * 512, 512, 48000.0f});
        snapshot.cqt_epoch = hop * 512;
    };
    // Warm-up: targets, GUI buffers and the font atlas are made in the first frames.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h.render().has_value());
    }
    push(1);
    push(2);
    testing::AllocationWatch upload_watch;
    AudioBuffer::upload(h.graphics->feature_streams(), h.graphics->queue(), snapshot);
    EXPECT_EQ(upload_watch.count(), 0u);
    EXPECT_EQ(h.graphics->feature_streams()[0].filled_rows(), 2u);

    testing::AllocationWatch frame_watch;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(h.render().has_value());
    }
    EXPECT_EQ(frame_watch.count(), 0u);
}

}  // namespace
}  // namespace corvanite
