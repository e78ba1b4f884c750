/*
 * Keeps GPU rings of stereo spectrum rows in step with the CPU analysis histories.
 * create_feature_ring_buffers makes an AudioBuffer for each request that keeps GPU history of a
 * supported product. Each ring has a storage buffer of rows, a uniform block and a bind group.
 * upload copies every history entry newer than a ring's last epoch into the ring's next row, and
 * resets the ring when the stream went back or changed hop size or rate. bind_gpu_histories then
 * checks that each requested ring is filled enough and sits at the CPU's epoch before giving its
 * bind group to the scene.
 */
#include "graphics/feature_rings.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/contract.hpp"

namespace corvanite {

namespace {

// Only the three GPU-backed products have a ring; any other product stops with ContractStop.
const HistoryRing<HistoryEntry>& ring_of(const ProductHistories& h, AnalysisProduct product) {
    switch (product) {
        case AnalysisProduct::StftMagnitudeStereo: return h.ring<AnalysisProduct::StftMagnitudeStereo>();
        case AnalysisProduct::CqtMagnitudeStereo: return h.ring<AnalysisProduct::CqtMagnitudeStereo>();
        case AnalysisProduct::CqtOctaveFoldStereo: return h.ring<AnalysisProduct::CqtOctaveFoldStereo>();
        default: break;
    }
    throw ContractStop(fmt::format("unsupported GPU feature {}", product_name(product)));
}

// STFT rows follow the STFT epoch, and both CQT products share the CQT epoch.
std::uint64_t domain_epoch(const ProductHistories& h, AnalysisProduct product) {
    return product == AnalysisProduct::StftMagnitudeStereo ? h.stft_epoch : h.cqt_epoch;
}

// Copies as many bins as both sides hold and zeroes the rest, and a null source gives an all-zero
// channel. For example, 100 source floats into 144 bins fill 100 and zero 44.
void copy_channel(std::span<float> dst, const SharedF32& src) {
    const std::size_t n = src ? std::min(dst.size(), src->size()) : 0;
    if (n > 0) {
        std::memcpy(dst.data(), src->data(), n * sizeof(float));
    }
    std::fill(dst.begin() + std::ptrdiff_t(n), dst.end(), 0.0f);
}

std::string missing_stream(AnalysisProduct product) {
    return fmt::format("GPU feature {} was requested by the active scene but no renderer stream is registered",
                       product_name(product));
}

}  // namespace

// Sample rates are compared by bit pattern: 0.0 and -0.0 differ, and a NaN equals the same NaN.
bool same_epoch(const AnalysisEpoch& a, const AnalysisEpoch& b) {
    return a.sample_index == b.sample_index && a.hop_index == b.hop_index && a.hop_size == b.hop_size &&
           std::bit_cast<std::uint32_t>(a.sample_rate_hz) == std::bit_cast<std::uint32_t>(b.sample_rate_hz);
}

std::optional<FeatureRingKind> feature_ring_kind(AnalysisProduct product) {
    switch (product) {
        // Each row holds twice the bin count: the left channel's bins, then the right's.
        case AnalysisProduct::StftMagnitudeStereo: return FeatureRingKind{product, "fft feature ring buffer", 4096};
        case AnalysisProduct::CqtMagnitudeStereo: return FeatureRingKind{product, "cqt feature ring buffer", 1296};
        case AnalysisProduct::CqtOctaveFoldStereo:
            return FeatureRingKind{product, "cqt octave-fold feature ring buffer", 144};
        default: return std::nullopt;
    }
}

// Samples rounds up to whole 512-sample rows. For example, 1000 samples give 1 + 1 = 2 rows, and 0
// samples give 1. Hops keeps one row per hop, at least one.
std::uint64_t feature_ring_rows(Retention retention) {
    switch (retention.kind) {
        case RetentionKind::None: return 0;
        case RetentionKind::Latest: return 1;
        case RetentionKind::Samples: return std::max<std::uint64_t>(retention.count / 512 + (retention.count % 512 != 0), 1);
        case RetentionKind::Hops: return std::max<std::uint64_t>(retention.count, 1);
    }
    return 0;
}

AudioBuffer AudioBuffer::create(const gpu::Device& device, const gpu::BindGroupLayout& layout, FeatureRingKind kind,
                                std::uint64_t rows) {
    AudioBuffer ring;
    ring.kind_ = kind;
    ring.label_ = kind.label;
    // At least one row, so the modulo in upload_one never divides by zero.
    ring.rows_ = std::max<std::uint64_t>(rows, 1);
    const std::uint64_t row_floats = std::uint64_t(kind.freq_bins) * 2;
    // The size in bytes is rows × bins × 2 channels × 4. For example, 2 STFT rows take 2 × 8192 ×
    // 4 = 65536 bytes.
    ring.storage_ = device.create_buffer(
        {ring.label_, ring.rows_ * row_floats * 4, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    // The uniform starts as after a reset, so a shader never sees zero rows or bins.
    ring.uniform_values_ = {0, std::uint32_t(ring.rows_), kind.freq_bins, 2, 0.0f, 0, 0.0f, 0};
    ring.uniforms_ = device.create_buffer_init(
        {"audio uniforms buffer", sizeof(AudioUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst},
        std::as_bytes(std::span<const AudioUniforms, 1>(&ring.uniform_values_, 1)));
    // Binding 0 is the row storage and binding 1 the uniforms.
    ring.bind_group_ = device.create_bind_group(
        ring.label_, layout, {{0, gpu::BufferBinding{&ring.storage_}}, {1, gpu::BufferBinding{&ring.uniforms_}}});
    ring.staging_row_.assign(std::size_t(row_floats), 0.0f);
    return ring;
}

void AudioBuffer::write_uniform(const gpu::Queue& queue) { queue.write_value(uniforms_, 0, uniform_values_); }

// After a reset last_epoch_ is empty, so the next upload takes every entry the history holds.
void AudioBuffer::reset(const gpu::Queue& queue) {
    // Zero rows one staging row at a time: no allocation.
    std::fill(staging_row_.begin(), staging_row_.end(), 0.0f);
    const auto row = std::as_bytes(std::span<const float>(staging_row_));
    for (std::uint64_t r = 0; r < rows_; ++r) {
        // Row r starts r × row.size() bytes in.
        queue.write_buffer(storage_, r * row.size(), row);
    }
    uniform_values_ = {0, std::uint32_t(rows_), kind_.freq_bins, 2, 0.0f, 0, 0.0f, 0};
    write_uniform(queue);
    write_row_ = 0;
    filled_rows_ = 0;
    last_epoch_.reset();
}

void AudioBuffer::upload_one(const gpu::Queue& queue, const ProductHistories& snapshot) {
    const auto& ring = ring_of(snapshot, kind_.product);
    // A reset happens when the domain epoch fell below the last uploaded sample index, or when the
    // hop size or the sample rate (compared by bits) changed.
    if (last_epoch_ &&
        (domain_epoch(snapshot, kind_.product) < last_epoch_->sample_index || snapshot.hop_size != last_epoch_->hop_size ||
         std::bit_cast<std::uint32_t>(snapshot.sample_rate_hz) !=
             std::bit_cast<std::uint32_t>(last_epoch_->sample_rate_hz))) {
        reset(queue);
    }
    const std::size_t bins = kind_.freq_bins;
    const std::span<float> left(staging_row_.data(), bins);
    const std::span<float> right(staging_row_.data() + bins, bins);
    const auto row_bytes = std::as_bytes(std::span<const float>(staging_row_));
    for (const HistoryEntry& item : ring) {
        // Entries at or before the last uploaded sample index are already on the GPU and are
        // skipped.
        if (last_epoch_ && item.sample_index <= last_epoch_->sample_index) {
            continue;
        }
        copy_channel(left, item.left);
        copy_channel(right, item.right);
        queue.write_buffer(storage_, write_row_ * row_bytes.size(), row_bytes);
        // frame_index names the row just written. The uniform is queued once per entry, and the
        // last entry's values stay.
        uniform_values_.frame_index = std::uint32_t(write_row_);
        uniform_values_.history_frames = std::uint32_t(rows_);
        uniform_values_.freq_bins = kind_.freq_bins;
        uniform_values_.channels = 2;
        uniform_values_.sample_rate = item.sample_rate_hz;
        uniform_values_.hop_size = std::uint32_t(item.hop_size);
        // Seconds per hop: hop 512 at 48000 Hz gives about 0.0107 s. A rate below 1 is divided as
        // 1.
        uniform_values_.frame_period_seconds = float(item.hop_size) / std::max(item.sample_rate_hz, 1.0f);
        uniform_values_.padding = 0;
        write_uniform(queue);
        // With 3 rows, writing row 2 moves the cursor back to 0. filled_rows_ stops growing at
        // rows_.
        write_row_ = (write_row_ + 1) % rows_;
        last_epoch_ = AnalysisEpoch::at(item.sample_index, item.sample_rate_hz, item.hop_size);
        filled_rows_ = std::min(rows_, filled_rows_ + 1);
    }
}

void AudioBuffer::upload(std::span<AudioBuffer> rings, const gpu::Queue& queue, const ProductHistories& snapshot) {
    for (AudioBuffer& ring : rings) {
        ring.upload_one(queue, snapshot);
    }
}

std::vector<AudioBuffer> create_feature_ring_buffers(std::span<const AnalysisRequest> requests,
                                                     const gpu::Device& device, const gpu::BindGroupLayout& layout) {
    std::vector<AudioBuffer> rings;
    for (const AnalysisRequest& request : requests) {
        // Requests without GPU retention, or for products with no ring kind, get no ring; two
        // requests for one product give two rings.
        if (request.gpu_retention.is_none()) {
            continue;
        }
        auto kind = feature_ring_kind(request.product);
        if (!kind) {
            continue;
        }
        rings.push_back(AudioBuffer::create(device, layout, *kind, feature_ring_rows(request.gpu_retention)));
    }
    return rings;
}

// There are three outcomes. A missing or out-of-step ring gives a failure. A ring not yet filled
// enough gives an empty optional, so the scene waits. Otherwise the bound resources come back.
Result<std::optional<SceneGpuResources>> bind_gpu_histories(const AnalysisEpoch& views_epoch,
                                                            const SceneRequirements& requirements,
                                                            const FeatureRingRows& required_rows,
                                                            const gpu::BindGroup& globals_bind_group,
                                                            std::span<const AudioBuffer> rings) {
    SceneGpuResources resources;
    resources.epoch = views_epoch;
    bool globals_wanted = requirements.needs_globals;
    std::size_t next_slot = 0;
    for (const AnalysisRequest& request : requirements.requests) {
        if (request.gpu_retention.is_none()) {
            continue;
        }
        // The first ring of the product is used.
        const auto ring = std::find_if(rings.begin(), rings.end(),
                                       [&](const AudioBuffer& r) { return r.product() == request.product; });
        if (ring == rings.end()) {
            return fail(missing_stream(request.product));
        }
        std::uint64_t required = 0;
        switch (request.product) {
            case AnalysisProduct::StftMagnitudeStereo: required = required_rows.stft_magnitude; break;
            case AnalysisProduct::CqtMagnitudeStereo: required = required_rows.cqt_magnitude; break;
            case AnalysisProduct::CqtOctaveFoldStereo: required = required_rows.octave_fold; break;
            default: break;
        }
        // A product with no row requirement still needs one filled row.
        required = std::max<std::uint64_t>(required, 1);
        if (!ring->last_epoch() || ring->filled_rows() < required) {
            return std::optional<SceneGpuResources>{};
        }
        if (!same_epoch(*ring->last_epoch(), views_epoch)) {
            return fail(fmt::format("CPU and GPU feature epochs diverged for {} (cpu={}, gpu={})",
                                    product_name(request.product), debug_string(views_epoch),
                                    debug_string(*ring->last_epoch())));
        }
        contract(next_slot < resources.slots.size(),
                 "active scene requested more GPU histories than the renderer supports");
        resources.slots[next_slot++] = {request.product, &ring->bind_group(), *ring->last_epoch()};
        // Any bound history turns the globals bind group on, even when the scene did not ask for
        // globals.
        globals_wanted = true;
    }
    resources.globals_bind_group = globals_wanted ? &globals_bind_group : nullptr;
    return std::optional<SceneGpuResources>(resources);
}

}  // namespace corvanite
