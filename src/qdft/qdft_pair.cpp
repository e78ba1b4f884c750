/*
 * Queues stereo samples and feeds them to the two transforms as blocks. `push` fills both queues
 * at one shared index and flushes when they are full, and `read_outputs` flushes whatever remains
 * before reading, so a readout reflects every sample pushed so far. `build_qdft_pair` sizes each
 * output to its transform's bin count and each queue to kQdftBlockSamples, with nothing queued.
 */
#include "qdft/qdft_pair.hpp"

#include <algorithm>
#include <span>

namespace corvanite {

namespace {

Qdft engine_qdft(float sample_rate_hz, QdftCpuFeatures features) {
    return Qdft(sample_rate_hz, kQdftFminHz, kQdftFmaxHz, kQdftBinsPerOctave, kQdftQuality, kQdftLatency,
                kQdftWindow, features);
}

}  // namespace

void QdftPair::push(float left_sample, float right_sample) {
    // A pair put together without queue storage pushes straight through.
    const std::size_t capacity = std::min(queued_left.size(), queued_right.size());
    // The capacity is the shorter of the two queues, so the shared index never passes the end of
    // either one.
    if (capacity == 0) {
        left.push(left_sample);
        right.push(right_sample);
        return;
    }
    queued_left[queued] = left_sample;
    queued_right[queued] = right_sample;
    // For example, with 512-sample queues the 512th push brings `queued` to 512 and flushes, which
    // sets it back to 0, so the index above always stays below capacity.
    if (++queued == capacity) {
        flush();
    }
}

void QdftPair::flush() {
    // `first(queued)` passes only the filled part of each queue; values left past it by earlier
    // blocks are ignored. With nothing queued, both spans are empty.
    left.push_block(std::span<const float>(queued_left).first(queued));
    right.push_block(std::span<const float>(queued_right).first(queued));
    queued = 0;
}

void QdftPair::read_outputs() {
    flush();
    left.read(left_output);
    right.read(right_output);
}

void QdftPair::reset() {
    queued = 0;
    left.reset();
    right.reset();
    std::fill(left_output.begin(), left_output.end(), std::complex<float>{});
    std::fill(right_output.begin(), right_output.end(), std::complex<float>{});
}

std::uint64_t QdftPair::latency_samples() const { return std::max(left.first_period(), right.first_period()); }

QdftPair build_qdft_pair(float sample_rate_hz) { return build_qdft_pair(sample_rate_hz, QdftCpuFeatures::detect()); }

QdftPair build_qdft_pair(float sample_rate_hz, QdftCpuFeatures features) {
    Qdft left = engine_qdft(sample_rate_hz, features);
    Qdft right = engine_qdft(sample_rate_hz, features);
    std::vector<std::complex<float>> left_output(left.bin_count());
    std::vector<std::complex<float>> right_output(right.bin_count());
    return QdftPair{std::move(left),
                    std::move(right),
                    std::move(left_output),
                    std::move(right_output),
                    std::vector<float>(kQdftBlockSamples, 0.0f),
                    std::vector<float>(kQdftBlockSamples, 0.0f),
                    0};
}

}  // namespace corvanite
