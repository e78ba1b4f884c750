#include "qdft/qdft_pair.hpp"

#include <algorithm>

namespace corvanite {

namespace {

Qdft engine_qdft(float sample_rate_hz, QdftCpuFeatures features) {
    return Qdft(sample_rate_hz, kQdftFminHz, kQdftFmaxHz, kQdftBinsPerOctave, kQdftQuality, kQdftLatency,
                kQdftWindow, features);
}

}  // namespace

void QdftPair::reset() {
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
    return QdftPair{std::move(left), std::move(right), std::move(left_output), std::move(right_output)};
}

}  // namespace corvanite
