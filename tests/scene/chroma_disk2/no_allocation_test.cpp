// The Chroma 2 frame update allocates nothing per frame once its tables are built: a new
// constant-Q item with excitation and tonality, the heard helix, packing and diagnostics.

#include "support/counting_new.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scene/chroma_disk2/frame_update.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

// Builds a store with one item in each of the CQT, excitation and tonality rings, with flat values
// and fill ratio 1. The sample index differs per call, so each store reads as a new item.
std::shared_ptr<const ProductHistories> full_store(std::uint64_t sample_index, const SharedF32& bands) {
    ProductHistories store;
    store.analysis_generation = 1;
    store.sample_rate_hz = 48000.0f;
    store.presentation = 1;
    auto bins = std::make_shared<const std::vector<float>>(kHelixBins, 0.01f);
    store.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(1);
    store.ring<P::CqtMagnitudeStereo>().push_bounded(HistoryEntry{bins, bins, sample_index, 512, 48000.0f});
    ExcitationRecord e;
    e.audibility_left = std::make_shared<const std::vector<float>>(1024, 0.7f);
    e.audibility_right = e.audibility_left;
    e.stamp.fill_ratio = 1.0f;
    store.ring<P::ExcitationStereo>() = HistoryRing<ExcitationRecord>(1);
    store.ring<P::ExcitationStereo>().push_bounded(e);
    TonalityHmsRecord t;
    t.left.specific_tonality = std::make_shared<const std::vector<float>>(53, 0.1f);
    t.right.specific_tonality = t.left.specific_tonality;
    t.band_centres_hz = bands;
    t.stamp.fill_ratio = 1.0f;
    store.ring<P::TonalityHmsStereo>() = HistoryRing<TonalityHmsRecord>(1);
    store.ring<P::TonalityHmsStereo>().push_bounded(t);
    return std::make_shared<const ProductHistories>(std::move(store));
}

TEST(Chroma2FrameUpdateAllocation, AFrameWithANewItemAllocatesNothing) {
    // 53 band centres, 300 Hz apart from 40 Hz, one per tonality value in the store.
    std::vector<float> centres(53);
    for (std::size_t i = 0; i < centres.size(); ++i) {
        centres[i] = 40.0f + 300.0f * float(i);
    }
    const SharedF32 bands = std::make_shared<const std::vector<float>>(centres);
    // All three stores are built before the watch starts, so their own allocations are not
    // counted.
    const std::shared_ptr<const ProductHistories> stores[] = {full_store(512, bands), full_store(1024, bands),
                                                              full_store(1536, bands)};
    Chroma2Scene scene;
    SceneFrame frame;
    frame.delta_time = 1.0f / 60.0f;
    frame.smoothed_fps = 60.0f;
    SceneUniforms staging;
    // Returns whether compute_frame saw a new CQT item; the scene, frame and staging are reused
    // across calls.
    auto run = [&](const std::shared_ptr<const ProductHistories>& store) {
        return compute_frame(scene, frame, store, staging).new_cqt_frame;
    };
    run(stores[0]);  // builds the per-bin and band tables
    testing::AllocationWatch watch;
    EXPECT_TRUE(run(stores[1]));
    EXPECT_TRUE(run(stores[2]));
    // The same store again holds no new item, and this frame must also allocate nothing.
    EXPECT_FALSE(run(stores[2]));
    // Every allocation after the watch starts counts, from the two new items and the repeat alike.
    EXPECT_EQ(watch.count(), 0u);
}

}  // namespace
}  // namespace corvanite
