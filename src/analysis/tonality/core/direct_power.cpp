/*
 * Builds the twiddle tables once and computes spectrum powers at chosen bins by chunked direct
 * sums, picking the AVX2 or scalar form at run time. create must run before any power call: the
 * chunk loop reads chunk_twiddles, and direct_power_finish reads bin_cos and bin_sin. The scalar
 * forms fix the order of operations that the AVX2 forms copy lane by lane.
 */
#include "analysis/tonality/core/direct_power.hpp"

#include <cmath>

namespace corvanite::tonality {

DirectPowerTables DirectPowerTables::create() {
    constexpr double kTwoPi = 6.283185307179586;
    DirectPowerTables tables;
    tables.bin_twiddles = complex_exponential_table(0, kSpectrumLength - 1, kTwoPi);
    for (const ComplexValue& t : tables.bin_twiddles) {
        tables.bin_cos.push_back(t.re);
        tables.bin_sin.push_back(t.im);
    }
    tables.chunk_twiddles.reserve(kChunkTableLength);
    for (std::size_t k = 0; k < kChunkTableLength; ++k) {
        // The same angles as bin_twiddles[8 k], computed the same way.
        tables.chunk_twiddles.push_back(tables.bin_twiddles[kDirectChunk * k]);
    }
    return tables;
}

double direct_power_finish(const double* acc_re, const double* acc_im, std::uint32_t bin,
                           const DirectPowerTables& tables) {
    constexpr std::uint32_t mask = kSpectrumLength - 1;
    double u[kDirectChunk];
    double v[kDirectChunk];
    for (std::uint32_t b = 0; b < kDirectChunk; ++b) {
        // Masking with 16383 takes b q mod 16384; for example, q = 3000 and b = 7 give 21000 &
        // 16383 = 4616.
        const std::uint32_t k = (b * bin) & mask;
        const double t_re = tables.bin_cos[k];
        const double t_im = tables.bin_sin[k];
        u[b] = t_re * acc_re[b] - t_im * acc_im[b];
        v[b] = t_re * acc_im[b] + t_im * acc_re[b];
    }
    // The pairing follows the AVX2 lanes; since floating addition is not associative, another
    // grouping of the same terms can change the last bits.
    const double re = ((u[0] + u[4]) + (u[2] + u[6])) + ((u[1] + u[5]) + (u[3] + u[7]));
    const double im = ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
    return re * re + im * im;
}

void direct_power_scalar(const double* x, std::size_t chunks, const std::uint32_t* bins, std::size_t count,
                         const DirectPowerTables& tables, double* powers) {
    constexpr std::uint32_t mask = kChunkTableLength - 1;
    const ComplexValue* chunk_twiddles = tables.chunk_twiddles.data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t q = bins[i];
        // acc_b collects x_(8a+b) c_a for lane b, so each bin starts from zeroed accumulators.
        double acc_re[kDirectChunk] = {};
        double acc_im[kDirectChunk] = {};
        std::uint32_t index = 0;
        for (std::size_t a = 0; a < chunks; ++a) {
            const ComplexValue c = chunk_twiddles[index];
            const double* values = x + kDirectChunk * a;
            for (std::size_t b = 0; b < kDirectChunk; ++b) {
                acc_re[b] = acc_re[b] + values[b] * c.re;
                acc_im[b] = acc_im[b] + values[b] * c.im;
            }
            // index holds a q mod 2048 without a multiply; for example, q = 1500 gives 0, 1500 and
            // 952 for a = 0, 1 and 2.
            index = (index + q) & mask;
        }
        powers[i] = direct_power_finish(acc_re, acc_im, q, tables);
    }
}

std::size_t next_reaching_scalar(const double* power, std::size_t from, std::size_t points, double reach) {
    std::size_t i = from;
    while (i < points && !(power[i] >= reach)) ++i;
    return i;
}

NextReachingFn select_next_reaching() {
    // Checks the processor on each call, so callers can keep the returned pointer instead of
    // asking again.
    return __builtin_cpu_supports("avx2") ? &next_reaching_avx2 : &next_reaching_scalar;
}

DirectPowerFn select_direct_power() {
    return __builtin_cpu_supports("avx2") ? &direct_power_avx2 : &direct_power_scalar;
}

}  // namespace corvanite::tonality
