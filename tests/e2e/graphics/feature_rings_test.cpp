// GPU feature rings on a real device: layout from requests, row-by-row uploads with their
// uniform, resets, and binding under the epoch check.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/feature_rings.hpp"
#include "support/gpu_harness.hpp"

namespace corvanite {
namespace {

using testing::GpuHarness;
using P = AnalysisProduct;

// Sample rate given to every item and snapshot in this file, so the expected frame period is 512 /
// 48000 seconds.
constexpr float kRate = 48000.0f;

// The brace order is CPU retention, GPU retention, product; the request keeps no CPU history and
// only the given GPU retention.
AnalysisRequest gpu_request(P product, Retention gpu) { return {Retention::None, gpu, product}; }

gpu::BindGroupLayout history_layout(const gpu::Device& device) {
    // Binding 0 is the read-only storage buffer that holds the ring's values and binding 1 is its
    // AudioUniforms block, the same pair the ring reader shader declares in
    // graphics_state_test.cpp.
    return device.create_bind_group_layout("feature history bind group layout",
                                           {{0, gpu::ShaderStage::All, gpu::BindingType::ReadOnlyStorageBuffer},
                                            {1, gpu::ShaderStage::All, gpu::BindingType::UniformBuffer}});
}

HistoryEntry item(std::uint64_t sample_index, std::vector<float> left, std::vector<float> right,
                  std::uint64_t hop = 512) {
    // Left and right arrays are handed over as shared const vectors; the hop defaults to 512 so
    // the items line up with the snapshots' hop_size.
    return {std::make_shared<const std::vector<float>>(std::move(left)),
            std::make_shared<const std::vector<float>>(std::move(right)), sample_index, hop, kRate};
}

// A snapshot whose CQT ring holds items at 512, 1024, ... (count of them).
ProductHistories cqt_snapshot(std::uint64_t first, std::uint64_t count, std::uint64_t ring_len = 16) {
    // Item i sits at sample (first + i) * 512 and carries the single value first + i on the left
    // and its negation on the right, so each row can be recognised by its first bin.
    ProductHistories h;
    h.ring<P::CqtMagnitudeStereo>() = HistoryRing<HistoryEntry>(ring_len);
    for (std::uint64_t i = 0; i < count; ++i) {
        // For example, first = 1 and count = 5 give items at 512, 1024, 1536, 2048 and 2560.
        const std::uint64_t s = (first + i) * 512;
        h.ring<P::CqtMagnitudeStereo>().push_bounded(item(s, {float(first + i)}, {-float(first + i)}));
        // The CQT epoch ends at the newest item's sample index: 5 * 512 = 2560 in the example
        // above.
        h.cqt_epoch = s;
    }
    h.hop_size = 512;
    h.sample_rate_hz = kRate;
    return h;
}

std::vector<float> read_buffer(const gpu::Buffer& buffer) {
    // The whole buffer is read back as floats, four bytes each.
    std::vector<float> values(buffer.size() / 4);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.gl_name());
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(buffer.size()), values.data());
    // The copy-read target is unbound afterwards so no other GL call finds this buffer bound.
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return values;
}

AudioUniforms read_uniform(const gpu::Buffer& buffer) {
    AudioUniforms u{};
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.gl_name());
    // Only the first sizeof(AudioUniforms) bytes are read, so a larger buffer would still fill
    // just this record.
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, sizeof u, &u);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return u;
}

TEST(FeatureRings, RowsFollowTheGpuRetention) {
    struct Case {
        Retention retention;
        std::uint64_t rows;
    };
    // Samples(1024) gives 2 rows and Samples(1025) gives 3, so a partial hop takes a whole row;
    // zero counts still give one row, Latest gives one and None gives none.
    const Case cases[] = {{Retention::Samples(1024), 2}, {Retention::Samples(1025), 3}, {Retention::Samples(0), 1},
                          {Retention::Hops(0), 1},       {Retention::Hops(7), 7},       {Retention::Latest, 1},
                          {Retention::None, 0}};
    for (const Case& c : cases) {
        // The failure message prints the retention's kind and count, so a failing case can be told
        // apart.
        EXPECT_EQ(feature_ring_rows(c.retention), c.rows) << int(c.retention.kind) << " " << c.retention.count;
    }
}

