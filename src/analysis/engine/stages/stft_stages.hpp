#pragma once
// STFT-domain stages: `stft_views` (stage 0) and `spectral_peaks` (stage 4).
//
// `stft_views` derives the per-bin views of both ears from the hop's 8192-point frame
// and always keeps the raw magnitude lists that the onset stage reads; `spectral_peaks`
// finds each ear's peaks, keeps the full lists in `peaks` for the later stages (hpcp,
// tuning, pitch salience, dissonance, partial tracks) and publishes the 64 strongest.

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/engine/hop_inputs.hpp"
#include "analysis/engine/stages/stage_context.hpp"
#include "analysis/engine/records/spectral_peaks_record.hpp"
#include "analysis/engine/stages/spectrum_kernels.hpp"

namespace corvanite {

// Working lists of `find_spectral_peaks`: power and level of the bins it looks at.
struct PeakSearchScratch {
    std::vector<float> power;  // re^2 + im^2
    std::vector<float> level;  // 20 log10(max(|bin|, 1e-12)) dB
};

// Working lists of `rank_peaks`.
struct PeakRankScratch {
    std::vector<std::uint64_t> keys;
    std::vector<SpectralPeak> peaks;
};

struct StftStageState {
    std::vector<float> phase[2];                    // atan2(im, re) of this hop
    std::vector<float> phase_delta[2];              // radians in [-pi, pi)
    std::vector<float> instantaneous_frequency[2];  // Hz
    std::vector<float> stereo_phase_difference;     // wrapped left - right phase
    std::vector<float> magnitude[2];                // |X_k| / N, unsmoothed (read by onset)
    std::vector<float> smoothed_magnitude[2];       // three-bin mean (published)
    std::vector<float> smoothing_scratch;
    std::vector<SpectralPeak> peaks[2];             // all peaks of this hop, ascending bin
    PeakSearchScratch peak_search_scratch;
    PeakRankScratch rank_scratch;
    // The previous hop's 8192-point spectrum (4096 zero bins and phases at construction),
    // kept by `keep_previous_spectrum` after all stages of a hop.
    std::uint64_t previous_sample_index = 0;
    std::vector<std::complex<float>> previous_bins[2];
    std::vector<float> previous_phase[2];
    // The per-bin loops for this processor, chosen at construction.
    const SpectrumKernels* kernels = &scalar_spectrum_kernels();
};

void build_stft_stages(StftStageState& s);

// Keeps the hop's spectrum as the previous one, after all stages of the hop have read it:
// its bins move into the state (the spectrum is dropped after this), and this hop's phases
// when `stft_views` computed them.
void keep_previous_spectrum(StftStageState& state, StftFrame& spectrum, bool phases_computed);

// Wraps an angle into [-pi, pi) with the f32 values of pi and 2 pi.
float wrap_phase(float radians);

// Whether a bin carries enough power for its phase to mean anything (re^2 + im^2 > 9.999999e-9).
bool bin_is_usable(std::complex<float> bin);

// One channel's phase delta (deviation of each bin's phase advance from the expected one)
// and instantaneous frequency; bins without a usable previous bin get 0 and the
// bin-centre frequency. Outputs take the length of `bins`.
void compute_phase_advance(std::span<const std::complex<float>> bins,
                           std::span<const std::complex<float>> previous_bins, std::span<const float> phases,
                           std::span<const float> previous_phases, std::uint64_t size, std::uint64_t hop_size,
                           float sample_rate_hz, std::vector<float>& phase_delta,
                           std::vector<float>& instantaneous_frequency,
                           const SpectrumKernels& kernels = active_spectrum_kernels());

// Replaces `values` by its centred three-bin mean (two bins at each end).
void smooth_three_bins(std::vector<float>& values, std::vector<float>& scratch);

// One channel's peaks between 50 and 5000 Hz, ascending bin, with parabolic and
// phase-based frequency refinement. `instantaneous_frequencies` (when given) supplies
// the phase frequency; otherwise `previous_bins` (when given) gives a phase-vocoder
// estimate; otherwise the bin centre is used. `peaks` is emptied first.
void find_spectral_peaks(std::span<const std::complex<float>> bins,
                         std::optional<std::span<const float>> instantaneous_frequencies,
                         std::optional<std::span<const std::complex<float>>> previous_bins, float sample_rate_hz,
                         std::uint64_t size, std::uint64_t hop_size, PeakSearchScratch& scratch,
                         std::vector<SpectralPeak>& peaks, const SpectrumKernels& kernels = active_spectrum_kernels());

// At most 64 peaks, largest amplitude first (IEEE total order), as one shared list.
SharedArray<SpectralPeak> rank_peaks(std::span<const SpectralPeak> peaks, PeakRankScratch& scratch);

void run_stft_views(StftStageState& stft, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame);
void run_spectral_peaks(StftStageState& stft, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame);

}  // namespace corvanite
