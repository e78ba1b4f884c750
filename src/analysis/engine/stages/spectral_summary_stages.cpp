/*
 * Runs the onset, mel-band and spectral-statistics stages on the engine's 8192-point frame for
 * both ears, after setup has sized their buffers and built the mel bank and bin-frequency table
 * once. At every hop that carries the frame, each stage computes its values before checking
 * whether they are wanted. Onset does this so previous_magnitude stays one hop behind, and mel and
 * statistics simply compute first. Only wanted results are then written into the AnalysisFrame,
 * which is stamped from the spectrum, and inputs.updated is set.
 */
#include "analysis/engine/stages/spectral_summary_stages.hpp"

#include "analysis/engine/stages/onset.hpp"
#include "analysis/engine/stages/spectral_statistics.hpp"

namespace corvanite {

void build_spectral_summary_stages(SpectralSummaryStageState& s, const StageSetup& setup) {
    for (int ear = 0; ear < 2; ++ear) {
        s.previous_magnitude[ear].assign(kStftViewBins, 0.0f);
        s.mel_values[ear].assign(kMelBandCount, 0.0f);
    }
    s.mel_bank = build_mel_bank(setup.sample_rate);
    // The table fits only N = 2 * kStftViewBins at the setup rate; run_spectral_stats checks both
    // before passing it.
    s.bin_hz = bin_frequencies_hz(kStftViewBins, setup.sample_rate, 2 * kStftViewBins);
}

void run_onset(SpectralSummaryStageState& spectral_summary, HopInputs& inputs, const StageContext& context,
               const StftStageState& stft, AnalysisFrame& frame) {
    if (!inputs.stft_8192) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    SpectralSummaryStageState& s = spectral_summary;
    const bool flux_wanted = context.wants().onset_flux_wanted;
    // Called at every hop that has the frame, wanted or not, so the previous magnitudes advance.
    // The flux spectrum targets are null unless flux is wanted.
    const std::array<OnsetMeasure, 2> measures = measure_onset_pair(
        stft.magnitude[0], stft.magnitude[1], {&s.previous_magnitude[0], &s.previous_magnitude[1]},
        spectrum.sample_rate_hz, spectrum.size,
        {flux_wanted ? &s.flux_spectrum[0] : nullptr, flux_wanted ? &s.flux_spectrum[1] : nullptr});
    if (context.wants().onset_envelope_wanted) {
        stamp_stft_epoch(frame, spectrum);
        frame.onset_left = measures[0].onset;
        frame.onset_right = measures[1].onset;
        // The mono onset is the plain mean of the ears; for example, 0.2 and 0.6 give 0.4.
        frame.onset_mono = (measures[0].onset + measures[1].onset) * 0.5f;
        frame.onset_envelope = OnsetEnvelopeRecord{
            spectrum.sample_index,      spectrum.hop_size,          spectrum.sample_rate_hz,
            frame.onset_left,           frame.onset_right,          frame.onset_mono,
            measures[0].flux_centroid_hz, measures[1].flux_centroid_hz, measures[0].flux_spread,
            measures[1].flux_spread};
        inputs.updated = true;
    }
    if (flux_wanted) {
        // Stamped again here because flux can be wanted while the envelope is not.
        stamp_stft_epoch(frame, spectrum);
        frame.onset_flux_spectrum = OnsetFluxSpectrumRecord{
            share_copy(s.flux_spectrum[0]), share_copy(s.flux_spectrum[1]),
            WindowStamp::ending_at(spectrum.sample_index, spectrum.size, spectrum.hop_size, spectrum.sample_rate_hz),
            spectrum.size};
        inputs.updated = true;
    }
}

void run_mel_bands(SpectralSummaryStageState& spectral_summary, HopInputs& inputs, const StageContext& context,
                   AnalysisFrame& frame) {
    if (!inputs.stft_8192) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    SpectralSummaryStageState& s = spectral_summary;
    const std::vector<std::complex<float>>* bins[2] = {&spectrum.left, &spectrum.right};
    for (int ear = 0; ear < 2; ++ear) {
        // Resized to the bank's band count at each hop, so the buffers follow the bank whatever
        // its size.
        s.mel_values[ear].resize(s.mel_bank.size());
        for (std::size_t b = 0; b < s.mel_bank.size(); ++b) {
            s.mel_values[ear][b] = mel_band_energy(s.mel_bank[b], *bins[ear]);
        }
    }
    // The energies are already stored at this point, so mel_values hold the latest hop even when
    // nothing is published.
    if (!context.wants().mel_bands_wanted) {
        return;
    }
    stamp_stft_epoch(frame, spectrum);
    frame.mel_bands = {share_copy(s.mel_values[0]), share_copy(s.mel_values[1])};
    inputs.updated = true;
}

void run_spectral_stats(SpectralSummaryStageState& spectral_summary, HopInputs& inputs, const StageContext& context,
                        AnalysisFrame& frame) {
    if (!inputs.stft_8192) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    // The engine's 8192-point frames carry its rate, so the table built with it applies.
    const bool tabled = spectrum.size == 2 * kStftViewBins && spectrum.sample_rate_hz == context.sample_rate;
    const std::span<const float> bin_hz = tabled ? std::span<const float>(spectral_summary.bin_hz)
                                                 : std::span<const float>();
    const SpectralStatistics left = spectral_statistics(spectrum.left, spectrum.sample_rate_hz, spectrum.size, bin_hz);
    const SpectralStatistics right =
        spectral_statistics(spectrum.right, spectrum.sample_rate_hz, spectrum.size, bin_hz);
    if (!context.wants().spectral_statistics_wanted) {
        return;
    }
    stamp_stft_epoch(frame, spectrum);
    frame.centroid_left_hz = left.centroid_hz;
    frame.centroid_right_hz = right.centroid_hz;
    frame.rolloff_left_hz = left.rolloff_hz;
    frame.rolloff_right_hz = right.rolloff_hz;
    frame.flatness_left = left.flatness;
    frame.flatness_right = right.flatness;
    inputs.updated = true;
}

}  // namespace corvanite
