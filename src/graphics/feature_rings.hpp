#pragma once
// Feature rings: recent per-hop rows of the STFT magnitude, the constant-Q magnitude
// and the octave fold, both ears, in storage buffers that scene shaders read directly.
//
// Laid out once from the merged requests of every scene (one ring per product with a GPU
// retention), filled every redraw with the items that arrived since the previous one (row
// by row, each row one queue write plus the ring's 32-byte uniform), and bound for the
// active scene once a ring holds the rows the scene asks for and agrees with the epoch of
// the scene's views. Main thread only; the upload never allocates.
//
// Storage layout: f32 [row][channel][bin]; rows fill circularly, the uniform's
// `frame_index` is the newest row.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/engine/analysis_epoch.hpp"
#include "analysis/engine/analysis_product.hpp"
#include "analysis/engine/analysis_request.hpp"
#include "analysis/history/product_histories.hpp"
#include "core/error.hpp"
#include "gpu/device.hpp"
#include "scene/scene.hpp"
#include "scene/scene_gpu.hpp"

namespace corvanite {

// The ring's uniform block (std140, 32 bytes), at binding 1 of the ring's bind group.
struct AudioUniforms {
    std::uint32_t frame_index = 0;     // row written last (0 after a reset)
    std::uint32_t history_frames = 0;  // rows
    std::uint32_t freq_bins = 0;       // bins per channel
    std::uint32_t channels = 2;
    float sample_rate = 0.0f;          // Hz of the newest item
    std::uint32_t hop_size = 0;        // samples of the newest item
    float frame_period_seconds = 0.0f; // hop_size / max(sample_rate, 1)
    std::uint32_t padding = 0;
};
static_assert(sizeof(AudioUniforms) == 32);

// The three products that can have a ring, with their labels and bins per channel.
struct FeatureRingKind {
    AnalysisProduct product;
    const char* label;
    std::uint32_t freq_bins;
};
// None for any other product.
std::optional<FeatureRingKind> feature_ring_kind(AnalysisProduct product);

// Rows for a GPU retention: Latest 1, Samples ceil(n / 512) (at least 1), Hops n (at least 1),
// None 0.
std::uint64_t feature_ring_rows(Retention retention);

// One feature ring.
class AudioBuffer {
public:
    static AudioBuffer create(const gpu::Device& device, const gpu::BindGroupLayout& layout, FeatureRingKind kind,
                              std::uint64_t rows);

    // Zeroes the storage and the uniform; forgets the rows and the epoch.
    void reset(const gpu::Queue& queue);

    // Copies the snapshot's new items into every ring (see the header comment).
    static void upload(std::span<AudioBuffer> rings, const gpu::Queue& queue, const ProductHistories& snapshot);

    AnalysisProduct product() const { return kind_.product; }
    const std::string& label() const { return label_; }
    std::uint32_t freq_bins() const { return kind_.freq_bins; }
    std::uint32_t channels() const { return 2; }
    std::uint64_t rows() const { return rows_; }
    std::uint64_t write_row() const { return write_row_; }
    std::uint64_t filled_rows() const { return filled_rows_; }
    const std::optional<AnalysisEpoch>& last_epoch() const { return last_epoch_; }
    const gpu::Buffer& storage() const { return storage_; }
    const gpu::Buffer& uniforms() const { return uniforms_; }
    const gpu::BindGroup& bind_group() const { return bind_group_; }
    // The uniform as last written.
    const AudioUniforms& uniform_values() const { return uniform_values_; }

private:
    void upload_one(const gpu::Queue& queue, const ProductHistories& snapshot);
    void write_uniform(const gpu::Queue& queue);

    FeatureRingKind kind_{};
    std::string label_;
    std::uint64_t rows_ = 1;
    gpu::Buffer storage_;
    gpu::Buffer uniforms_;
    gpu::BindGroup bind_group_;
    std::vector<float> staging_row_;
    std::uint64_t write_row_ = 0;
    std::uint64_t filled_rows_ = 0;
    std::optional<AnalysisEpoch> last_epoch_;
    AudioUniforms uniform_values_{};
};

// One ring per product with a GPU retention among the three kinds, in request order.
std::vector<AudioBuffer> create_feature_ring_buffers(std::span<const AnalysisRequest> requests,
                                                     const gpu::Device& device, const gpu::BindGroupLayout& layout);

// Bound resources, or none when a ring has not yet caught up (not an error). Errors: a
// requested ring that does not exist, or a ring whose epoch differs from the views'.
Result<std::optional<SceneGpuResources>> bind_gpu_histories(const AnalysisEpoch& views_epoch,
                                                            const SceneRequirements& requirements,
                                                            const FeatureRingRows& required_rows,
                                                            const gpu::BindGroup& globals_bind_group,
                                                            std::span<const AudioBuffer> rings);

// Equal in every field, the sample rate compared by its bits.
bool same_epoch(const AnalysisEpoch& a, const AnalysisEpoch& b);

}  // namespace corvanite
