#include "analysis/tonality/core/strongest_component.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "analysis/tonality/core/interval_bounds.hpp"
#include "analysis/tonality/core/kernel_elements.hpp"
#include "analysis/tonality/core/packed_power.hpp"
#include "core/contract.hpp"

namespace corvanite::tonality {

namespace {

// The largest interpolation error allowed on the coarse grid, as a fraction of the spectrum's
// maximum: it picks the grid's size for a segment length.
constexpr double kGridErrorLimit = 0.42;
// Relative allowance for the rounding of the transform and of the direct sums (both are below
// 1e-12 of the spectrum's maximum for these lengths).
constexpr double kRoundingAllowance = 1e-9;
// Segments whose values are all below or above these in magnitude take the full route, so
// that no power underflows or overflows.
constexpr double kSmallestScale = 1e-100;
constexpr double kLargestScale = 1e100;

// Fills `row_count` rows of `row_length` values with the packed segment z_j = x_2j + i x_2j+1
// (j < c; grid_input holds the mean-free values with zeros after them, so it is the packed
// segment read as complex values) times factors[j]^t in row t, each row from the one before,
// and clears what an earlier, longer segment left beyond them (`written` values per row).
void fill_twiddled_rows(TonalityFftBank& bank, fftw_complex* rows, std::size_t row_length, std::size_t row_count,
                        const double* factors, std::size_t c, std::size_t& written) {
    std::memcpy(rows, bank.grid_input.data(), sizeof(fftw_complex) * c);
    for (std::size_t t = 1; t < row_count; ++t) {
        bank.kernels.multiply_complex(&rows[t * row_length][0], &rows[(t - 1) * row_length][0], factors, c);
    }
    if (written > c) {
        for (std::size_t t = 0; t < row_count; ++t) {
            std::memset(rows + t * row_length + c, 0, sizeof(fftw_complex) * (written - c));
        }
    }
    written = c;
}

// Every power of the mean-free segment in grid_input (length values): the packed 8192-point transform,
// pruned to the segment, and the peak of the split spectrum.
PowerPeak full_spectrum_peak(std::size_t length, TonalityFftBank& bank) {
    const std::size_t c = (length + 1) / 2;
    std::size_t d = kMinTransform;
    std::size_t size_index = 0;
    while (d < c) {
        d *= 2;
        ++size_index;
    }
    // Row t of the batched input holds z_j W_8192^(t j).
    fill_twiddled_rows(bank, bank.inputs[size_index].data(), d, kPackedLength / d, &bank.twiddles[0].re, c,
                       bank.written[size_index]);
    bank.transform(size_index);
    return bank.packed_peak(bank.transformed.data(), d, kPackedLength / d, bank.split_twiddles.data(),
                            bank.row_twiddles[size_index].data(), bank.power_scratch.data());
}

// Direct sums at the pending bins, each offered to the running peak.
void evaluate_pending(TonalityFftBank& bank, std::size_t chunks, std::size_t count, PowerPeak& peak) {
    bank.direct_sums += count;
    bank.direct_power(bank.grid_input.data(), chunks, bank.pending_bins.data(), count, bank.direct_tables,
                      bank.pending_powers.data());
    for (std::size_t i = 0; i < count; ++i) {
        offer_peak(bank.pending_powers[i], bank.pending_bins[i], peak.power, peak.bin);
    }
}

// The peak of the mean-free segment in grid_input without computing every power: a coarse grid
// of powers from a short transform, then interval halving with direct sums, dropping every
// interval whose bound stays below the best power found. False where the segment is not
// suited (too many candidates, no power, values out of range): the caller takes the full route.
//
// Why no bin is lost: on an interval [a, b] of width h (radians), P(w) <= max(P(a), P(b)) +
// e(h) U with e(h) = D^2 h^2 / 16 and U = max P (see interval_bounds.hpp; once a third point
// h beyond is known, the parabola through the three bounds it too). Every point lies in some
// grid interval, so U <= G + e0 U, G being the largest grid power: U <= G / (1 - e0). An
// interval is dropped only when its bound, with an allowance for rounding (1e-9 U, far above
// the transform's and the sums' rounding), is below a power already summed, so every bin that
// is never summed directly is below the peak; the peak and its ties are among the bins summed
// directly, and the lowest-bin rule among those is the rule among all bins.
bool bounded_peak(std::size_t length, TonalityFftBank& bank, PowerPeak& peak) {
    std::size_t grid_index = 0;
    double grid_error = interpolation_error(length, kSpectrumLength / kMinGrid);
    while (grid_error > kGridErrorLimit) {
        if (++grid_index == kGridSizeCount) {
            return false;
        }
        grid_error = interpolation_error(length, kSpectrumLength / (kMinGrid << grid_index));
    }
    const std::size_t grid_length = kMinGrid << grid_index;
    const std::size_t stride = kSpectrumLength / grid_length;
    const std::size_t points = grid_length / 2 + 1;

    // In pieces, the packed segment's c values fill a quarter of the M / 2 points, or half.
    const std::size_t half = grid_length / 2;
    const std::size_t c = (length + 1) / 2;
    if (grid_index >= kFirstPieceGrid && c <= half / 2) {
        const std::size_t p = c <= half / 4 ? 0 : 1;
        const std::size_t pieces = 4 >> p;
        fill_twiddled_rows(bank, bank.grid_rows[p][grid_index].data(), half / pieces, pieces,
                           &bank.grid_factors[grid_index][0].re, c, bank.grid_rows_written[p][grid_index]);
        fftw_execute(bank.grid_piece_plans[p][grid_index].get());
    } else {
        fftw_execute(bank.grid_plans[grid_index].get());
    }
    double* grid = bank.grid_power.data();
    const double largest = bank.grid_split(bank.grid_output.data(), grid_length / 2, stride,
                                           bank.direct_tables.bin_twiddles.data(), grid);
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        return false;
    }
    const double bound = largest * (1.0 + kRoundingAllowance) / (1.0 - grid_error);
    const double allowance = kRoundingAllowance * bound;
    // A grid interval is a candidate when one of its ends reaches this.
    const double reach = largest - grid_error * bound - 2.0 * allowance;

