/*
 * Turns each hop's 8192-point stereo STFT frame into per-ear views and spectral peaks.
 * build_stft_stages sizes the buffers once and picks the kernel table. run_stft_views computes
 * phases, magnitudes, the phase advance and the stereo phase difference, and publishes them into
 * the frame. run_spectral_peaks reads the instantaneous frequencies run_stft_views left in the
 * state, so it relies on that runner having handled the same frame first. keep_previous_spectrum
 * swaps the frame's bins into the state, so it belongs after both runners, which compare against
 * the previous frame it stores.
 */
#include "analysis/engine/stages/stft_stages.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include <xmmintrin.h>

#include "analysis/engine/stages/spectrum_math.hpp"

namespace corvanite {
namespace {

using spectrum_math::kTwoPiF;
// At most this many peaks per ear are published; rank_peaks keeps the loudest.
constexpr std::size_t kPublishedPeaks = 64;
// A peak is kept only when its interpolated frequency lies inside this band, both ends included.
constexpr float kPeakBandLowHz = 50.0f;
constexpr float kPeakBandHighHz = 5000.0f;


// `previous + hop == current` without overflow.
bool follows_previous(std::uint64_t previous, std::uint64_t hop, std::uint64_t current) {
    // Checking the headroom first keeps previous + hop from wrapping. For example, previous = max
    // - 1 with hop = 4 would otherwise wrap to 2 and match a current of 2.
    return previous <= std::numeric_limits<std::uint64_t>::max() - hop && previous + hop == current;
}

}  // namespace

// The same f32 wrap the vector kernels apply, so bins done on the scalar path and in vector lanes
// give identical bits.
float wrap_phase(float x) { return spectrum_math::exact_wrap_phase(x); }

// A bin counts only when its power exceeds the shared threshold; bins at or below it get no
// phase-derived frequency in the peak search.
bool bin_is_usable(std::complex<float> bin) { return spectrum_math::bin_usable(bin); }

// Sizes every per-ear buffer to kStftViewBins once, so later resizes to that length need no
// allocation. Previous bins and phases start at zero, and the kernel table is chosen once for the
// run.
void build_stft_stages(StftStageState& s) {
    for (int ear = 0; ear < 2; ++ear) {
        s.phase[ear].assign(kStftViewBins, 0.0f);
        s.phase_delta[ear].assign(kStftViewBins, 0.0f);
        s.instantaneous_frequency[ear].assign(kStftViewBins, 0.0f);
        s.magnitude[ear].assign(kStftViewBins, 0.0f);
        s.smoothed_magnitude[ear].assign(kStftViewBins, 0.0f);
        // No two adjacent bins can both be candidates, since one needs power above its lower
        // neighbour and the other power at most equal to it. That limits the peaks to about half
        // the bins.
        s.peaks[ear].reserve(kStftViewBins / 2);
    }
    s.stereo_phase_difference.assign(kStftViewBins, 0.0f);
    s.smoothing_scratch.assign(kStftViewBins, 0.0f);
    s.peak_search_scratch.power.assign(kStftViewBins, 0.0f);
    s.peak_search_scratch.level.assign(kStftViewBins, 0.0f);
    s.rank_scratch.keys.reserve(kStftViewBins / 2);
    s.rank_scratch.peaks.reserve(kStftViewBins / 2);
    for (int ear = 0; ear < 2; ++ear) {
        s.previous_bins[ear].assign(kStftViewBins, std::complex<float>(0.0f, 0.0f));
        s.previous_phase[ear].assign(kStftViewBins, 0.0f);
    }
    s.kernels = &active_spectrum_kernels();
}

// Packs the spans into one PhaseAdvanceInput for the selected kernel. `comparable` is the shortest
// of the four spans, so the vector loop only covers bins that all of them hold.
void compute_phase_advance(std::span<const std::complex<float>> bins,
                           std::span<const std::complex<float>> previous_bins, std::span<const float> phases,
                           std::span<const float> previous_phases, std::uint64_t size, std::uint64_t hop_size,
                           float sample_rate_hz, std::vector<float>& phase_delta,
                           std::vector<float>& instantaneous_frequency, const SpectrumKernels& kernels) {
    const std::size_t n = bins.size();
    phase_delta.resize(n);
    instantaneous_frequency.resize(n);
    PhaseAdvanceInput in;
    in.bins = bins.data();
    in.previous_bins = previous_bins.data();
    in.phases = phases.data();
    in.previous_phases = previous_phases.data();
    in.count = n;
    in.comparable = std::min({n, previous_bins.size(), previous_phases.size(), phases.size()});
    in.size = static_cast<float>(size);
    // Phase a bin-centre sinusoid gains per hop for each unit of bin index; the kernel multiplies
    // it by k. For example, hop 2048 and size 8192 give pi / 2 per bin index.
    in.expected_step = static_cast<float>(hop_size) * kTwoPiF / in.size;
    // Converts a phase deviation per hop into Hz as rate / (hop * 2 pi); a zero hop counts as one.
    // For example, 48000 Hz with hop 2048 gives about 3.73 Hz per radian.
    in.hz_per_radian = sample_rate_hz / (static_cast<float>(std::max<std::uint64_t>(hop_size, 1)) * kTwoPiF);
    in.sample_rate_hz = sample_rate_hz;
    in.nyquist_hz = sample_rate_hz / 2.0f;
    kernels.phase_advance(in, phase_delta.data(), instantaneous_frequency.data());
}

// Replaces each value by the mean of itself and its neighbours. The means are written to scratch
// so that each one reads unsmoothed inputs. A single value is left as it is, and an empty vector
// passes through unchanged.
void smooth_three_bins(std::vector<float>& values, std::vector<float>& scratch) {
    const std::size_t n = values.size();
    scratch.resize(n);
    if (n == 1) {
        return;
    }
    const float* v = values.data();
    float* out = scratch.data();
    // Sums run from the lowest index up; two elements at each end, three inside.
    if (n >= 2) {
        out[0] = (v[0] + v[1]) / 2.0f;
        out[n - 1] = (v[n - 2] + v[n - 1]) / 2.0f;
    }
    std::size_t i = 1;
    const __m128 three = _mm_set1_ps(3.0f);
    // Stopping while i + 4 < n keeps the last load, v[i + 4], in range and never overwrites out[n
    // - 1]. For n = 10 the loop runs for i = 1 and 5, and the scalar loop then has nothing left.
    for (; i + 4 < n; i += 4) {
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(v + i - 1), _mm_loadu_ps(v + i)), _mm_loadu_ps(v + i + 1));
        _mm_storeu_ps(out + i, _mm_div_ps(sum, three));
    }
    for (; i + 1 < n; ++i) {
        out[i] = (v[i - 1] + v[i] + v[i + 1]) / 3.0f;
    }
    std::copy(scratch.begin(), scratch.end(), values.begin());
}

