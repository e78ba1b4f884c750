/*
 * Builds every plan, table and work buffer of the component search once, and runs the full route's
 * transforms. Each batch is planned on its own input array and the shared `transformed`. The
 * inputs are then zeroed, because the `written` counters count on rows that are zero beyond what
 * was written. The coarse grid's plans likewise share grid_input and grid_output. transform(s) is
 * meant to run once inputs[s] holds the packed rows.
 */
#include "analysis/tonality/core/fft_bank.hpp"

#include <cmath>

#include "analysis/tonality/core/packed_power.hpp"
#include "analysis/tonality/core/tuned_plans.hpp"
#include "stft/fftw_planner.hpp"

namespace corvanite::tonality {

TonalityFftBank TonalityFftBank::create() {
    ensure_fftw_thread_safe();
    constexpr double kTwoPi = 6.283185307179586;
    TonalityFftBank bank;
    bank.transformed = FftwArray<fftw_complex>(kPackedLength);
    for (std::size_t s = 0; s < kSizeCount; ++s) {
        const int d = static_cast<int>(kMinTransform << s);
        // g rows of d points fill the packed length exactly: for d = 32, g = 256; for d = 8192, g
        // = 1.
        const int g = static_cast<int>(kPackedLength) / d;
        bank.inputs[s] = FftwArray<fftw_complex>(kPackedLength);
        // The planner's estimate for a batch of 128-point transforms runs at half the speed of
        // the same transforms one by one (measured); the other batches are the faster form.
        bank.row_by_row[s] = d == 128;
        if (bank.row_by_row[s]) {
            bank.plans[s].reset(make_tuned_plan([&](unsigned flags) {
                return fftw_plan_dft_1d(d, bank.inputs[s].data(), bank.transformed.data(), FFTW_FORWARD, flags);
            }));
        } else {
            bank.plans[s].reset(make_tuned_plan([&](unsigned flags) {
                // Rows sit back to back: stride 1 within a row and distance d between rows, in
                // both input and output.
                return fftw_plan_many_dft(1, &d, g, bank.inputs[s].data(), nullptr, 1, d, bank.transformed.data(),
                                          nullptr, 1, d, FFTW_FORWARD, flags);
            }));
        }
        // Planning may write into the arrays it is given, so the input is zeroed again to restore
        // the invariant the `written` counts rely on.
        clear_after_planning(bank.inputs[s]);
    }
    bank.twiddles.reserve(kPackedLength);
    for (std::size_t j = 0; j < kPackedLength; ++j) {
        // Negative angle: the forward transform's roots, W_8192^j = exp(-2 pi i j / 8192).
        const double angle = -kTwoPi * static_cast<double>(j) / static_cast<double>(kPackedLength);
        bank.twiddles.push_back({std::cos(angle), std::sin(angle)});
    }
    bank.split_twiddles = complex_exponential_table(0, kPackedLength - 1, kTwoPi);
    for (std::size_t s = 0; s < kSizeCount; ++s) {
        bank.row_twiddles[s] = row_twiddle_table(bank.split_twiddles, kMinTransform << s);
    }
    bank.power_scratch.resize(kPackedLength);
    bank.packed_peak = select_packed_peak();
    bank.kernels = select_acf_kernels();
    bank.segment = select_segment_kernels();

    bank.grid_input = FftwArray<double>(kSpectrumLength);
    // One more than the packed length, because splitting an M / 2-point transform yields M / 2 + 1
    // bins, up to 8193 for M = 16384.
    bank.grid_output = FftwArray<fftw_complex>(kPackedLength + 1);
    for (std::size_t i = 0; i < kGridSizeCount; ++i) {
        const std::size_t half = (kMinGrid << i) / 2;
        // The real segment is read in place as M / 2 complex values z_j = x_2j + i x_2j+1.
        auto* packed_input = reinterpret_cast<fftw_complex*>(bank.grid_input.data());
        bank.grid_plans[i].reset(make_tuned_plan(
            [&](unsigned flags) {
                return fftw_plan_dft_1d(static_cast<int>(half), packed_input, bank.grid_output.data(), FFTW_FORWARD,
                                        flags);
            },
            FFTW_PRESERVE_INPUT));
        if (i < kFirstPieceGrid) {
            continue;
        }
        for (std::size_t p = 0; p < 2; ++p) {
            // p = 0 gives 4 pieces and p = 1 gives 2; for M = 8192 (half 4096) that is 4
            // transforms of 1024 points or 2 of 2048.
            const int pieces = 4 >> p;
            const int d = static_cast<int>(half) / pieces;
            bank.grid_rows[p][i] = FftwArray<fftw_complex>(half);
            bank.grid_piece_plans[p][i].reset(make_tuned_plan([&](unsigned flags) {
                return fftw_plan_many_dft(1, &d, pieces, bank.grid_rows[p][i].data(), nullptr, 1, d,
                                          bank.grid_output.data(), nullptr, pieces, 1, FFTW_FORWARD, flags);
            }));
            clear_after_planning(bank.grid_rows[p][i]);
        }
        // step = 16384 / (M / 2), so for M = 8192 the indices j * step run 0, 4, 8, ...; only M /
        // 4 factors are kept.
        const std::size_t step = kSpectrumLength / half;
        bank.grid_factors[i].reserve(half / 2);
        for (std::size_t j = 0; j < half / 2; ++j) {
            bank.grid_factors[i].push_back(complex_exponential_table(j * step, j * step, kTwoPi)[0]);
        }
    }
    clear_after_planning(bank.grid_input);
    bank.grid_power.resize(kPackedLength + 1);
    bank.grid_exact.resize(kPackedLength + 1);
    bank.direct_tables = DirectPowerTables::create();
    bank.direct_power = select_direct_power();
    bank.grid_split = select_grid_split();
    bank.next_reaching = select_next_reaching();
    for (auto* v : {&bank.interval_left, &bank.next_left, &bank.pending_bins}) v->resize(2 * kMaxIntervals);
    bank.outer_right.resize(2 * kMaxIntervals);
    bank.next_outer_right.resize(2 * kMaxIntervals);
    for (auto* v : {&bank.left_power, &bank.next_left_power, &bank.right_power, &bank.next_right_power,
                    &bank.outer_power, &bank.next_outer_power,
                    &bank.pending_powers}) {
        v->resize(2 * kMaxIntervals);
    }
    return bank;
}

void TonalityFftBank::transform(std::size_t s) {
    // A batched plan covers all g rows in one run.
    if (!row_by_row[s]) {
        fftw_execute(plans[s].get());
        return;
    }
    const std::size_t d = kMinTransform << s;
    // Each row starts d complex values (16 d bytes, at least 512) after the last, so every row
    // keeps row 0's alignment, which fftw_execute_dft on new arrays requires.
    for (std::size_t offset = 0; offset < kPackedLength; offset += d) {
        fftw_execute_dft(plans[s].get(), inputs[s].data() + offset, transformed.data() + offset);
    }
}

}  // namespace corvanite::tonality