TEST(FeatureRings, OneRingPerRequestedKindInRequestOrder) {
    GpuHarness h(16, 16);
    auto layout = history_layout(h.device);
    // Four requests but only two can get rings: mel bands have no ring kind and the third request
    // has no GPU retention.
    const std::vector<AnalysisRequest> requests = {
        gpu_request(P::CqtOctaveFoldStereo, Retention::Hops(4)),
        gpu_request(P::MelBandsStereo, Retention::Hops(4)),  // no ring kind
        {Retention::Latest, Retention::None, P::CqtMagnitudeStereo},  // no GPU retention
        gpu_request(P::StftMagnitudeStereo, Retention::Samples(1025)),
    };
    // Rings are created in the order of the surviving requests, so the octave fold comes first and
    // the STFT second.
    auto rings = create_feature_ring_buffers(requests, h.device, layout);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].product(), P::CqtOctaveFoldStereo);
    EXPECT_EQ(rings[0].label(), "cqt octave-fold feature ring buffer");
    EXPECT_EQ(rings[0].rows(), 4u);
    // Bytes = rows * channels * bins * 4: 4 * 2 * 144 * 4 = 4608, with 144 bins per channel for
    // the octave fold.
    EXPECT_EQ(rings[0].storage().size(), 4u * 2 * 144 * 4);
    EXPECT_EQ(rings[1].product(), P::StftMagnitudeStereo);
    EXPECT_EQ(rings[1].label(), "fft feature ring buffer");
    EXPECT_EQ(rings[1].rows(), 3u);
    // Samples(1025) gives 3 rows, and each row holds 4096 bins per channel: 3 * 2 * 4096 * 4
    // bytes.
    EXPECT_EQ(rings[1].storage().size(), 3u * 2 * 4096 * 4);
    // A fresh ring's uniform already states its shape; frame_index stays 0 until something is
    // uploaded.
    const AudioUniforms u = read_uniform(rings[1].uniforms());
    EXPECT_EQ(u.history_frames, 3u);
    EXPECT_EQ(u.freq_bins, 4096u);
    EXPECT_EQ(u.channels, 2u);
    EXPECT_EQ(u.frame_index, 0u);
}

TEST(FeatureRings, UploadWritesEachNewItemToItsRowAndTheUniformEndsAtTheNewest) {
    GpuHarness h(16, 16);
    auto layout = history_layout(h.device);
    const std::vector<AnalysisRequest> requests = {gpu_request(P::CqtMagnitudeStereo, Retention::Hops(3))};
    auto rings = create_feature_ring_buffers(requests, h.device, layout);
    ASSERT_EQ(rings.size(), 1u);
    AudioBuffer& ring = rings[0];
    // Five CQT items go into a ring of three rows, so the oldest two are overwritten.
    AudioBuffer::upload(rings, h.queue, cqt_snapshot(1, 5));
    EXPECT_EQ(ring.filled_rows(), 3u);
    // Items 1..5 land in rows 0, 1, 2, 0, 1, so the next write goes to row 2.
    EXPECT_EQ(ring.write_row(), 2u);
    const AudioUniforms u = read_uniform(ring.uniforms());
    // frame_index names the row of the newest item, which is row 1 here.
    EXPECT_EQ(u.frame_index, 1u);
    EXPECT_EQ(u.hop_size, 512u);
    EXPECT_FLOAT_EQ(u.sample_rate, kRate);
    EXPECT_FLOAT_EQ(u.frame_period_seconds, 512.0f / kRate);
    ASSERT_TRUE(ring.last_epoch().has_value());
    // The ring's epoch is the newest item's: sample 5 * 512 = 2560 at hop 512.
    EXPECT_TRUE(same_epoch(*ring.last_epoch(), AnalysisEpoch::at(5 * 512, kRate, 512)));
    // Items 1..5 went to rows 0, 1, 2, 0, 1: rows hold 4, 5, 3; short arrays padded with zeros.
    const auto values = read_buffer(ring.storage());
    // One row is both channels of 1296 CQT bins each, left before right.
    const std::size_t row = 2 * 1296;
    const float expected_first[] = {4.0f, 5.0f, 3.0f};
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(values[r * row], expected_first[r]) << "row " << r;
        EXPECT_EQ(values[r * row + 1], 0.0f);
        // The right channel of row r begins 1296 floats into the row.
        EXPECT_EQ(values[r * row + 1296], -expected_first[r]);
        EXPECT_EQ(values[r * row + 1297], 0.0f);
    }
    // The same snapshot again adds nothing; a newer one adds only its new items.
    AudioBuffer::upload(rings, h.queue, cqt_snapshot(1, 5));
    // The snapshot's epoch is no newer than the ring's, so no row is written and write_row stays
    // at 2.
    EXPECT_EQ(ring.write_row(), 2u);
    AudioBuffer::upload(rings, h.queue, cqt_snapshot(1, 6));
    // Only item 6 is new: it fills row 2 and the write position wraps back to 0.
    EXPECT_EQ(ring.write_row(), 0u);
    EXPECT_EQ(read_buffer(ring.storage())[2 * row], 6.0f);
}

