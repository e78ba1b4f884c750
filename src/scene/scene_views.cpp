/*
 * Turns a published analysis snapshot and the shell's waveform spans into the active scene's
 * per-frame views. `assemble` first reduces the scene requirements to per-product flags.
 * `locate_views` then fills each optional view from the newest ring item of the products asked for
 * with a CPU retention. Finally `check_views` validates sizes and values, and the first failing
 * check becomes the error. The views hold spans into the snapshot, and the snapshot pointer is
 * moved into the result so the snapshot outlives those spans.
 */
#include "scene/scene_views.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/contract.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

// Which products the requirements ask for: `for_views` from the first request of a product
// (its CPU retention), `any` from every request with some retention, CPU or GPU.
struct RequestedProducts {
    std::array<bool, kAnalysisProductCount> for_views{};
    std::array<bool, kAnalysisProductCount> any{};

    explicit RequestedProducts(const SceneRequirements& requirements) {
        std::array<bool, kAnalysisProductCount> seen{};
        for (const AnalysisRequest& request : requirements.requests) {
            const std::size_t i = product_index(request.product);
            // An index outside the tables is skipped, so no product can write past the two arrays.
            if (i >= kAnalysisProductCount) {
                continue;
            }
            // Only the first request of a product sets `for_views`. For example, [A with CPU
            // retention, A with GPU only] gives a view of A, while [A with GPU only, A with CPU
            // retention] gives none.
            if (!seen[i]) {
                seen[i] = true;
                for_views[i] = !request.cpu_retention.is_none();
            }
            // `any` is set by every request with some retention, so in the second order above A
            // still counts when the epoch is chosen.
            if (!request.cpu_retention.is_none() || !request.gpu_retention.is_none()) {
                any[i] = true;
            }
        }
    }

    bool view(P p) const { return for_views[product_index(p)]; }
    // True when at least one listed product gets a view; an empty list gives false.
    bool view_any(std::initializer_list<P> products) const {
        return std::ranges::any_of(products, [&](P p) { return view(p); });
    }
    bool any_of(std::initializer_list<P> products) const {
        return std::ranges::any_of(products, [&](P p) { return any[product_index(p)]; });
    }
};

template <typename T>
std::span<const T> slice(const SharedArray<T>& array) {
    // A null shared array becomes an empty span, which the checks then treat as a view without
    // bins.
    return array ? std::span<const T>(*array) : std::span<const T>();
}

// The newest item's two arrays, or empty slices for an empty ring.
template <typename T>
StereoSlice<T> newest(const HistoryRing<HistoryEntryOf<T>>& ring) {
    // Failing is left to `check_views`, which rejects empty spans only for the views the scene
    // actually requested.
    if (ring.empty()) {
        return {};
    }
    return {slice(ring.back().left), slice(ring.back().right)};
}

template <typename T>
bool matching_bins(const StereoSlice<T>& s) {
    // Two empty sides fail because left must be non-empty. Sizes 12 and 12 pass; 12 and 11 fail.
    return !s.left.empty() && s.left.size() == s.right.size();
}

template <std::size_t N>
bool all_finite(const std::array<float, N>& values) {
    // NaN and both infinities fail, while the all-zero values of an empty onset or stats ring
    // pass.
    return std::ranges::all_of(values, [](float v) { return std::isfinite(v); });
}

// The epoch of every view: the constant-Q epoch when constant-Q products are asked for and
// no product of the STFT family is (CPU or GPU), otherwise the STFT epoch.
AnalysisEpoch views_epoch(const RequestedProducts& requested, const ProductHistories& h) {
    // HPCP, mel bands, onset, the spectral statistics and the other listed products all count as
    // STFT family, so any one of them pins the epoch to the STFT clock.
    const bool stft_family = requested.any_of(
        {P::StftComplexStereo, P::StftMagnitudeStereo, P::StftPhaseStereo, P::StftPhaseDeltaStereo,
         P::StftInstantaneousFrequencyStereo, P::StftStereoPhaseDiff, P::HpcpStereo, P::MelBandsStereo,
         P::OnsetEnvelopeStereo, P::OnsetFluxSpectrumStereo, P::SpectralCentroidStereo, P::SpectralRolloffStereo,
         P::SpectralFlatnessStereo, P::SpectralPeaksStereo, P::PartialTracksStereo, P::TuningStereo,
         P::DissonanceStereo, P::PitchSalienceStereo, P::VibratoStereo});
    const bool cqt_family = requested.any_of({P::CqtComplexStereo, P::CqtMagnitudeStereo, P::CqtOctaveFoldStereo});
    // For example, a scene asking only for CQT magnitude uses `cqt_epoch`, and adding the onset
    // envelope switches every view's epoch to `stft_epoch`.
    const std::uint64_t epoch_sample = (cqt_family && !stft_family) ? h.cqt_epoch : h.stft_epoch;
    // The chosen sample index becomes an epoch together with the snapshot's sample rate and hop
    // size.
    return AnalysisEpoch::at(epoch_sample, h.sample_rate_hz, h.hop_size);
}

