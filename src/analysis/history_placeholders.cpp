/*
 * Makes the zero-filled items that prime a fresh history store, and the store's create and prime
 * that use them. Small helpers give shared immutable zero arrays and the rate-dependent window
 * lengths of some placeholders. create enables every ring at length 1 except the three that the
 * tonality and roughness rate gates can switch off. prime then goes through the rings in table
 * order and pushes into each enabled one a single item whose arrays have the engine's lengths,
 * whose axes are filled in, and whose stamp ends at sample 0, or at the store's epoch for the
 * array and onset rings.
 */
#include "analysis/history_placeholders.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/engine/modulation_axes.hpp"
#include "analysis/product_histories.hpp"
#include "analysis/roughness/rate_gate.hpp"
#include "analysis/tonality/resample/supports_input_rate.hpp"
#include "core/numeric.hpp"

namespace corvanite {

// Each call makes a new immutable vector of n zeros; an n of 0 gives an empty vector.
SharedF32 zeroed_shared_f32(std::size_t n) { return std::make_shared<const std::vector<float>>(n, 0.0f); }

SharedC32 zeroed_shared_complex(std::size_t n) {
    return std::make_shared<const std::vector<std::complex<float>>>(n, std::complex<float>(0.0f, 0.0f));
}

OnsetFluxSpectrumRecord onset_flux_placeholder(std::uint64_t stft_epoch, std::uint64_t hop_size, float sample_rate_hz) {
    OnsetFluxSpectrumRecord record{};
    record.left = zeroed_shared_f32(kStftViewBins);
    record.right = zeroed_shared_f32(kStftViewBins);
    // Unlike the record placeholders, this stamp ends at the given STFT epoch, with an 8192-sample
    // window matching fft_size.
    record.stamp = WindowStamp::ending_at(stft_epoch, 8192, hop_size, sample_rate_hz);
    record.fft_size = 8192;
    return record;
}

std::uint64_t broadcast_placeholder_window(float sample_rate_hz) {
    // The rate is floored at 1 Hz and the block length rounded to whole samples: 48000 Hz gives
    // 480-sample blocks and a window of 19200, while a rate of 0 gives max(0, 1) = 1 block sample
    // and a window of 40.
    const double blocks = std::round(static_cast<double>(std::max(sample_rate_hz, 1.0f)) * 0.01);
    return 40 * std::max<std::uint64_t>(saturating_cast<std::uint64_t>(blocks), 1);
}

std::uint64_t tonality_placeholder_window(float sample_rate_hz) {
    // 48000 Hz gives 8192, and 44100 Hz gives round(7526.4) = 7526.
    return saturating_cast<std::uint64_t>(std::round(static_cast<double>(sample_rate_hz) * 0.17066666666666666));
}

std::uint64_t roughness_placeholder_window(float sample_rate_hz) {
    // The product is formed in float and truncated by the cast: 48000 Hz gives 9600.
    return saturating_cast<std::uint64_t>(0.2f * sample_rate_hz);
}

namespace {

template <typename T>
HistoryEntryOf<T> zero_entry(std::size_t n, std::uint64_t epoch, std::uint64_t hop, float rate) {
    // The zero arrays are float or complex depending on T; each ear gets its own array of n
    // values, followed by epoch, hop and rate.
    if constexpr (std::is_same_v<T, float>) {
        return {zeroed_shared_f32(n), zeroed_shared_f32(n), epoch, hop, rate};
    } else {
        return {zeroed_shared_complex(n), zeroed_shared_complex(n), epoch, hop, rate};
    }
}

template <typename Record>
void prime_stamped(HistoryRing<Record>& ring, std::uint64_t window, std::uint64_t hop, float rate) {
    if (ring.enabled()) {
        Record record{};
        // Only the stamp is set, ending at sample 0; every other field keeps its value-initialised
        // default.
        record.stamp = WindowStamp::ending_at(0, window, hop, rate);
        ring.push_bounded(std::move(record));
    }
}

}  // namespace

ProductHistories ProductHistories::create(float sample_rate_hz) {
    const bool tonality_ok = tonality::supports_input_rate(static_cast<double>(sample_rate_hz));
    const bool roughness_ok = passes_roughness_rate_gate(sample_rate_hz);
    std::array<std::uint64_t, kHistoryRingCount> lens;
    lens.fill(1);
    // These hard-coded indices follow the row order of kProductRings, so adding or moving a row
    // there must update them; every other ring gets one slot.
    lens[23] = tonality_ok ? 1 : 0;   // TonalityHmsStereo
    lens[25] = roughness_ok ? 1 : 0;  // RoughnessStereo
    lens[26] = roughness_ok ? 1 : 0;  // AnnoyanceStereo
    return with_ring_lengths(lens, sample_rate_hz, 0, kNoPresentation);
}

void ProductHistories::prime() {
    const std::uint64_t h = hop_size;
    const float r = sample_rate_hz;
    const std::uint64_t se = stft_epoch;
    const std::uint64_t ce = cqt_epoch;

    auto prime_entry = [](auto& ring, std::size_t n, std::uint64_t epoch, std::uint64_t hop, float rate) {
        using Entry = typename std::decay_t<decltype(ring[0])>;
        if (ring.enabled()) {
            // The value type of the left array decides between float and complex zeros for the
            // entry.
            ring.push_bounded(zero_entry<typename decltype(Entry::left)::element_type::value_type>(n, epoch, hop, rate));
        }
    };
    prime_entry(stft_complex, kStftViewBins, se, h, r);
    prime_entry(stft_magnitude, kStftViewBins, se, h, r);
    prime_entry(stft_phase, kStftViewBins, se, h, r);
    prime_entry(stft_phase_delta, kStftViewBins, se, h, r);
    prime_entry(stft_instantaneous_frequency, kStftViewBins, se, h, r);
    // This ring keeps one array per item instead of a left/right pair.
    if (stft_stereo_phase_diff.enabled()) {
        stft_stereo_phase_diff.push_bounded(SingleArrayEntry{zeroed_shared_f32(kStftViewBins), se, h, r});
    }
    prime_entry(cqt_complex, kCqtViewBins, ce, h, r);
    prime_entry(cqt_magnitude, kCqtViewBins, ce, h, r);
    prime_entry(octave_fold, kOctaveFoldBins, ce, h, r);
    prime_entry(hpcp, kHpcpBins, se, h, r);
    prime_entry(mel_bands, kMelBandCount, se, h, r);
    if (onset_envelope.enabled()) {
        OnsetEnvelopeRecord record{};
        // The envelope record sits at the STFT epoch rather than at sample 0; its values stay
        // zero.
        record.sample_index = se;
        record.hop_size = h;
        record.sample_rate_hz = r;
        onset_envelope.push_bounded(record);
    }
    if (onset_flux_spectrum.enabled()) {
        onset_flux_spectrum.push_bounded(onset_flux_placeholder(se, h, r));
    }
    if (spectral_stats.enabled()) {
        spectral_stats.push_bounded(SpectralStatsEntry{se, h, r});
    }
    prime_stamped(broadcast_loudness, broadcast_placeholder_window(r), h, r);
    if (spectral_peaks.enabled()) {
        SpectralPeaksRecord record{};
        record.left = std::make_shared<const std::vector<SpectralPeak>>();
        record.right = std::make_shared<const std::vector<SpectralPeak>>();
        record.stamp = WindowStamp::ending_at(0, 8192, h, r);
        spectral_peaks.push_bounded(std::move(record));
    }
    if (partial_tracks.enabled()) {
        PartialTracksRecord record{};
        record.left = std::make_shared<const std::vector<PartialTrackItem>>();
        record.right = std::make_shared<const std::vector<PartialTrackItem>>();
        record.stamp = WindowStamp::ending_at(0, 8192, h, r);
        partial_tracks.push_bounded(std::move(record));
    }
    if (short_time_power.enabled()) {
        ShortTimePowerRecord record{};
        record.left = zeroed_shared_f32(1024);
        record.right = zeroed_shared_f32(1024);
        record.stamp = WindowStamp::ending_at(0, 2048, h, r);
        // At 48000 Hz this gives a bin_hz of 23.4375.
        record.bin_hz = r * 0.00048828125f;
        short_time_power.push_bounded(std::move(record));
    }
    // One Bark axis, 0.1 ... 24.0, shared by the excitation and loudness placeholders.
    SharedF32 bark_axis;
    // k = 0 gives 0.1 and k = 239 gives 24.0; when both rings are disabled the pointer stays empty
    // and is never read.
    if (excitation.enabled() || loudness.enabled()) {
        std::vector<float> axis(240);
        for (std::size_t k = 0; k < axis.size(); ++k) {
            axis[k] = (static_cast<float>(k) + 1.0f) * 0.1f;
        }
        bark_axis = share_copy(axis);
    }
    if (excitation.enabled()) {
        ExcitationRecord record{};
        record.bark_axis = bark_axis;
        record.excitation_left = zeroed_shared_f32(240);
        record.excitation_right = zeroed_shared_f32(240);
        record.mask_left = zeroed_shared_f32(240);
        record.mask_right = zeroed_shared_f32(240);
        record.audibility_left = zeroed_shared_f32(1024);
        record.audibility_right = zeroed_shared_f32(1024);
        record.stamp = WindowStamp::ending_at(0, 2048, h, r);
        excitation.push_bounded(std::move(record));
    }
    if (loudness.enabled()) {
        LoudnessRecord record{};
        record.bark_axis = bark_axis;
        for (LoudnessEarSummary* ear : {&record.left, &record.right}) {
            ear->specific_loudness = zeroed_shared_f32(240);
            ear->loudness_sone = 0.0f;
            ear->loudness_level_phon = 2.7970454692840576f;  // 40 x 0.0005^0.35: the level of 0 sone
        }
        record.stamp = WindowStamp::ending_at(0, 2048, h, r);
        record.sound_field = SoundField::Free;
        // The byte 0xff (no presentation) falls back to StereoEarSignals; any other byte is taken
        // as the Presentation value it encodes.
        record.presentation = presentation == kNoPresentation ? Presentation::StereoEarSignals
                                                              : static_cast<Presentation>(presentation);
        loudness.push_bounded(std::move(record));
    }
    prime_stamped(tuning, 8192, h, r);
    if (dissonance.enabled()) {
        DissonanceRecord record{};
        record.left.pairs = std::make_shared<const std::vector<DissonancePair>>();
        record.right.pairs = std::make_shared<const std::vector<DissonancePair>>();
        record.stamp = WindowStamp::ending_at(0, 8192, h, r);
        dissonance.push_bounded(std::move(record));
    }
    if (pitch_salience.enabled()) {
        std::vector<float> axis(kCqtViewBins);
        for (std::size_t k = 0; k < axis.size(); ++k) {
            // Gives 144 bins per octave from 27.5 Hz: k = 0 gives 27.5, k = 144 gives 55, k = 288
            // gives 110.
            axis[k] = std::exp2(static_cast<float>(k) / 144.0f) * 27.5f;
        }
        PitchSalienceRecord record{};
        record.pitch_axis = share_copy(axis);
        for (PitchSalienceResult* ear : {&record.left, &record.right}) {
            ear->salience = zeroed_shared_f32(kCqtViewBins);
            ear->candidates = std::make_shared<const std::vector<PitchCandidate>>();
        }
        record.stamp = WindowStamp::ending_at(0, 8192, h, r);
        pitch_salience.push_bounded(std::move(record));
    }
    if (tonality_hms.enabled()) {
        std::vector<float> centres(53);
        for (std::size_t i = 0; i < centres.size(); ++i) {
            // z runs from 0.5 to 26.5 in steps of 0.5 over the 53 bands.
            const double z = 0.5 * static_cast<double>(i + 1);
            centres[i] = static_cast<float>(506.3590852904821 * std::sinh(0.1618 * z));
        }
        TonalityHmsRecord record{};
        record.left.specific_tonality = zeroed_shared_f32(53);
        record.right.specific_tonality = zeroed_shared_f32(53);
        record.band_centres_hz = share_copy(centres);
        record.stamp = WindowStamp::ending_at(0, tonality_placeholder_window(r), h, r);
        tonality_hms.push_bounded(std::move(record));
    }
    if (modulation.enabled()) {
        // The engine's modulation axis: steps of the hop rate over 256, up to 32 Hz.
        const float step = std::max(r, 1.0f) / static_cast<float>(std::max<std::uint64_t>(h, 1)) * 0.00390625f;
        // floor(32 / 0.3662) = 87 points at 48000 Hz; the clamp keeps the count between 1 and 127
        // whatever the rate.
        const std::uint64_t n = std::clamp<std::uint64_t>(saturating_cast<std::uint64_t>(std::floor(32.0f / step)), 1, 127);
        std::vector<float> band_axis(24);
        for (std::size_t b = 0; b < band_axis.size(); ++b) {
            band_axis[b] = static_cast<float>(b) + 0.5f;
        }
        ModulationRecord record{};
        record.modulation_axis = share_copy(frequency_axis(step, 1, n));
        record.band_axis = share_copy(band_axis);
        // Both ears point at the same zero arrays, with 24 bands times n points in the band
        // spectra (2088 values at 48000 Hz, hop 512).
        const SharedF32 band_spectra = zeroed_shared_f32(24 * n);
        const SharedF32 fluctuation_spectrum = zeroed_shared_f32(n);
        for (ModulationResult* ear : {&record.left, &record.right}) {
            ear->band_spectra = band_spectra;
            ear->fluctuation_spectrum = fluctuation_spectrum;
        }
        // The modulation window spans 256 hops, 131072 samples at hop 512; the vibrato placeholder
        // below uses the same length.
        record.stamp = WindowStamp::ending_at(0, 256 * h, h, r);
        modulation.push_bounded(std::move(record));
    }
    if (roughness.enabled()) {
        std::vector<float> band_z(RoughnessAnalyzer::kBandCount);
        for (std::size_t i = 0; i < band_z.size(); ++i) {
            // Band positions run 0.5, 1.0, 1.5 and so on in half steps, one per analyser band.
            band_z[i] = 0.5f * static_cast<float>(i + 1);
        }
        RoughnessRecord record{};
        record.band_z = share_copy(band_z);
        record.left.specific = zeroed_shared_f32(RoughnessAnalyzer::kBandCount);
        record.right.specific = zeroed_shared_f32(RoughnessAnalyzer::kBandCount);
        record.stamp = WindowStamp::ending_at(0, roughness_placeholder_window(r), h, r);
        record.envelope_rate_hz = r / static_cast<float>(roughness_decimation(r));
        roughness.push_bounded(std::move(record));
    }
    prime_stamped(annoyance, 2048, h, r);
    prime_stamped(vibrato, 256 * h, h, r);
}

}  // namespace corvanite