// Finds local power maxima in the band and refines each with a parabola through the dB levels of
// it and its neighbours. The frequency comes from, in order, the given instantaneous frequencies,
// the phase advance against previous_bins, or the bin centre. Fewer than three bins or a zero size
// gives no peaks.
void find_spectral_peaks(std::span<const std::complex<float>> bins,
                         std::optional<std::span<const float>> instantaneous_frequencies,
                         std::optional<std::span<const std::complex<float>>> previous_bins, float sample_rate_hz,
                         std::uint64_t size, std::uint64_t hop_size, PeakSearchScratch& scratch,
                         std::vector<SpectralPeak>& peaks, const SpectrumKernels& kernels) {
    peaks.clear();
    const std::size_t n = bins.size();
    if (n < 3 || size == 0) {
        return;
    }
    const float size_f = static_cast<float>(size);
    const float nyquist = sample_rate_hz / 2.0f;
    const float bin_width = sample_rate_hz / size_f;
    const float hop_f = static_cast<float>(hop_size);
    const float hop_radians = static_cast<float>(std::max<std::uint64_t>(hop_size, 1)) * kTwoPiF;
    // The parabola's top lies within one bin of its candidate, so only bins whose
    // neighbourhood reaches into the band can yield a peak.
    std::size_t first = 1;
    // first never drops below 1, so bin j - 1 always exists. For example, at 48000 Hz and size
    // 8192 (5.86 Hz per bin), bin 9 is 52.7 Hz, so first stops at 8.
    while (first + 1 < n && sample_rate_hz * static_cast<float>(first + 1) / size_f < kPeakBandLowHz) {
        ++first;
    }
    std::size_t end = first;
    // end stays at most n - 1, so every candidate j < end has a bin j + 1. With the same numbers,
    // bin 854 is 5003.9 Hz, so end stops at 855.
    while (end + 1 < n && sample_rate_hz * static_cast<float>(end - 1) / size_f <= kPeakBandHighHz) {
        ++end;
    }
    scratch.power.resize(n);
    scratch.level.resize(n);
    // Powers and levels are filled only from first - 1 through last, which covers every candidate
    // and both its neighbours. Other scratch entries are never read.
    const std::size_t last = std::min(end, n - 1);
    for (std::size_t k = first - 1; k <= last; ++k) {
        scratch.power[k] = spectrum_math::bin_power(bins[k]);
    }
    kernels.levels_db(bins.data() + (first - 1), last - first + 2, scratch.level.data() + (first - 1));
    const float* power = scratch.power.data();
    const float* level = scratch.level.data();
    // `phases`, when given, holds the phases of bins[j] and previous_bins[j] for the phase path.
    const auto add_peak_at = [&](std::size_t j, const float* phases) {
        const float jf = static_cast<float>(j);
        const float m = level[j - 1];
        const float v = level[j];
        const float c = level[j + 1];
        const float curvature = m - 2.0f * v + c;
        float position = jf;
        // A curvature within 1e-6 dB of flat keeps the bin centre; otherwise the vertex offset is
        // clamped to one bin. For example, levels -10, -4, -6 give curvature -8 and offset 0.5 *
        // (-4) / (-8) = 0.25.
        if (!(std::abs(curvature) <= 1e-6f)) {
            position = jf + std::clamp(0.5f * (m - c) / curvature, -1.0f, 1.0f);
        }
        const float interpolated_hz = sample_rate_hz * position / size_f;
        // The negated test also rejects a NaN frequency, for which both comparisons are false.
        if (!(interpolated_hz >= kPeakBandLowHz && interpolated_hz <= kPeakBandHighHz)) {
            return;
        }

        float phase_hz;
        const float centre_hz = sample_rate_hz * jf / size_f;
        if (instantaneous_frequencies && j < instantaneous_frequencies->size()) {
            phase_hz = (*instantaneous_frequencies)[j];
        } else if (previous_bins && j < previous_bins->size() && bin_is_usable(bins[j]) &&
                   bin_is_usable((*previous_bins)[j])) {
            const float current = phases != nullptr ? phases[0] : spectrum_math::bin_phase(bins[j]);
            const float before = phases != nullptr ? phases[1] : spectrum_math::bin_phase((*previous_bins)[j]);
            const float advance = wrap_phase(current - before);
            // The deviation of the advance from the bin centre's expected advance over one hop,
            // wrapped into one turn; dividing by hop_radians and multiplying by the rate turns it
            // into Hz.
            const float deviation = wrap_phase(advance - jf * hop_f * kTwoPiF / size_f);
            phase_hz = std::clamp(centre_hz + deviation * sample_rate_hz / hop_radians, 0.0f, nyquist);
        } else {
            phase_hz = std::min(centre_hz, nyquist);
        }

        // The parabola's height at its vertex. In the example above, -4 - 0.25 * (-4) * 0.25 =
        // -3.75 dB. The amplitude below caps it at 3 dB above the bin's own level.
        const float top_db = v - 0.25f * (m - c) * (position - jf);
        SpectralPeak peak;
        peak.interpolated_hz = interpolated_hz;
        peak.bin = static_cast<std::uint32_t>(j);
        peak.amplitude = std::pow(10.0f, std::min(top_db, v + 3.0f) / 20.0f);
        const float distance = std::abs(phase_hz - interpolated_hz);
        // The phase frequency is used only within one bin width of the parabola estimate, with
        // confidence falling linearly to zero at that distance. For example, a width of 5.86 Hz
        // and a distance of 1.47 Hz give a confidence of about 0.75.
        if (bin_width > 0.0f && distance <= bin_width) {
            peak.confidence = 1.0f - distance / bin_width;
            peak.frequency_hz = phase_hz;
        } else {
            peak.confidence = 0.0f;
            peak.frequency_hz = interpolated_hz;
        }
        peak.prominence_db = v - std::max(m, c);
        peaks.push_back(peak);
    };
    // Candidates are found 64 bins at a time as a bit mask without branches (in noise they
    // come and go at random, which a branch per bin would mispredict), then visited in order.
    // Without instantaneous frequencies the peaks' phases (this frame's and the previous
    // frame's) come from the vector phase kernel, a block's candidates at a time.
    const bool phase_path = !instantaneous_frequencies && previous_bins;
    // A block holds at most 64 candidates, so 128 slots fit their current and previous bins side
    // by side.
    std::array<std::complex<float>, 128> candidate_bins{};
    std::array<float, 128> candidate_phases{};
    for (std::size_t block = first; block < end; block += 64) {
        const std::size_t block_end = std::min(block + 64, end);
        std::uint64_t candidates = 0;
        for (std::size_t j = block; j < block_end; ++j) {
            // The bitwise & evaluates all three tests without branching. The test is strict on the
            // lower neighbour, so of two equal adjacent maxima only the lower bin is taken. The
            // floor skips near-silent bins.
            const bool candidate = (power[j] >= 1e-9f) & (power[j] > power[j - 1]) & (power[j] >= power[j + 1]);
            candidates |= static_cast<std::uint64_t>(candidate) << (j - block);
        }
        if (phase_path && candidates != 0) {
            // Current bins first, then the previous ones (zero where the previous frame is short).
            const auto count = static_cast<std::size_t>(std::popcount(candidates));
            std::size_t c = 0;
            for (std::uint64_t rest = candidates; rest != 0; rest &= rest - 1, ++c) {
                const std::size_t j = block + static_cast<std::size_t>(std::countr_zero(rest));
                candidate_bins[c] = bins[j];
                candidate_bins[count + c] = j < previous_bins->size() ? (*previous_bins)[j] : std::complex<float>();
            }
            // One kernel call covers 2 * count bins: entry c is candidate c's current phase and
            // entry count + c its previous one.
            kernels.phases(candidate_bins.data(), 2 * count, candidate_phases.data());
            c = 0;
            // Visits the bits in the same low-to-high order as the gathering loop, so c names the
            // same candidate.
            for (; candidates != 0; candidates &= candidates - 1, ++c) {
                const std::size_t j = block + static_cast<std::size_t>(std::countr_zero(candidates));
                const float pair[2] = {candidate_phases[c], candidate_phases[count + c]};
                add_peak_at(j, pair);
            }
            continue;
        }
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::size_t j = block + static_cast<std::size_t>(std::countr_zero(candidates));
            add_peak_at(j, nullptr);
        }
    }
}


