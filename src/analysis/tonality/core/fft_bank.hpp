#pragma once
// Transforms and tables for the component search: the 16384-point real power spectrum of a
// short ACF segment, computed as an 8192-point complex transform of the packed segment that is
// pruned to the segment's length: g = 8192 / d transforms of size d (d the smallest power of
// two, at least 32, that holds the packed values), batched in one plan.

#include <array>
#include <cstddef>
#include <vector>

#include "analysis/tonality/core/acf_kernels.hpp"
#include "analysis/tonality/core/fftw_owners.hpp"

namespace corvanite::tonality {

inline constexpr std::size_t kPackedLength = 8192;     // complex points of the packed transform
inline constexpr std::size_t kSpectrumLength = 16384;  // real points of the power spectrum
inline constexpr std::size_t kMinTransform = 32;       // smallest d
inline constexpr std::size_t kSizeCount = 9;           // d = 32, 64, ... 8192

struct ComplexValue {
    double re = 0.0;
    double im = 0.0;
};

// (cos, sin)(-step_angle * k / 16384) for k = first ... last.
std::vector<ComplexValue> complex_exponential_table(std::size_t first, std::size_t last, double step_angle);

struct PowerPeak;

struct TonalityFftBank {
    // plans[s]: 8192 / d forward transforms of d = 32 << s points, from row t of `inputs[s]`
    // to row t of `transformed` (row t holds Z[t + (8192 / d) m] at column m); one batched
    // plan, or, where `row_by_row[s]`, one plan of a single row run on every row.
    std::array<FftwPlan, kSizeCount> plans;
    std::array<bool, kSizeCount> row_by_row{};
    std::array<FftwArray<fftw_complex>, kSizeCount> inputs;
    // Packed values written in each row of inputs[s] since it was last zero beyond them.
    std::array<std::size_t, kSizeCount> written{};
    std::vector<ComplexValue> twiddles;         // W_8192^j, j = 0 ... 8191
    std::vector<ComplexValue> split_twiddles;   // (cos, sin)(-2 pi k / 16384), k = 0 ... 8191
    FftwArray<fftw_complex> transformed;        // 8192: the packed segment's transform, by rows
    std::vector<ComplexValue> packed;           // 4096: segment value pairs as complex values
    // row_twiddles[s]: split_twiddles[t + g m] at t d + m for t < g / 2, the order in which the
    // peak search of size index s reads them.
    std::array<std::vector<ComplexValue>, kSizeCount> row_twiddles;
    std::vector<double> power_scratch;          // 8192: work space of the peak search
    PowerPeak (*packed_peak)(const fftw_complex*, std::size_t, std::size_t, const ComplexValue*,
                             const ComplexValue*, double*) = nullptr;
    AcfKernels kernels{};

    static TonalityFftBank create();

    // Runs the transforms of size index `s`.
    void transform(std::size_t s);
};

}  // namespace corvanite::tonality