TEST(FeatureRings, LongArraysAreCutAndHopZeroGivesZeroPeriod) {
    GpuHarness h(16, 16);
    auto layout = history_layout(h.device);
    // Latest gives a single row of 2 * 144 = 288 floats.
    auto rings = create_feature_ring_buffers(std::vector{gpu_request(P::CqtOctaveFoldStereo, Retention::Latest)},
                                             h.device, layout);
    ProductHistories snapshot;
    snapshot.ring<P::CqtOctaveFoldStereo>() = HistoryRing<HistoryEntry>(1);
    snapshot.ring<P::CqtOctaveFoldStereo>().push_bounded(
        item(512, std::vector<float>(200, 1.0f), std::vector<float>(200, 2.0f), 0));
    snapshot.cqt_epoch = 512;
    snapshot.hop_size = 0;
    snapshot.sample_rate_hz = kRate;
    AudioBuffer::upload(rings, h.queue, snapshot);
    const auto values = read_buffer(rings[0].storage());
    ASSERT_EQ(values.size(), 288u);
    EXPECT_EQ(values[143], 1.0f);
    // Bins 144..199 of the left array are dropped rather than spilling into the right channel.
    EXPECT_EQ(values[144], 2.0f);  // the right channel starts at bin 144
    EXPECT_EQ(values[287], 2.0f);
    ASSERT_TRUE(rings[0].last_epoch().has_value());
    // With hop size 0 the epoch's hop index is 0 and the frame period below is 0, with no division
    // by the hop.
    EXPECT_EQ(rings[0].last_epoch()->hop_index, 0u);
    EXPECT_EQ(read_uniform(rings[0].uniforms()).frame_period_seconds, 0.0f);
}

TEST(FeatureRings, AnEpochThatMovesBackResetsTheRing) {
    GpuHarness h(16, 16);
    auto layout = history_layout(h.device);
    auto rings = create_feature_ring_buffers(std::vector{gpu_request(P::CqtMagnitudeStereo, Retention::Hops(4))},
                                             h.device, layout);
    // Items 10, 11 and 12 at samples 5120, 5632 and 6144 fill rows 0, 1 and 2.
    AudioBuffer::upload(rings, h.queue, cqt_snapshot(10, 3));
    EXPECT_EQ(rings[0].filled_rows(), 3u);
    // A restarted analysis: its newest CQT item lies before the ring's last one.
    AudioBuffer::upload(rings, h.queue, cqt_snapshot(1, 2));
    EXPECT_EQ(rings[0].filled_rows(), 2u);
    EXPECT_EQ(rings[0].write_row(), 2u);
    const auto values = read_buffer(rings[0].storage());
    EXPECT_EQ(values[0], 1.0f);
    // Row 2 held item 12 before the reset; it starts at float 2 * 1296 * 2.
    EXPECT_EQ(values[2 * 1296 * 2], 0.0f);  // row 2 zeroed by the reset
    // An explicit reset clears the row count and the epoch and zeroes the storage.
    rings[0].reset(h.queue);
    EXPECT_EQ(rings[0].filled_rows(), 0u);
    EXPECT_FALSE(rings[0].last_epoch().has_value());
    EXPECT_EQ(read_buffer(rings[0].storage())[0], 0.0f);
}