// Returns up to kPublishedPeaks peaks in descending amplitude. Equal amplitudes are ordered by the
// index in the key's low half, higher index first. Both scratch buffers are reused between calls.
SharedArray<SpectralPeak> rank_peaks(std::span<const SpectralPeak> peaks, PeakRankScratch& scratch) {
    // Rank 64-bit keys (amplitude in IEEE total order above, position below) rather than
    // whole records; ties may come in any order, so only the kept head is sorted.
    std::vector<std::uint64_t>& keys = scratch.keys;
    keys.clear();
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(peaks[i].amplitude);
        // Flipping all bits of negatives and the sign of positives orders as the total order.
        const std::uint32_t order = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
        keys.push_back((static_cast<std::uint64_t>(order) << 32) | static_cast<std::uint32_t>(i));
    }
    const std::size_t kept = std::min(keys.size(), kPublishedPeaks);
    const auto head_end = keys.begin() + static_cast<std::ptrdiff_t>(kept);
    if (kept < keys.size()) {
        // nth_element moves the kept largest keys to the front in linear time; only that head is
        // then sorted.
        std::nth_element(keys.begin(), head_end, keys.end(), std::greater<>());
    }
    std::sort(keys.begin(), head_end, std::greater<>());
    scratch.peaks.clear();
    for (auto it = keys.begin(); it != head_end; ++it) {
        scratch.peaks.push_back(peaks[static_cast<std::uint32_t>(*it)]);
    }
    return share_copy(scratch.peaks.data(), kept);
}

