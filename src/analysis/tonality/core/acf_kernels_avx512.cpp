// AVX-512F forms of the block analysis's hot loops; equal bit for bit to acf_kernels.cpp.
// The complex product keeps its AVX2 form.
// GCC 12's AVX-512 headers start some permutes from an undefined register and warn about it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "analysis/tonality/core/acf_kernels.hpp"
#include "analysis/tonality/core/kernel_elements.hpp"

namespace corvanite::tonality {

namespace {

// Eight doubles per vector step; the scalar loop takes the count mod 8 leftovers. For example,
// count 13 gives one vector step over 0 ... 7 and scalar steps over 8 ... 12.
void rectify_avx512(const double* samples, double* out, std::size_t count) {
    // The maximum returns its second operand unless the first is greater, like `rectified`.
    const __m512d zero = _mm512_setzero_pd();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm512_storeu_pd(out + i, _mm512_max_pd(zero, _mm512_loadu_pd(samples + i)));
    }
    for (; i < count; ++i) {
        out[i] = rectified(samples[i]);
    }
}

void squared_magnitudes_avx512(fftw_complex* spectrum, std::size_t bins) {
    // The bins are read as interleaved doubles re0, im0, re1, im1, ... A single 512-bit load
    // therefore covers four bins, and the results are written back in place.
    double* data = &spectrum[0][0];
    std::size_t k = 0;
    for (; k + 4 <= bins; k += 4) {
        const __m512d v = _mm512_loadu_pd(data + 2 * k);
        const __m512d sq = _mm512_mul_pd(v, v);
        // Even lanes re^2 + im^2 (the odd lanes' im^2 + re^2 is the same sum), odd lanes 0.
        const __m512d sums = _mm512_add_pd(sq, _mm512_permute_pd(sq, 0x55));
        // Immediate 0x55 in the permute swaps the two doubles of each bin. As a zeroing mask, 0x55
        // keeps lanes 0, 2, 4 and 6 (the real parts), so each bin becomes (re^2 + im^2, 0).
        _mm512_storeu_pd(data + 2 * k, _mm512_maskz_mov_pd(0x55, sums));
    }
    for (; k < bins; ++k) {
        squared_magnitude(spectrum[k]);
    }
}

// Lag i becomes raw[i] * inv_length / (sqrt((energy[n] - energy[i]) * energy[n - i]) + 1e-12) *
// scale, or zero when that product is not above zero. For example, energy[n] 10, energy[i] 2 and
// energy[n - i] 8 give a product of 64 and a root of 8. The vector loop reads energy down to index
// n - i - 7, so it needs n >= count - 1 once count >= 8.
void normalise_avx512(const double* raw, const double* energy, std::size_t n, double inv_length, double scale,
                      double* out, std::size_t count) {
    const __m512d total8 = _mm512_set1_pd(energy[n]);
    const __m512d inv8 = _mm512_set1_pd(inv_length);
    const __m512d scale8 = _mm512_set1_pd(scale);
    const __m512d guard8 = _mm512_set1_pd(1e-12);
    const __m512i reverse = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // energy[n - i - 7 ... n - i], reversed into lag order.
        const __m512d tail = _mm512_permutexvar_pd(reverse, _mm512_loadu_pd(energy + n - i - 7));
        const __m512d energies = _mm512_mul_pd(_mm512_sub_pd(total8, _mm512_loadu_pd(energy + i)), tail);
        const __m512d value = _mm512_div_pd(_mm512_mul_pd(_mm512_loadu_pd(raw + i), inv8),
                                            _mm512_add_pd(_mm512_sqrt_pd(energies), guard8));
        // The ordered compare is false for a zero, negative or NaN product, so those lanes are
        // zeroed before scaling instead of keeping the guarded quotient.
        const __mmask8 positive = _mm512_cmp_pd_mask(energies, _mm512_setzero_pd(), _CMP_GT_OQ);
        _mm512_storeu_pd(out + i, _mm512_mul_pd(_mm512_maskz_mov_pd(positive, value), scale8));
    }
    for (; i < count; ++i) {
        out[i] = normalised_lag(raw, energy, n, inv_length, scale, i);
    }
}

// Divides each value instead of multiplying by a reciprocal, as the scalar tail does, so vector
// lanes and tail round alike.
void add_divided_avx512(double* average, const double* values, double divisor, std::size_t count) {
    const __m512d divisor8 = _mm512_set1_pd(divisor);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512d quotient = _mm512_div_pd(_mm512_loadu_pd(values + i), divisor8);
        _mm512_storeu_pd(average + i, _mm512_add_pd(_mm512_loadu_pd(average + i), quotient));
    }
    for (; i < count; ++i) {
        average[i] += values[i] / divisor;
    }
}

void mean_of_three_avx512(double* out, const double* a, const double* b, const double* c, std::size_t count) {
    const __m512d three = _mm512_set1_pd(3.0);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // Adds (a + b) + c in the scalar tail's order and divides by 3.0, so vector lanes and tail
        // give the same bits.
        const __m512d sum =
            _mm512_add_pd(_mm512_add_pd(_mm512_loadu_pd(a + i), _mm512_loadu_pd(b + i)), _mm512_loadu_pd(c + i));
        _mm512_storeu_pd(out + i, _mm512_div_pd(sum, three));
    }
    for (; i < count; ++i) {
        out[i] = (a[i] + b[i] + c[i]) / 3.0;
    }
}

void sum_in_order_avx512(double* out, const double* const* arrays, std::size_t arrays_count, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m512d sum = _mm512_setzero_pd();
        // Adds the arrays in index order onto 0.0 for each lane; with arrays_count 0 the vector
        // part writes zeros.
        for (std::size_t a = 0; a < arrays_count; ++a) {
            sum = _mm512_add_pd(sum, _mm512_loadu_pd(arrays[a] + i));
        }
        _mm512_storeu_pd(out + i, sum);
    }
    for (; i < count; ++i) {
        out[i] = sum_in_order_at(arrays, arrays_count, i);
    }
}

}  // namespace

AcfKernels avx512_acf_kernels() {
    // Starts from the AVX2 table, so any entry not replaced below keeps its AVX2 form; six
    // pointers are overridden.
    AcfKernels kernels = avx2_acf_kernels();
    kernels.rectify = &rectify_avx512;
    kernels.squared_magnitudes = &squared_magnitudes_avx512;
    kernels.normalise = &normalise_avx512;
    kernels.add_divided = &add_divided_avx512;
    kernels.mean_of_three = &mean_of_three_avx512;
    kernels.sum_in_order = &sum_in_order_avx512;
    return kernels;
}

}  // namespace corvanite::tonality
