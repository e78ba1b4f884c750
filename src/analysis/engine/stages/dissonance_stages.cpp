/*
 * At hops that have an 8192-point spectrum, a loudness model and dissonance wanted, first fills
 * the audibility bins that the spectral peaks will read, then computes each ear's sensory
 * dissonance from its peaks and that audibility and writes it to the frame, stamped with the
 * spectrum's window. Audibility lives in the loudness model's per-ear states and is written here
 * only when the loudness stage did not fill it in full, so this runner depends on that stage
 * having run at the same hop. One scratch serves both ears, one after the other.
 */
#include "analysis/engine/stages/dissonance_stages.hpp"

#include <array>
#include <cstdint>


namespace corvanite {

// There is nothing to build; the scratch comes from default construction.
void build_dissonance_stages(DissonanceStageState& state) {}

void run_dissonance(DissonanceStageState& dissonance, HopInputs& inputs, const StageContext& context,
                    const StftStageState& stft, LoudnessStageState& loudness, AnalysisFrame& frame) {
    if (!inputs.stft_8192.has_value() || !loudness.model.has_value() || !context.wants().dissonance_wanted) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_8192;
    LoudnessModel& model = *loudness.model;
    auto& ears = model.main_states;
    if (!loudness.full_audibility) {
        // The excitation stage left the audibility to this stage: fill the bins that the
        // peaks read (every usable peak, a superset of the strongest ones that count).
        for (std::size_t ear = 0; ear < 2; ++ear) {
            std::vector<float>& audibility = ears[ear].audibility;  // 1024 values from the start
            // An ear whose audibility has an unexpected size is skipped and left as it is.
            if (audibility.size() != kZwickerBinCount) {
                continue;
            }
            const std::size_t last = audibility.size() - 1;
            // Neighbouring peaks share bins: each bin once.
            std::array<std::uint64_t, kZwickerBinCount / 64> done{};
            for (const SpectralPeak& peak : stft.peaks[ear]) {
                // The negated test also skips a NaN frequency or amplitude.
                if (!(peak.frequency_hz > 0.0f && peak.amplitude > 0.0f)) {
                    continue;
                }
                const std::size_t i =
                    audibility_position(peak.frequency_hz, context.sample_rate, audibility.size()).index;
                // Each peak reads its own bin and the one above; at the top bin both are the same
                // index, and the bit keeps it from being computed twice.
                for (const std::size_t k : {i, std::min(i + 1, last)}) {
                    std::uint64_t& word = done[k / 64];
                    const std::uint64_t bit = std::uint64_t{1} << (k % 64);
                    if ((word & bit) == 0) {
                        word |= bit;
                        audibility[k] = model.zwicker.audibility_at(loudness.short_power[ear], ears[ear], k);
                    }
                }
            }
        }
    }
    auto& scratch = dissonance.scratch;
    DissonanceRecord record;
    record.left = sensory_dissonance(stft.peaks[0], ears[0].audibility, context.sample_rate, scratch);
    record.right = sensory_dissonance(stft.peaks[1], ears[1].audibility, context.sample_rate, scratch);
    // The stamp describes the spectrum's window, which ends at its sample index.
    record.stamp =
        WindowStamp::ending_at(spectrum.sample_index, spectrum.size, spectrum.hop_size, spectrum.sample_rate_hz);
    frame.dissonance = std::move(record);
    inputs.updated = true;
}

}  // namespace corvanite
