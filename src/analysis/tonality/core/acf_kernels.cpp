/*
 * Scalar versions of the block-analysis kernels, each a plain per-element loop over the element
 * helpers, bundled into an AcfKernels table of function pointers. select_acf_kernels probes the
 * running processor's features and returns the AVX-512F, AVX2 or scalar table. Callers then run
 * every hot loop through whichever set they hold.
 */
#include "analysis/tonality/core/acf_kernels.hpp"

#include "analysis/tonality/core/kernel_elements.hpp"

namespace corvanite::tonality {

namespace {

void rectify_scalar(const double* samples, double* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = rectified(samples[i]);
    }
}

void squared_magnitudes_scalar(fftw_complex* spectrum, std::size_t bins) {
    for (std::size_t k = 0; k < bins; ++k) {
        squared_magnitude(spectrum[k]);
    }
}

void normalise_scalar(const double* raw, const double* energy, std::size_t n, double inv_length, double scale,
                      double* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = normalised_lag(raw, energy, n, inv_length, scale, i);
    }
}

void add_divided_scalar(double* average, const double* values, double divisor, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        average[i] += values[i] / divisor;
    }
}

void mean_of_three_scalar(double* out, const double* a, const double* b, const double* c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = (a[i] + b[i] + c[i]) / 3.0;
    }
}

void multiply_complex_scalar(double* next, const double* previous, const double* factors, std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) {
        // count counts complex values, so each step moves two doubles forward in each array.
        complex_product(next + 2 * j, previous + 2 * j, factors + 2 * j);
    }
}

void sum_in_order_scalar(double* out, const double* const* arrays, std::size_t arrays_count, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = sum_in_order_at(arrays, arrays_count, i);
    }
}

// The output interleaves the two bands, so pairs must hold 2 * count doubles.
void rectify_pair_scalar(const double* a, const double* b, double* pairs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        pairs[2 * i] = rectified(a[i]);
        pairs[2 * i + 1] = rectified(b[i]);
    }
}

void deinterleave_scalar(const double* pairs, double* a, double* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        a[i] = pairs[2 * i];
        b[i] = pairs[2 * i + 1];
    }
}

// One serial sum in index order. Stride 2 reads every other double, so one band of an interleaved
// pair is summed without its partner.
double sum_of_squares_scalar(const double* values, std::size_t count, std::size_t stride) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += values[i * stride] * values[i * stride];
    }
    return sum;
}

}  // namespace

AcfKernels scalar_acf_kernels() {
    // Aggregate initialisation is positional, so this order must match the field order of
    // AcfKernels.
    return AcfKernels{&rectify_scalar,
                      &squared_magnitudes_scalar,
                      &normalise_scalar,
                      &add_divided_scalar,
                      &mean_of_three_scalar,
                      &multiply_complex_scalar,
                      &sum_in_order_scalar,
                      &rectify_pair_scalar,
                      &deinterleave_scalar,
                      &sum_of_squares_scalar};
}

AcfKernels select_acf_kernels() {
    // __builtin_cpu_supports tests the processor the program runs on. The set is thus chosen at
    // run time rather than fixed when the program is built.
    if (__builtin_cpu_supports("avx512f")) {
        return avx512_acf_kernels();
    }
    return __builtin_cpu_supports("avx2") ? avx2_acf_kernels() : scalar_acf_kernels();
}

}  // namespace corvanite::tonality
