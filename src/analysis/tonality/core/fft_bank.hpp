#pragma once
// Transforms, tables and work buffers for the component search. The bounded search takes a
// coarse grid of the 16384-point power spectrum from a short real transform and sums single
// bins directly. The full route computes every power as an 8192-point complex transform of the
// packed segment that is pruned to the segment's length: g = 8192 / d transforms of size d (d
// the smallest power of two, at least 32, that holds the packed values), batched in one plan.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/tonality/core/acf_kernels.hpp"
#include "analysis/tonality/core/complex_table.hpp"
#include "analysis/tonality/core/direct_power.hpp"
#include "stft/fftw_owners.hpp"
#include "analysis/tonality/core/grid_split.hpp"
#include "analysis/tonality/core/segment_stats.hpp"

namespace corvanite::tonality {

inline constexpr std::size_t kMinTransform = 32;       // smallest d
inline constexpr std::size_t kSizeCount = 9;           // d = 32, 64, ... 8192
inline constexpr std::size_t kMinGrid = 64;            // smallest real transform of the coarse grid
inline constexpr std::size_t kGridSizeCount = 9;       // M = 64, 128, ... 16384
inline constexpr std::size_t kFirstPieceGrid = 7;      // M = 8192: the first grid run in pieces
inline constexpr std::size_t kMaxIntervals = 2048;     // direct sums one bounded search may spend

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
    // row_twiddles[s]: split_twiddles[t + g m] at t d + m for t < g / 2, the order in which the
    // peak search of size index s reads them.
    std::array<std::vector<ComplexValue>, kSizeCount> row_twiddles;
    std::vector<double> power_scratch;          // 8192: work space of the peak search
    PowerPeak (*packed_peak)(const fftw_complex*, std::size_t, std::size_t, const ComplexValue*,
                             const ComplexValue*, double*) = nullptr;
    AcfKernels kernels{};
    SegmentKernels segment{};

    // The bounded search. Its coarse grid for M = 64 << i real points (every (16384 / M)-th bin)
    // is the split of the M / 2-point complex transform of the packed segment z_j = x_2j +
    // i x_2j+1: grid_plans[i] reads grid_input as z. From M = 8192 on, where a whole transform
    // no longer fits the cache, it is pruned like the full route's: grid_piece_plans[p][i] runs
    // g = 4 >> p transforms of M / (2 g) points from the rows of grid_rows[p][i] (row t holds
    // z_j W^(j t), W = exp(-2 pi i / (M / 2)), grid_factors[i] holding W^j) and writes them
    // interleaved, in natural order. Both write grid_output.
    std::array<FftwPlan, kGridSizeCount> grid_plans;
    std::array<std::array<FftwPlan, kGridSizeCount>, 2> grid_piece_plans;
    std::array<std::array<FftwArray<fftw_complex>, kGridSizeCount>, 2> grid_rows;
    std::array<std::array<std::size_t, kGridSizeCount>, 2> grid_rows_written{};
    std::array<std::vector<ComplexValue>, kGridSizeCount> grid_factors;
    FftwArray<double> grid_input;          // 16384: the mean-free segment, zeros after it
    std::size_t grid_written = 0;          // values of grid_input that may be non-zero
    FftwArray<fftw_complex> grid_output;   // 8193
    std::vector<double> grid_power;        // 8193: powers on the coarse grid, from the transform
    std::vector<double> grid_exact;        // 8193: the same grid points by direct sums, where needed
    DirectPowerTables direct_tables;
    DirectPowerFn direct_power = nullptr;
    GridSplitFn grid_split = nullptr;
    NextReachingFn next_reaching = nullptr;
    // Intervals of one level (left bin, direct powers at both ends), the next level's, and the
    // bins waiting for direct sums with their powers.
    std::vector<std::uint32_t> interval_left, next_left;
    std::vector<double> left_power, next_left_power, right_power, next_right_power;
    // The power one width beyond the interval (NaN where unknown), on the right where
    // outer_right is set, else on the left: the third node of a parabola over the interval.
    std::vector<double> outer_power, next_outer_power;
    std::vector<std::uint8_t> outer_right, next_outer_right;
    std::vector<std::uint32_t> pending_bins;
    std::vector<double> pending_powers;
    // Diagnostics for tests and benchmarks: searches that computed every power, and bins whose
    // power the bounded searches summed directly.
    std::uint64_t full_spectrum_searches = 0;
    std::uint64_t direct_sums = 0;

    static TonalityFftBank create();

    // Runs the transforms of size index `s`.
    void transform(std::size_t s);
};

}  // namespace corvanite::tonality
