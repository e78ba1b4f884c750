// AVX2 forms of the block analysis's hot loops; equal bit for bit to acf_kernels.cpp.
#include <immintrin.h>


#include "analysis/tonality/core/acf_kernels.hpp"
#include "analysis/tonality/core/kernel_elements.hpp"

namespace corvanite::tonality {

namespace {

// Four doubles per step with unaligned loads; the scalar tail handles the last count mod 4
// samples.
void rectify_avx2(const double* samples, double* out, std::size_t count) {
    // The maximum returns its second operand unless the first is greater, like `rectified`.
    const __m256d zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm256_storeu_pd(out + i, _mm256_max_pd(zero, _mm256_loadu_pd(samples + i)));
    }
    for (; i < count; ++i) {
        out[i] = rectified(samples[i]);
    }
}

void squared_magnitudes_avx2(fftw_complex* spectrum, std::size_t bins) {
    double* data = &spectrum[0][0];
    std::size_t k = 0;
    // Each 256-bit load covers two complex bins, so an odd bin count leaves one bin for the scalar
    // tail. Example: 513 bins run 256 vector steps and one scalar step.
    for (; k + 2 <= bins; k += 2) {
        const __m256d v = _mm256_loadu_pd(data + 2 * k);
        const __m256d sq = _mm256_mul_pd(v, v);
        // [re0^2 + im0^2, 0, re1^2 + im1^2, 0]
        const __m256d sums = _mm256_hadd_pd(sq, _mm256_setzero_pd());
        _mm256_storeu_pd(data + 2 * k, sums);
    }
    for (; k < bins; ++k) {
        squared_magnitude(spectrum[k]);
    }
}

void normalise_avx2(const double* raw, const double* energy, std::size_t n, double inv_length, double scale,
                    double* out, std::size_t count) {
    const double total = energy[n];
    const __m256d total4 = _mm256_set1_pd(total);
    const __m256d inv4 = _mm256_set1_pd(inv_length);
    const __m256d scale4 = _mm256_set1_pd(scale);
    const __m256d guard4 = _mm256_set1_pd(1e-12);
    const __m256d zero4 = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // energy[n - i - 3 ... n - i], reversed into lag order.
        const __m256d tail_rev = _mm256_loadu_pd(energy + n - i - 3);
        const __m256d tail = _mm256_permute4x64_pd(tail_rev, 0b00011011);
        // Lane k holds (total - energy[i + k]) * energy[n - i - k], the product the header's
        // formula names, in the same order as the scalar form.
        const __m256d energies = _mm256_mul_pd(_mm256_sub_pd(total4, _mm256_loadu_pd(energy + i)), tail);
        const __m256d value = _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(raw + i), inv4),
                                            _mm256_add_pd(_mm256_sqrt_pd(energies), guard4));
        // The ordered comparison is false for zero, negative and NaN products, so the mask zeroes
        // those lanes before scaling. The division is still evaluated there and its result
        // dropped.
        const __m256d positive = _mm256_cmp_pd(energies, zero4, _CMP_GT_OQ);
        _mm256_storeu_pd(out + i, _mm256_mul_pd(_mm256_and_pd(value, positive), scale4));
    }
    for (; i < count; ++i) {
        out[i] = normalised_lag(raw, energy, n, inv_length, scale, i);
    }
}

void add_divided_avx2(double* average, const double* values, double divisor, std::size_t count) {
    const __m256d divisor4 = _mm256_set1_pd(divisor);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // A true division, not a multiply by a reciprocal, so each element rounds exactly as
        // values[i] / divisor does in the scalar form.
        const __m256d sum = _mm256_add_pd(_mm256_loadu_pd(average + i), _mm256_div_pd(_mm256_loadu_pd(values + i), divisor4));
        _mm256_storeu_pd(average + i, sum);
    }
    for (; i < count; ++i) {
        average[i] += values[i] / divisor;
    }
}

void mean_of_three_avx2(double* out, const double* a, const double* b, const double* c, std::size_t count) {
    const __m256d three = _mm256_set1_pd(3.0);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)), _mm256_loadu_pd(c + i));
        // Dividing by 3.0, not multiplying by one third, keeps the scalar rounding.
        _mm256_storeu_pd(out + i, _mm256_div_pd(sum, three));
    }
    for (; i < count; ++i) {
        out[i] = (a[i] + b[i] + c[i]) / 3.0;
    }
}

void multiply_complex_avx2(double* next, const double* previous, const double* factors, std::size_t count) {
    std::size_t j = 0;
    for (; j + 2 <= count; j += 2) {
        const __m256d a = _mm256_loadu_pd(previous + 2 * j);
        const __m256d b = _mm256_loadu_pd(factors + 2 * j);
        // movedup copies each real part of a into both slots of its pair.
        const __m256d a_re = _mm256_movedup_pd(a);
        // Mask 0b1111 copies each imaginary part of a into both slots of its pair.
        const __m256d a_im = _mm256_permute_pd(a, 0b1111);
        // (a_re b_re - a_im b_im, a_re b_im + a_im b_re)
        const __m256d product = _mm256_addsub_pd(_mm256_mul_pd(a_re, b), _mm256_mul_pd(a_im, _mm256_permute_pd(b, 0b0101)));
        _mm256_storeu_pd(next + 2 * j, product);
    }
    for (; j < count; ++j) {
        complex_product(next + 2 * j, previous + 2 * j, factors + 2 * j);
    }
}