    const std::size_t chunks = (length + kDirectChunk - 1) / kDirectChunk;
    // Direct sums allowed: about as many as cost the same as the full route (a sum costs about
    // chunks + 17 time units, the full route 20000 to 40000 of them, measured for 49 to 2044
    // values), so that a segment that falls back costs at most about twice the full route.
    const std::size_t budget = std::min<std::size_t>(kMaxIntervals, 30000 / (chunks + 17));
    // The grid points that reach are summed directly; the grid intervals on both sides of each
    // are the candidates. A neighbour that falls short keeps its transform power: it is below
    // every power summed (so never the peak) and bounds as well within the rounding allowance.
    std::size_t count = 0;
    std::size_t intervals = 0;
    std::size_t next_interval = 0;  // grid intervals starting below this are taken
    for (std::size_t i = bank.next_reaching(grid, 0, points, reach); i < points;
         i = bank.next_reaching(grid, i + 1, points, reach)) {
        if (count == budget) {
            return false;
        }
        bank.pending_bins[count++] = static_cast<std::uint32_t>(i * stride);
        for (std::size_t l = std::max(i, std::size_t{1}) - 1; l <= std::min(i, points - 2); ++l) {
            if (l >= next_interval) {
                bank.interval_left[intervals++] = static_cast<std::uint32_t>(l);
                next_interval = l + 1;
            }
        }
    }
    peak = PowerPeak{kSpectrumLength, -1.0};  // every direct power is at least 0
    evaluate_pending(bank, chunks, count, peak);
    std::size_t spent = count;
    for (std::size_t i = 0; i < count; ++i) {
        bank.grid_exact[bank.pending_bins[i] / stride] = bank.pending_powers[i];
    }
    for (std::size_t k = 0; k < intervals; ++k) {
        const std::size_t l = bank.interval_left[k];
        bank.interval_left[k] = static_cast<std::uint32_t>(l * stride);
        bank.left_power[k] = grid[l] >= reach ? bank.grid_exact[l] : grid[l];
        bank.right_power[k] = grid[l + 1] >= reach ? bank.grid_exact[l + 1] : grid[l + 1];
        bank.outer_power[k] = std::numeric_limits<double>::quiet_NaN();  // no third point on the first level
    }

