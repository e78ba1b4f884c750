#pragma once
// The per-bin loops of the STFT stages, in a scalar form and an AVX2 form that give the
// same bits (and an AVX-512 form likewise). One set is chosen once per process from the processor's features.

#include <complex>
#include <algorithm>
#include <cstddef>

#include "analysis/engine/stages/spectrum_math.hpp"

namespace corvanite {

struct PhaseAdvanceInput {
    const std::complex<float>* bins = nullptr;
    const std::complex<float>* previous_bins = nullptr;
    const float* phases = nullptr;
    const float* previous_phases = nullptr;
    std::size_t count = 0;       // bins to fill
    std::size_t comparable = 0;  // bins below this have a previous bin and phase
    float size = 0.0f;           // N
    float expected_step = 0.0f;  // hop * 2 pi / N
    float hz_per_radian = 0.0f;  // rate / (max(hop, 1) * 2 pi)
    float sample_rate_hz = 0.0f;
    float nyquist_hz = 0.0f;
};

struct SpectrumKernels {
    // atan2(im, re) of each bin.
    void (*phases)(const std::complex<float>* bins, std::size_t count, float* out);
    // 20 log10(max(|bin|, 1e-12)) of each bin, dB.
    void (*levels_db)(const std::complex<float>* bins, std::size_t count, float* out);
    // |bin| / scale of each bin.
    void (*magnitudes)(const std::complex<float>* bins, std::size_t count, float scale, float* out);
    // Phase delta and instantaneous frequency of each bin.
    void (*phase_advance)(const PhaseAdvanceInput& in, float* phase_delta, float* instantaneous_frequency);
    // wrap(left phase - right phase) where both bins are usable, else 0.
    void (*stereo_phase_difference)(const std::complex<float>* left, const std::complex<float>* right,
                                    const float* left_phases, const float* right_phases, std::size_t count,
                                    float* out);
};

// Internal linkage, as in spectrum_math.hpp.
namespace {

// One bin of the phase advance, the form both kernels use outside their vector lanes.
inline void phase_advance_bin(const PhaseAdvanceInput& in, std::size_t k, float* phase_delta,
                              float* instantaneous_frequency) {
    using namespace spectrum_math;
    const float kf = static_cast<float>(k);
    const float centre_hz = in.sample_rate_hz * kf / in.size;
    if (k < in.comparable && bin_usable(in.bins[k]) && bin_usable(in.previous_bins[k])) {
        const float delta =
            exact_wrap_phase(exact_wrap_phase(in.phases[k] - in.previous_phases[k]) - kf * in.expected_step);
        phase_delta[k] = delta;
        instantaneous_frequency[k] = std::clamp(centre_hz + delta * in.hz_per_radian, 0.0f, in.nyquist_hz);
    } else {
        phase_delta[k] = 0.0f;
        instantaneous_frequency[k] = std::min(centre_hz, in.nyquist_hz);
    }
}

// One bin of the stereo phase difference.
inline float stereo_phase_difference_bin(std::complex<float> left, std::complex<float> right, float left_phase,
                                         float right_phase) {
    using namespace spectrum_math;
    return bin_usable(left) && bin_usable(right) ? exact_wrap_phase(left_phase - right_phase) : 0.0f;
}

}  // namespace

const SpectrumKernels& scalar_spectrum_kernels();
// Null when the processor lacks AVX2.
const SpectrumKernels* avx2_spectrum_kernels();
// Null when the processor lacks AVX-512F (or AVX2).
const SpectrumKernels* avx512_spectrum_kernels();
// The widest set the processor runs (AVX-512, AVX2, scalar); decided once.
const SpectrumKernels& active_spectrum_kernels();

}  // namespace corvanite