void sum_in_order_avx2(double* out, const double* const* arrays, std::size_t arrays_count, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // Starting at zero and adding the arrays in index order gives each lane the scalar order
        // ((0 + a0) + a1) + and so on.
        __m256d sum = _mm256_setzero_pd();
        for (std::size_t a = 0; a < arrays_count; ++a) {
            sum = _mm256_add_pd(sum, _mm256_loadu_pd(arrays[a] + i));
        }
        _mm256_storeu_pd(out + i, sum);
    }
    for (; i < count; ++i) {
        out[i] = sum_in_order_at(arrays, arrays_count, i);
    }
}

void rectify_pair_avx2(const double* a, const double* b, double* pairs, std::size_t count) {
    const __m256d zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d va = _mm256_max_pd(zero, _mm256_loadu_pd(a + i));  // a0 a1 a2 a3
        const __m256d vb = _mm256_max_pd(zero, _mm256_loadu_pd(b + i));
        const __m256d lo = _mm256_unpacklo_pd(va, vb);  // a0 b0 a2 b2
        const __m256d hi = _mm256_unpackhi_pd(va, vb);  // a1 b1 a3 b3
        // Selector 0x20 joins the low 128-bit halves of lo and hi, and 0x31 joins their high
        // halves.
        _mm256_storeu_pd(pairs + 2 * i, _mm256_permute2f128_pd(lo, hi, 0x20));      // a0 b0 a1 b1
        _mm256_storeu_pd(pairs + 2 * i + 4, _mm256_permute2f128_pd(lo, hi, 0x31));  // a2 b2 a3 b3
    }
    for (; i < count; ++i) {
        pairs[2 * i] = rectified(a[i]);
        pairs[2 * i + 1] = rectified(b[i]);
    }
}

void deinterleave_avx2(const double* pairs, double* a, double* b, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d p0 = _mm256_loadu_pd(pairs + 2 * i);      // a0 b0 a1 b1
        const __m256d p1 = _mm256_loadu_pd(pairs + 2 * i + 4);  // a2 b2 a3 b3
        // The same selectors regroup the two loads so that the unpacks below split even lanes into
        // a and odd lanes into b.
        const __m256d lo = _mm256_permute2f128_pd(p0, p1, 0x20);  // a0 b0 a2 b2
        const __m256d hi = _mm256_permute2f128_pd(p0, p1, 0x31);  // a1 b1 a3 b3
        _mm256_storeu_pd(a + i, _mm256_unpacklo_pd(lo, hi));  // a0 a1 a2 a3
        _mm256_storeu_pd(b + i, _mm256_unpackhi_pd(lo, hi));
    }
    for (; i < count; ++i) {
        a[i] = pairs[2 * i];
        b[i] = pairs[2 * i + 1];
    }
}

double sum_of_squares_avx2(const double* values, std::size_t count, std::size_t stride) {
    // Four independent vector sums hide the latency of the additions. With stride 2 every
    // other lane holds a value of the band: the others are squared and dropped.
    const std::size_t span = count * stride;
    __m256d s0 = _mm256_setzero_pd();
    __m256d s1 = _mm256_setzero_pd();
    __m256d s2 = _mm256_setzero_pd();
    __m256d s3 = _mm256_setzero_pd();
    std::size_t i = 0;
    // Example: count = 40 at stride 1 gives span 40. Two 16-wide steps reach 32, two 4-wide steps
    // reach 40, and the tail does nothing.
    for (; i + 16 <= span; i += 16) {
        const __m256d v0 = _mm256_loadu_pd(values + i);
        const __m256d v1 = _mm256_loadu_pd(values + i + 4);
        const __m256d v2 = _mm256_loadu_pd(values + i + 8);
        const __m256d v3 = _mm256_loadu_pd(values + i + 12);
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(v0, v0));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(v1, v1));
        s2 = _mm256_add_pd(s2, _mm256_mul_pd(v2, v2));
        s3 = _mm256_add_pd(s3, _mm256_mul_pd(v3, v3));
    }
    for (; i + 4 <= span; i += 4) {
        const __m256d v = _mm256_loadu_pd(values + i);
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(v, v));
    }
    const __m256d s = _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3));
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, s);
    // Every vector step starts at a multiple of 4, so with stride 2 the band's values sit in lanes
    // 0 and 2, and lanes 1 and 3 hold the partner band.
    double sum = stride == 1 ? (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]) : lanes[0] + lanes[2];
    // i is a multiple of 4 here, hence of the stride, so stepping by stride keeps to this band's
    // values.
    for (; i < span; i += stride) {
        sum += values[i] * values[i];
    }
    return sum;
}

}  // namespace

// Same positional field order as the scalar table.
AcfKernels avx2_acf_kernels() {
    return AcfKernels{&rectify_avx2,
                      &squared_magnitudes_avx2,
                      &normalise_avx2,
                      &add_divided_avx2,
                      &mean_of_three_avx2,
                      &multiply_complex_avx2,
                      &sum_in_order_avx2,
                      &rectify_pair_avx2,
                      &deinterleave_avx2,
                      &sum_of_squares_avx2};
}

}  // namespace corvanite::tonality