// Swaps instead of copying: the frame's bins move into the state and the state's older buffers go
// back into the frame. Phases are swapped only when computed this hop; after a swap, s.phase holds
// the older phases until it is overwritten.
void keep_previous_spectrum(StftStageState& state, StftFrame& spectrum, bool phases_computed) {
    state.previous_sample_index = spectrum.sample_index;
    state.previous_bins[0].swap(spectrum.left);
    state.previous_bins[1].swap(spectrum.right);
    if (phases_computed) {
        state.previous_phase[0].swap(state.phase[0]);
        state.previous_phase[1].swap(state.phase[1]);
    }
}

// Does nothing without an 8192-point frame. Magnitudes are always computed; phases, phase advance,
// stereo difference, smoothing and publishing happen only when the views are wanted.
void run_stft_views(StftStageState& stft, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame) {
    if (!inputs.stft_8192) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    auto& s = stft;
    const std::vector<std::complex<float>>* bins[2] = {&spectrum.left, &spectrum.right};
    const bool wanted = context.wants().stft_views_wanted;
    const float rate = spectrum.sample_rate_hz;
    const std::uint64_t size = spectrum.size;

    if (wanted) {
        for (int ear = 0; ear < 2; ++ear) {
            const auto& b = *bins[ear];
            s.phase[ear].resize(b.size());
            s.kernels->phases(b.data(), b.size(), s.phase[ear].data());
        }
        // The phase advance is valid only against the frame exactly one hop earlier with the same
        // bin counts; after a gap or a resize, the phases would belong to unrelated frames.
        bool continuous = follows_previous(s.previous_sample_index, context.hop_size, spectrum.sample_index);
        for (int ear = 0; ear < 2; ++ear) {
            continuous = continuous && s.previous_bins[ear].size() == bins[ear]->size() &&
                         s.previous_phase[ear].size() == bins[ear]->size();
        }
        for (int ear = 0; ear < 2; ++ear) {
            const auto& b = *bins[ear];
            if (continuous) {
                compute_phase_advance(b, s.previous_bins[ear], s.phase[ear], s.previous_phase[ear], size,
                                      context.hop_size, rate, s.phase_delta[ear], s.instantaneous_frequency[ear],
                                      *s.kernels);
                continue;
            }
            // Without a continuous previous frame, the deltas are zero and each frequency is the
            // bin centre capped at Nyquist. For example, bin 100 at 48000 Hz and size 8192 gives
            // 585.9 Hz.
            s.phase_delta[ear].assign(b.size(), 0.0f);
            s.instantaneous_frequency[ear].resize(b.size());
            const float nyquist = rate / 2.0f;
            for (std::size_t k = 0; k < b.size(); ++k) {
                s.instantaneous_frequency[ear][k] =
                    std::min(static_cast<float>(k) * rate / static_cast<float>(size), nyquist);
            }
        }
    }

    // A zero size is taken as one so the scale handed to the kernel is never zero.
    const float scale = static_cast<float>(std::max<std::uint64_t>(size, 1));
    for (int ear = 0; ear < 2; ++ear) {
        const auto& b = *bins[ear];
        s.magnitude[ear].resize(b.size());
        s.kernels->magnitudes(b.data(), b.size(), scale, s.magnitude[ear].data());
    }
    if (!wanted) {
        return;
    }

    // The stereo difference covers only the bins both ears have.
    const std::size_t common = std::min(bins[0]->size(), bins[1]->size());
    s.stereo_phase_difference.resize(common);
    s.kernels->stereo_phase_difference(bins[0]->data(), bins[1]->data(), s.phase[0].data(), s.phase[1].data(), common,
                                       s.stereo_phase_difference.data());
    for (int ear = 0; ear < 2; ++ear) {
        // Smoothing runs on a copy, so the unsmoothed magnitudes stay in the state; only the
        // smoothed ones are published.
        s.smoothed_magnitude[ear].assign(s.magnitude[ear].begin(), s.magnitude[ear].end());
        smooth_three_bins(s.smoothed_magnitude[ear], s.smoothing_scratch);
    }
    stamp_stft_epoch(frame, spectrum);
    frame.stft_complex = {share_copy(spectrum.left), share_copy(spectrum.right)};
    frame.stft_phase = {share_copy(s.phase[0]), share_copy(s.phase[1])};
    frame.stft_phase_delta = {share_copy(s.phase_delta[0]), share_copy(s.phase_delta[1])};
    frame.stft_instantaneous_frequency = {share_copy(s.instantaneous_frequency[0]),
                                          share_copy(s.instantaneous_frequency[1])};
    frame.stft_stereo_phase_diff = share_copy(s.stereo_phase_difference);
    frame.stft_magnitude = {share_copy(s.smoothed_magnitude[0]), share_copy(s.smoothed_magnitude[1])};
    inputs.updated = true;
}

