/*
 * Builds and extends the history store. `for_requests` turns each product's first request into a
 * ring length and zeroes the rings the rate gates refuse. `with_ring_lengths` builds the rings in
 * `visit_rings` order and primes them. `push_frame` then appends each emitted frame. STFT-derived
 * rings grow only when `stft_epoch` changes and CQT rings only when `cqt_epoch` changes. Record
 * rings grow only when the record's sample index differs from the newest one held.
 */
#include "analysis/product_histories.hpp"

#include <optional>

#include "analysis/history_placeholders.hpp"
#include "analysis/roughness/rate_gate.hpp"
#include "analysis/tonality/resample/supports_input_rate.hpp"

namespace corvanite {

std::uint64_t history_len_for(Retention retention) {
    switch (retention.kind) {
        case RetentionKind::None: return 0;
        case RetentionKind::Latest: return 1;
        // A retention of 0 hops still gets one slot.
        case RetentionKind::Hops: return std::max<std::uint64_t>(retention.count, 1);
        case RetentionKind::Samples: {
            // The divisor is the fixed 512, not the engine's hop.
            const std::uint64_t hops = retention.count / 512 + (retention.count % 512 != 0 ? 1 : 0);
            return std::max<std::uint64_t>(hops, 1);
        }
    }
    // Reached only when `kind` holds a value outside the listed enumerators.
    return 0;
}

namespace {

// Only the first request for a product counts; later duplicates are ignored.
// OnsetFluxSpectrumStereo uses the CPU retention alone. An unrequested product gets None, which
// gives length 0.
Retention merged_retention(std::span<const AnalysisRequest> requests, AnalysisProduct product) {
    for (const auto& request : requests) {
        if (request.product == product) {
            if (product == AnalysisProduct::OnsetFluxSpectrumStereo) {
                return request.cpu_retention;
            }
            return Retention::merge(request.cpu_retention, request.gpu_retention);
        }
    }
    return Retention::None;
}

std::uint64_t len_for(std::span<const AnalysisRequest> requests, AnalysisProduct product) {
    return history_len_for(merged_retention(requests, product));
}

// The record's own sample index (the envelope record carries it directly).
template <typename Record>
std::uint64_t record_sample_index(const Record& record) {
    return record.stamp.sample_index;
}

template <typename Record>
void push_record(HistoryRing<Record>& ring, const std::optional<Record>& record) {
    if (!ring.enabled() || !record) {
        return;
    }
    // The same record carried by several frames is stored once. The test is for difference, so a
    // record with a lower index is still appended.
    if (ring.empty() || record_sample_index(ring.back()) != record_sample_index(*record)) {
        ring.push_bounded(*record);
    }
}

template <typename T>
void push_entry(HistoryRing<HistoryEntryOf<T>>& ring, const StereoArray<T>& arrays, std::uint64_t epoch,
                std::uint64_t hop, float rate) {
    if (ring.enabled()) {
        ring.push_bounded(HistoryEntryOf<T>{arrays.left, arrays.right, epoch, hop, rate});
    }
}

// The envelope record made from the frame's onset values when the frame carries no record
// of this epoch.
OnsetEnvelopeRecord onset_envelope_from_frame(const AnalysisFrame& frame) {
    // `sample_index` is set to the STFT epoch, so the synthesized record carries the epoch it is
    // pushed for.
    OnsetEnvelopeRecord record{};
    record.sample_index = frame.stft_epoch;
    record.hop_size = frame.hop_size;
    record.sample_rate_hz = frame.sample_rate_hz;
    record.left = frame.onset_left;
    record.right = frame.onset_right;
    record.mono = frame.onset_mono;
    return record;
}

}  // namespace

ProductHistories ProductHistories::with_ring_lengths(const std::array<std::uint64_t, kHistoryRingCount>& lens,
                                                    float sample_rate_hz, std::uint64_t analysis_generation,
                                                    std::uint8_t presentation) {
    ProductHistories store;
    std::size_t i = 0;
    // `i` advances in `visit_rings` order, so `lens` must be in that same ring order.
    visit_rings(store, [&](auto& ring) { ring = std::decay_t<decltype(ring)>(lens[i++]); });
    store.analysis_generation = analysis_generation;
    store.hop_size = 512;
    store.stft_epoch = 0;
    store.cqt_epoch = 0;
    store.sample_rate_hz = sample_rate_hz;
    store.presentation = presentation;
    // Priming comes last because the placeholders are built from the tail set above.
    store.prime();
    return store;
}

ProductHistories ProductHistories::for_requests(float sample_rate_hz, std::span<const AnalysisRequest> requests,
                                                std::uint64_t analysis_generation, std::uint8_t presentation) {
    using P = AnalysisProduct;
    // Whatever was requested, the tonality ring, and the roughness and annoyance rings, get length
    // 0 when their rate gate refuses the rate.
    const bool tonality_ok = tonality::supports_input_rate(static_cast<double>(sample_rate_hz));
    const bool roughness_ok = passes_roughness_rate_gate(sample_rate_hz);
    auto len = [&](P product) { return len_for(requests, product); };
    // Ring 13 holds centroid, roll-off and flatness together, so its length comes from merging all
    // three retentions.
    const std::uint64_t stats_len = history_len_for(
        Retention::merge(Retention::merge(merged_retention(requests, P::SpectralCentroidStereo),
                                          merged_retention(requests, P::SpectralRolloffStereo)),
                         merged_retention(requests, P::SpectralFlatnessStereo)));
    // The entries follow ring order 0 … 27, with `stats_len` at index 13.
    const std::array<std::uint64_t, kHistoryRingCount> lens = {
        len(P::StftComplexStereo),
        len(P::StftMagnitudeStereo),
        len(P::StftPhaseStereo),
        len(P::StftPhaseDeltaStereo),
        len(P::StftInstantaneousFrequencyStereo),
        len(P::StftStereoPhaseDiff),
        len(P::CqtComplexStereo),
        len(P::CqtMagnitudeStereo),
        len(P::CqtOctaveFoldStereo),
        len(P::HpcpStereo),
        len(P::MelBandsStereo),
        len(P::OnsetEnvelopeStereo),
        len(P::OnsetFluxSpectrumStereo),
        stats_len,
        len(P::BroadcastLoudness),
        len(P::SpectralPeaksStereo),
        len(P::PartialTracksStereo),
        len(P::ShortTimePowerStereo),
        len(P::ExcitationStereo),
        len(P::LoudnessStereo),
        len(P::TuningStereo),
        len(P::DissonanceStereo),
        len(P::PitchSalienceStereo),
        tonality_ok ? len(P::TonalityHmsStereo) : 0,
        len(P::ModulationStereo),
        roughness_ok ? len(P::RoughnessStereo) : 0,
        roughness_ok ? len(P::AnnoyanceStereo) : 0,
        len(P::VibratoStereo),
    };
    return with_ring_lengths(lens, sample_rate_hz, analysis_generation, presentation);
}

ProductHistories ProductHistories::push_frame(const AnalysisFrame& frame) {
    // The old epochs are saved before the tail is overwritten. A fresh store has both at 0, so a
    // first frame with epoch 0 adds no array items.
    const std::uint64_t previous_stft = stft_epoch;
    const std::uint64_t previous_cqt = cqt_epoch;
    sample_rate_hz = frame.sample_rate_hz;
    hop_size = frame.hop_size;
    stft_epoch = frame.stft_epoch;
    cqt_epoch = frame.cqt_epoch;

    const std::uint64_t hop = frame.hop_size;
    const float rate = frame.sample_rate_hz;
    // "Moved" means different, not larger; an epoch that goes back also pushes.
    const bool stft_moved = frame.stft_epoch != previous_stft;
    if (stft_moved) {
        const std::uint64_t e = frame.stft_epoch;
        push_entry(stft_complex, frame.stft_complex, e, hop, rate);
        push_entry(stft_magnitude, frame.stft_magnitude, e, hop, rate);
        push_entry(stft_phase, frame.stft_phase, e, hop, rate);
        push_entry(stft_phase_delta, frame.stft_phase_delta, e, hop, rate);
        push_entry(stft_instantaneous_frequency, frame.stft_instantaneous_frequency, e, hop, rate);
        if (stft_stereo_phase_diff.enabled()) {
            stft_stereo_phase_diff.push_bounded(SingleArrayEntry{frame.stft_stereo_phase_diff, e, hop, rate});
        }
    }
    // The CQT rings follow their own epoch, independent of the STFT rings.
    if (frame.cqt_epoch != previous_cqt) {
        const std::uint64_t e = frame.cqt_epoch;
        push_entry(cqt_complex, frame.cqt_complex, e, hop, rate);
        push_entry(cqt_magnitude, frame.cqt_magnitude, e, hop, rate);
        push_entry(octave_fold, frame.octave_fold, e, hop, rate);
    }
    if (stft_moved) {
        const std::uint64_t e = frame.stft_epoch;
        push_entry(hpcp, frame.hpcp, e, hop, rate);
        push_entry(mel_bands, frame.mel_bands, e, hop, rate);
        if (onset_envelope.enabled()) {
            // The frame's envelope is used only when it belongs to this epoch; otherwise one is
            // synthesized from the frame, so the ring gains one item per STFT epoch change.
            if (frame.onset_envelope && frame.onset_envelope->sample_index == e) {
                onset_envelope.push_bounded(*frame.onset_envelope);
            } else {
                onset_envelope.push_bounded(onset_envelope_from_frame(frame));
            }
        }
        if (onset_flux_spectrum.enabled()) {
            if (frame.onset_flux_spectrum && frame.onset_flux_spectrum->stamp.sample_index == e) {
                onset_flux_spectrum.push_bounded(*frame.onset_flux_spectrum);
            } else {
                // The flux ring follows the same rule, with a placeholder for this epoch.
                onset_flux_spectrum.push_bounded(onset_flux_placeholder(e, hop, rate));
            }
        }
        if (spectral_stats.enabled()) {
            // One entry carries both channels of all three statistics.
            spectral_stats.push_bounded(SpectralStatsEntry{e, hop, rate, frame.centroid_left_hz,
                                                           frame.centroid_right_hz, frame.rolloff_left_hz,
                                                           frame.rolloff_right_hz, frame.flatness_left,
                                                           frame.flatness_right});
        }
    }
    // Record rings ignore the epochs; `push_record` skips missing records and records already
    // held.
    push_record(broadcast_loudness, frame.broadcast_loudness);
    push_record(spectral_peaks, frame.spectral_peaks);
    push_record(partial_tracks, frame.partial_tracks);
    push_record(short_time_power, frame.short_time_power);
    push_record(excitation, frame.excitation);
    push_record(loudness, frame.loudness);
    push_record(tuning, frame.tuning);
    push_record(dissonance, frame.dissonance);
    push_record(pitch_salience, frame.pitch_salience);
    push_record(tonality_hms, frame.tonality_hms);
    push_record(modulation, frame.modulation);
    push_record(roughness, frame.roughness);
    push_record(annoyance, frame.annoyance);
    push_record(vibrato, frame.vibrato);
    // The copy is made after every push, so the snapshot includes this frame.
    return *this;
}

std::array<std::uint64_t, kHistoryRingCount> ProductHistories::ring_max_lens() const {
    std::array<std::uint64_t, kHistoryRingCount> lens{};
    std::size_t i = 0;
    // Index `i` follows ring order, the same order as the lengths given to `with_ring_lengths`.
    for_each_ring([&](const auto& ring) { lens[i++] = ring.max_len(); });
    return lens;
}

std::array<std::size_t, kHistoryRingCount> ProductHistories::ring_sizes() const {
    std::array<std::size_t, kHistoryRingCount> sizes{};
    std::size_t i = 0;
    for_each_ring([&](const auto& ring) { sizes[i++] = ring.size(); });
    return sizes;
}

}  // namespace corvanite