TEST(FeatureRings, BindingWaitsForRowsAndChecksTheEpoch) {
    GpuHarness h(16, 16);
    auto layout = history_layout(h.device);
    auto globals_layout = h.device.create_bind_group_layout("globals", {{0, gpu::ShaderStage::All,
                                                                         gpu::BindingType::UniformBuffer}});
    auto globals_buffer = h.device.create_buffer({"globals", 16, gpu::BufferUsage::Uniform});
    auto globals = h.device.create_bind_group("globals", globals_layout, {{0, gpu::BufferBinding{&globals_buffer}}});
    // The third field is left false, so no globals bind group is asked for on its own.
    SceneRequirements scene{{gpu_request(P::CqtMagnitudeStereo, Retention::Hops(16))}, false, false};
    auto rings = create_feature_ring_buffers(scene.requests, h.device, layout);
    // The ring has 16 rows but only eight are demanded here, so binding becomes ready long before
    // the ring is full.
    const FeatureRingRows eight{0, 8, 0};

    // Not ready before anything arrived, and until the eighth row.
    auto bound = bind_gpu_histories(AnalysisEpoch::at(0, kRate, 512), scene, eight, globals, rings);
    ASSERT_TRUE(bound.has_value());
    // The outer result holds a value, so there is no error; the inner one is empty, meaning not
    // ready yet, which is kept apart from a failure.
    EXPECT_FALSE(bound->has_value());
    AudioBuffer::upload(rings, h.queue, cqt_snapshot(1, 7));
    // Seven rows with a matching epoch at 7 * 512 are still one short.
    bound = bind_gpu_histories(AnalysisEpoch::at(7 * 512, kRate, 512), scene, eight, globals, rings);
    ASSERT_TRUE(bound.has_value());
    EXPECT_FALSE(bound->has_value());
    AudioBuffer::upload(rings, h.queue, cqt_snapshot(1, 8));
    bound = bind_gpu_histories(AnalysisEpoch::at(8 * 512, kRate, 512), scene, eight, globals, rings);
    ASSERT_TRUE(bound.has_value());
    ASSERT_TRUE(bound->has_value());
    const SceneGpuResources& r = **bound;
    EXPECT_EQ(r.slots[0].product, P::CqtMagnitudeStereo);
    // The slot points at the ring's own bind group, so the rings must outlive the returned
    // resources.
    EXPECT_EQ(r.slots[0].bind_group, &rings[0].bind_group());
    // Slots that no request fills have no product.
    EXPECT_FALSE(r.slots[1].product.has_value());
    EXPECT_EQ(r.find(P::CqtMagnitudeStereo), &r.slots[0]);
    EXPECT_EQ(r.globals_bind_group, &globals);  // wanted once a history is bound

    // Views that lag the newest upload.
    auto diverged = bind_gpu_histories(AnalysisEpoch::at(7 * 512, kRate, 512), scene, eight, globals, rings);
    ASSERT_FALSE(diverged.has_value());
    EXPECT_EQ(diverged.error().message(),
              "CPU and GPU feature epochs diverged for CqtMagnitudeStereo (cpu=AnalysisEpoch { sample_index: 3584, "
              "hop_index: 7, sample_rate_hz: 48000.0, hop_size: 512 }, gpu=AnalysisEpoch { sample_index: 4096, "
              "hop_index: 8, sample_rate_hz: 48000.0, hop_size: 512 })");

    // A request without a ring.
    SceneRequirements mel{{gpu_request(P::MelBandsStereo, Retention::Hops(2))}, false, false};
    // Mel bands never get a ring, so the request fails no matter what the epoch or the row demands
    // are.
    auto missing = bind_gpu_histories(AnalysisEpoch{}, mel, {}, globals, rings);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "GPU feature MelBandsStereo was requested by the active scene but no renderer stream is registered");
    // With no rings at all the same message is given.
    auto none = bind_gpu_histories(AnalysisEpoch{}, mel, {}, globals, {});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), missing.error().message());

    // Globals only on request when nothing is bound.
    for (bool needs : {true, false}) {
        // No requests: only the third field decides whether the globals bind group is returned.
        SceneRequirements empty{{}, false, needs};
        auto only = bind_gpu_histories(AnalysisEpoch{}, empty, {}, globals, rings);
        // An empty scene is always bound and always ready.
        ASSERT_TRUE(only.has_value() && only->has_value());
        EXPECT_EQ((*only)->globals_bind_group != nullptr, needs);
        for (const auto& slot : (*only)->slots) {
            EXPECT_FALSE(slot.product.has_value());
        }
    }
}

}  // namespace
}  // namespace corvanite