// Peaks are searched for both ears on every frame, so s.peaks stays current even when not wanted;
// only ranking and publishing depend on spectral_peaks_wanted.
void run_spectral_peaks(StftStageState& stft, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame) {
    if (!inputs.stft_8192) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    auto& s = stft;
    const std::vector<std::complex<float>>* bins[2] = {&spectrum.left, &spectrum.right};
    const bool continuous = follows_previous(s.previous_sample_index, context.hop_size, spectrum.sample_index);
    for (int ear = 0; ear < 2; ++ear) {
        std::optional<std::span<const float>> frequencies;
        // Uses the frequencies run_stft_views stored in the state, so they must come from this
        // same frame.
        if (context.wants().stft_views_wanted) {
            frequencies = std::span<const float>(s.instantaneous_frequency[ear]);
        }
        std::optional<std::span<const std::complex<float>>> previous;
        // The previous bins feed the phase path only when this frame follows one hop on with the
        // same bin count.
        if (continuous && s.previous_bins[ear].size() == bins[ear]->size()) {
            previous = std::span<const std::complex<float>>(s.previous_bins[ear]);
        }
        find_spectral_peaks(*bins[ear], frequencies, previous, spectrum.sample_rate_hz, spectrum.size,
                            context.hop_size, s.peak_search_scratch, s.peaks[ear], *s.kernels);
    }
    if (!context.wants().spectral_peaks_wanted) {
        return;
    }
    SpectralPeaksRecord record;
    // Both ears go through the same rank scratch, one after the other.
    record.left = rank_peaks(s.peaks[0], s.rank_scratch);
    record.right = rank_peaks(s.peaks[1], s.rank_scratch);
    record.stamp =
        WindowStamp::ending_at(spectrum.sample_index, spectrum.size, spectrum.hop_size, spectrum.sample_rate_hz);
    frame.spectral_peaks = std::move(record);
    inputs.updated = true;
}

}  // namespace corvanite