StftView newest_stft(const ProductHistories& h) {
    StftView stft;
    stft.magnitude = newest(h.ring<P::StftMagnitudeStereo>());
    stft.complex = newest(h.ring<P::StftComplexStereo>());
    stft.phase = newest(h.ring<P::StftPhaseStereo>());
    stft.phase_delta = newest(h.ring<P::StftPhaseDeltaStereo>());
    stft.instantaneous_frequency = newest(h.ring<P::StftInstantaneousFrequencyStereo>());
    // The stereo phase difference is one array, not a pair, so it is read from `values` and stays
    // empty while its ring is.
    if (const auto& ring = h.ring<P::StftStereoPhaseDiff>(); !ring.empty()) {
        stft.stereo_phase_diff = slice(ring.back().values);
    }
    // The sample index is the STFT epoch even when some of the STFT rings are empty.
    stft.sample_index = h.stft_epoch;
    stft.hop_size = h.hop_size;
    stft.sample_rate_hz = h.sample_rate_hz;
    return stft;
}

// Seven zeros while the ring is empty.
OnsetView newest_onset(const ProductHistories& h) {
    OnsetView onset;
    // Set before the ring check, so an empty ring still reports the current STFT epoch along with
    // zero values.
    onset.sample_index = h.stft_epoch;
    if (const auto& ring = h.ring<P::OnsetEnvelopeStereo>(); !ring.empty()) {
        const OnsetEnvelopeRecord& r = ring.back();
        onset.values = {r.left, r.right, r.mono, r.left_flux_centroid_hz, r.right_flux_centroid_hz,
                        r.left_flux_spread, r.right_flux_spread};
    }
    return onset;
}

// Six zeros while the ring is empty. The three statistics share one ring.
SpectralStatsView newest_spectral_stats(const ProductHistories& h) {
    SpectralStatsView stats;
    stats.sample_index = h.stft_epoch;
    // Only the centroid ring is read, so a scene asking just for roll-off or flatness still gets
    // the newest centroid ring entry.
    if (const auto& ring = h.ring<P::SpectralCentroidStereo>(); !ring.empty()) {
        const SpectralStatsEntry& e = ring.back();
        stats.values = {e.centroid_left_hz, e.centroid_right_hz, e.rolloff_left_hz,
                        e.rolloff_right_hz, e.flatness_left,     e.flatness_right};
    }
    return stats;
}

// Every view the scene asked for, pointing at the newest items; nothing checked yet.
SceneViews locate_views(std::span<const float> waveform_left, std::span<const float> waveform_right,
                        std::shared_ptr<const ProductHistories> histories, const RequestedProducts& requested) {
    // The reference stays valid after `histories` is moved into `views` below, because the object
    // is owned by the shared pointer, not by the local variable.
    const ProductHistories& h = *histories;
    SceneViews views;
    views.epoch = views_epoch(requested, h);
    views.histories = std::move(histories);
    // The waveform comes from the caller's spans, not from the snapshot; only the sample rate is
    // read from `h`.
    if (requested.view(P::WaveformStereo)) {
        views.waveform = WaveformView{{waveform_left, waveform_right},
                                      std::max(waveform_left.size(), waveform_right.size()),
                                      h.sample_rate_hz};
    }
    // HPCP and mel bands also pull in the whole STFT view, so a request for HPCP alone also makes
    // `check_stft` demand matching bin counts in every STFT slice.
    if (requested.view_any({P::StftMagnitudeStereo, P::StftComplexStereo, P::StftPhaseStereo,
                            P::StftPhaseDeltaStereo, P::StftInstantaneousFrequencyStereo, P::StftStereoPhaseDiff,
                            P::HpcpStereo, P::MelBandsStereo})) {
        views.stft = newest_stft(h);
    }
    if (requested.view_any({P::CqtMagnitudeStereo, P::CqtComplexStereo})) {
        // Both CQT parts are filled even when only one was asked for, and `check_cqt` then
        // requires both to have equal bin counts.
        views.cqt = CqtView{newest(h.ring<P::CqtMagnitudeStereo>()), newest(h.ring<P::CqtComplexStereo>()), h.cqt_epoch,
                            h.hop_size, h.sample_rate_hz};
    }
    if (requested.view(P::CqtOctaveFoldStereo)) {
        // Octave fold uses the CQT clock, while HPCP and mel bands below use the STFT clock.
        views.octave_fold = StereoBinsView{newest(h.ring<P::CqtOctaveFoldStereo>()), h.cqt_epoch};
    }
    if (requested.view(P::HpcpStereo)) {
        views.hpcp = StereoBinsView{newest(h.ring<P::HpcpStereo>()), h.stft_epoch};
    }
    if (requested.view(P::MelBandsStereo)) {
        views.mel_bands = StereoBinsView{newest(h.ring<P::MelBandsStereo>()), h.stft_epoch};
    }
    if (requested.view(P::OnsetEnvelopeStereo)) {
        views.onset = newest_onset(h);
    }
    if (requested.view_any({P::SpectralCentroidStereo, P::SpectralRolloffStereo, P::SpectralFlatnessStereo})) {
        views.spectral_stats = newest_spectral_stats(h);
    }
    return views;
}

