#pragma once
// Powers of a real segment's 16384-point spectrum at chosen bins, by direct sums.
//
// The segment x (zero-padded to a whole number of chunks of 8 values) gives at bin q
// S(q) = sum_j x_j e^(-2 pi i j q / 16384). With j = 8 a + b the twiddle splits into
// e^(-2 pi i a q / 2048) e^(-2 pi i b q / 16384), both taken from tables exact per entry (no
// recurrence), so S(q) = sum_b t_b acc_b with acc_b = sum_a x_(8a+b) c_a. The scalar and the
// AVX2 forms give the same bits: the same operations in the same order, no fused multiply-adds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/tonality/core/complex_table.hpp"

namespace corvanite::tonality {

inline constexpr std::size_t kDirectChunk = 8;       // values per chunk of the direct sums
inline constexpr std::size_t kChunkTableLength = 2048;  // kSpectrumLength / kDirectChunk

// bin_twiddles: (cos, sin)(-2 pi k / 16384), k = 0 ... 16383, also as two lists bin_cos and
// bin_sin; chunk_twiddles: (cos, sin)(-2 pi k / 2048), k = 0 ... 2047.
struct DirectPowerTables {
    std::vector<ComplexValue> bin_twiddles;
    std::vector<double> bin_cos;
    std::vector<double> bin_sin;
    std::vector<ComplexValue> chunk_twiddles;

    static DirectPowerTables create();
};

// powers[i] = |S(bins[i])|^2 for i < count, x holding chunks * 8 values (bins below 16384).
using DirectPowerFn = void (*)(const double* x, std::size_t chunks, const std::uint32_t* bins, std::size_t count,
                               const DirectPowerTables& tables, double* powers);

void direct_power_scalar(const double* x, std::size_t chunks, const std::uint32_t* bins, std::size_t count,
                         const DirectPowerTables& tables, double* powers);
void direct_power_avx2(const double* x, std::size_t chunks, const std::uint32_t* bins, std::size_t count,
                       const DirectPowerTables& tables, double* powers);

// The last step of the scalar form: |sum_b t_b acc_b|^2, t_b being bin_twiddles[b q mod 16384],
// with the products u_b + i v_b = t_b acc_b summed as ((u_0 + u_4) + (u_2 + u_6)) +
// ((u_1 + u_5) + (u_3 + u_7)), and the v_b alike (the order of the vector form's lanes).
double direct_power_finish(const double* acc_re, const double* acc_im, std::uint32_t bin,
                           const DirectPowerTables& tables);

// The first i in [from, points) with power[i] >= reach, else points.
using NextReachingFn = std::size_t (*)(const double* power, std::size_t from, std::size_t points, double reach);

std::size_t next_reaching_scalar(const double* power, std::size_t from, std::size_t points, double reach);
std::size_t next_reaching_avx2(const double* power, std::size_t from, std::size_t points, double reach);

// The AVX2 forms when the processor has AVX2, else the scalar forms.
DirectPowerFn select_direct_power();
NextReachingFn select_next_reaching();

}  // namespace corvanite::tonality