    double bound_now = bound;
    for (std::size_t width = stride; width > 1 && intervals > 0; width /= 2) {
        // Every point lies in a dropped interval (below the best power) or in one of these,
        // whose ends are at most the best power: the maximum tightens as the widths shrink.
        const double error = interpolation_error(length, width);
        bound_now = std::min(bound_now, (peak.power + allowance) / (1.0 - error));
        const double slack = error * bound_now + allowance;
        // Where the power one width beyond is known, the parabola through the three points
        // bounds the interval too, more tightly as the widths shrink.
        const double curve_slack = parabola_error(length, width) * bound_now + allowance;
        const std::uint32_t half = static_cast<std::uint32_t>(width / 2);
        std::size_t kept = 0;
        for (std::size_t k = 0; k < intervals; ++k) {
            const double left = bank.left_power[k];
            const double right = bank.right_power[k];
            const double outer = bank.outer_power[k];
            double reach = std::max(left, right) + slack;
            if (!std::isnan(outer)) {
                const double curve = bank.outer_right[k] != 0 ? parabola_max(left, right, outer)
                                                              : parabola_max(right, left, outer);
                reach = std::min(reach, curve + curve_slack);
            }
            if (reach >= peak.power) {
                bank.interval_left[kept] = bank.interval_left[k];
                bank.left_power[kept] = left;
                bank.right_power[kept] = right;
                bank.pending_bins[kept] = bank.interval_left[k] + half;
                ++kept;
            }
        }
        spent += kept;
        if (spent > budget) {
            return false;
        }
        evaluate_pending(bank, chunks, kept, peak);
        for (std::size_t k = 0; k < kept; ++k) {
            const double middle = bank.pending_powers[k];
            // The left half has the interval's right end one half-width beyond it, the right
            // half the left end.
            bank.next_left[2 * k] = bank.interval_left[k];
            bank.next_left_power[2 * k] = bank.left_power[k];
            bank.next_right_power[2 * k] = middle;
            bank.next_outer_power[2 * k] = bank.right_power[k];
            bank.next_outer_right[2 * k] = 1;
            bank.next_left[2 * k + 1] = bank.pending_bins[k];
            bank.next_left_power[2 * k + 1] = middle;
            bank.next_right_power[2 * k + 1] = bank.right_power[k];
            bank.next_outer_power[2 * k + 1] = bank.left_power[k];
            bank.next_outer_right[2 * k + 1] = 0;
        }
        std::swap(bank.interval_left, bank.next_left);
        std::swap(bank.left_power, bank.next_left_power);
        std::swap(bank.right_power, bank.next_right_power);
        std::swap(bank.outer_power, bank.next_outer_power);
        std::swap(bank.outer_right, bank.next_outer_right);
        intervals = 2 * kept;
    }
    return true;
}

// The search of both routes: the mean-free segment goes to grid_input (zeros after it), where
// both routes read it.
ComponentEstimate search(std::span<const double> acf, std::uint64_t lo, std::uint64_t hi, TonalityFftBank& bank,
                         bool bounded) {
    contract(lo <= hi && hi < acf.size() && hi - lo < kPackedLength, "index out of range");
    const std::size_t length = hi - lo + 1;
    const double* segment = acf.data() + lo;

    const SegmentStats stats = bank.segment.stats(segment, length);
    if (stats.silent) {
        // Every power is exactly 0, so bin 0 wins with magnitude 0.
        ComponentEstimate estimate;
        estimate.amplitude = 0.0 <= acf[0] ? 0.0 : acf[0];
        return estimate;
    }
    const double sum = stats.sum;
    const double highest = stats.highest;
    const double lowest = stats.lowest;
    const double mean = sum / static_cast<double>(length);

    double* x = bank.grid_input.data();
    bank.segment.remove_mean(segment, mean, x, length);
    // The largest magnitude of the mean-free values: rounding is monotonic, so the largest and
    // the smallest of them are the rounded differences of the segment's extremes (a value that
    // is not finite leaves the sum not finite, which takes the full route below).
    const double scale = std::max(std::abs(highest - mean), std::abs(lowest - mean));
    if (bank.grid_written > length) {
        std::fill(x + length, x + bank.grid_written, 0.0);
    }
    bank.grid_written = length;

    PowerPeak peak;
    const bool in_range = std::isfinite(sum) && scale >= kSmallestScale && scale <= kLargestScale;
    if (!bounded || !in_range || !bounded_peak(length, bank, peak)) {
        ++bank.full_spectrum_searches;
        peak = full_spectrum_peak(length, bank);
    }

    ComponentEstimate estimate;
    estimate.bin = peak.bin;
    estimate.magnitude = std::sqrt(peak.power);
    const double amplitude = 2.0 * estimate.magnitude / (0.5 * static_cast<double>(length));
    estimate.amplitude = amplitude <= acf[0] ? amplitude : acf[0];
    return estimate;
}

}  // namespace

ComponentEstimate strongest_component(std::span<const double> acf, std::uint64_t lo, std::uint64_t hi,
                                      TonalityFftBank& bank) {
    return search(acf, lo, hi, bank, true);
}

ComponentEstimate strongest_component_full(std::span<const double> acf, std::uint64_t lo, std::uint64_t hi,
                                           TonalityFftBank& bank) {
    return search(acf, lo, hi, bank, false);
}

}  // namespace corvanite::tonality
