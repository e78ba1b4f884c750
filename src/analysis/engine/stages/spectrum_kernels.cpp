/*
 * Defines the scalar per-bin spectrum kernels, each a loop over the shared one-bin functions, and
 * chooses which kernel set the process uses. The choice is AVX-512 when the processor reports
 * AVX-512F and AVX2, else AVX2, else scalar. The vector sets come from unchecked getters, and the
 * probing getters here guard them.
 */
#include "analysis/engine/stages/spectrum_kernels.hpp"

#include "analysis/engine/stages/spectrum_math.hpp"

namespace corvanite {

// Defined in the AVX2 and AVX-512 files; they probe nothing, so only the checked getters below
// call them.
const SpectrumKernels* avx2_spectrum_kernels_unchecked();
const SpectrumKernels* avx512_spectrum_kernels_unchecked();

namespace {

using namespace spectrum_math;

void phases_scalar(const std::complex<float>* bins, std::size_t count, float* out) {
    for (std::size_t k = 0; k < count; ++k) out[k] = bin_phase(bins[k]);
}

void levels_db_scalar(const std::complex<float>* bins, std::size_t count, float* out) {
    for (std::size_t k = 0; k < count; ++k) out[k] = bin_level_db(bins[k]);
}

void magnitudes_scalar(const std::complex<float>* bins, std::size_t count, float scale, float* out) {
    // Divides by scale rather than multiplying by its inverse, the same operation the vector forms
    // use.
    for (std::size_t k = 0; k < count; ++k) out[k] = bin_magnitude(bins[k]) / scale;
}

void phase_advance_scalar(const PhaseAdvanceInput& in, float* phase_delta, float* instantaneous_frequency) {
    for (std::size_t k = 0; k < in.count; ++k) phase_advance_bin(in, k, phase_delta, instantaneous_frequency);
}

void stereo_phase_difference_scalar(const std::complex<float>* left, const std::complex<float>* right,
                                    const float* left_phases, const float* right_phases, std::size_t count,
                                    float* out) {
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = stereo_phase_difference_bin(left[k], right[k], left_phases[k], right_phases[k]);
    }
}

constexpr SpectrumKernels kScalar = {&phases_scalar, &levels_db_scalar, &magnitudes_scalar, &phase_advance_scalar,
                                     &stereo_phase_difference_scalar};

}  // namespace

const SpectrumKernels& scalar_spectrum_kernels() { return kScalar; }

const SpectrumKernels* avx2_spectrum_kernels() {
    // The probe runs once per process through the function-local static, and later calls reuse its
    // answer.
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? avx2_spectrum_kernels_unchecked() : nullptr;
}

const SpectrumKernels* avx512_spectrum_kernels() {
    // AVX2 is required too because the AVX-512 forms also run 256-bit AVX operations.
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2");
    return supported ? avx512_spectrum_kernels_unchecked() : nullptr;
}

const SpectrumKernels& active_spectrum_kernels() {
    // Initialised once on first call; C++ static initialisation makes concurrent first calls see
    // the same set.
    static const SpectrumKernels* chosen =
        avx512_spectrum_kernels() != nullptr ? avx512_spectrum_kernels() : avx2_spectrum_kernels();
    return chosen != nullptr ? *chosen : kScalar;
}

}  // namespace corvanite