Result<void> check_stft(const StftView& s) {
    const std::size_t bins = s.magnitude.left.size();
    // The left magnitude sets the expected bin count. Zero is rejected first, so an all-empty view
    // cannot pass as consistent.
    if (bins == 0) {
        return fail("STFT magnitude view must contain bins");
    }
    // Every other slice, including the single stereo phase difference, must match. For example,
    // 513 magnitude bins with a 512-bin phase slice fails.
    const std::array<std::size_t, 10> others = {
        s.magnitude.right.size(),  s.complex.left.size(),     s.complex.right.size(),
        s.phase.left.size(),       s.phase.right.size(),      s.phase_delta.left.size(),
        s.phase_delta.right.size(), s.instantaneous_frequency.left.size(),
        s.instantaneous_frequency.right.size(), s.stereo_phase_diff.size()};
    if (std::ranges::any_of(others, [&](std::size_t n) { return n != bins; })) {
        return fail("STFT view slices must have consistent bin counts");
    }
    return {};
}

Result<void> check_cqt(const CqtView& c) {
    const std::size_t bins = c.magnitude.left.size();
    if (bins == 0) {
        return fail("CQT magnitude view must contain bins");
    }
    if (c.magnitude.right.size() != bins || c.complex.left.size() != bins || c.complex.right.size() != bins) {
        return fail("CQT view slices must have consistent bin counts");
    }
    return {};
}

// What the scene will read, checked in a fixed order; the first failure is the result.
Result<void> check_views(const SceneViews& views) {
    const ProductHistories& h = *views.histories;
    // Hop and rate are checked before any view, and even when no view was requested, since the
    // epoch was derived from them.
    if (h.hop_size == 0) {
        return fail("analysis hop size must be positive");
    }
    // `isfinite` catches NaN, which would slip past the plain `<= 0` comparison alone.
    if (!std::isfinite(h.sample_rate_hz) || h.sample_rate_hz <= 0.0f) {
        return fail("analysis sample rate must be positive and finite");
    }
    // One empty side is enough to fail, even though `length` takes the larger of the two sides.
    if (views.waveform && (views.waveform->samples.left.empty() || views.waveform->samples.right.empty())) {
        return fail("waveform view must contain left/right samples");
    }
    if (views.stft) {
        if (auto checked = check_stft(*views.stft); !checked) {
            return checked;
        }
    }
    if (views.cqt) {
        if (auto checked = check_cqt(*views.cqt); !checked) {
            return checked;
        }
    }
    if (views.octave_fold && !matching_bins(views.octave_fold->bins)) {
        return fail("octave-fold view must contain matching left/right bins");
    }
    if (views.hpcp && !matching_bins(views.hpcp->bins)) {
        return fail("HPCP view must contain matching left/right bins");
    }
    if (views.mel_bands && !matching_bins(views.mel_bands->bins)) {
        return fail("mel-bands view must contain matching left/right bands");
    }
    if (views.onset && !all_finite(views.onset->values)) {
        return fail("onset values must be finite");
    }
    if (views.spectral_stats && !all_finite(views.spectral_stats->values)) {
        return fail("spectral stats values must be finite");
    }
    return {};
}

}  // namespace

Result<SceneViews> SceneViews::assemble(std::span<const float> waveform_left, std::span<const float> waveform_right,
                                        std::shared_ptr<const ProductHistories> histories,
                                        const SceneRequirements& requirements) {
    // A null snapshot stops the program as a caller error, while an inconsistent snapshot is
    // returned as an error value.
    contract(histories != nullptr, "scene views need an analysis snapshot");
    const RequestedProducts requested(requirements);
    SceneViews views = locate_views(waveform_left, waveform_right, std::move(histories), requested);
    // The error is moved out of the failed `Result<void>` into the `Result<SceneViews>`.
    if (auto checked = check_views(views); !checked) {
        return fail(std::move(checked.error()));
    }
    return views;
}

}  // namespace corvanite
