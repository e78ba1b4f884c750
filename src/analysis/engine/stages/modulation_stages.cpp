/*
 * Runs the modulation and annoyance stages on top of the loudness model. run_modulation pushes
 * each hop's band means into the modulation histories and, every fourth hop, analyses both ears.
 * It stores their fluctuation totals, which run_annoyance later combines with N5, DIN sharpness
 * and roughness into psychoacoustic annoyance per ear. Both read states that the loudness stages
 * updated earlier in the hop, and annoyance sees the fluctuation values from the latest analysis.
 */
#include "analysis/engine/stages/modulation_stages.hpp"

#include <algorithm>
#include <cmath>


namespace corvanite {
namespace {

constexpr std::size_t kPointsPerBand = 10;
constexpr std::uint64_t kAnalysisEveryHops = 4;

}  // namespace

void build_modulation_stages(ModulationStageState& state, const StageSetup& setup) {
    // Annoyance needs the block for its fluctuation totals even when modulation is not wanted.
    if (setup.stage_flags.annoyance_enabled || setup.wants.modulation_wanted) {
        state.block.emplace(setup.sample_rate, setup.hop_size);
    }
}

void run_modulation(ModulationStageState& modulation, HopInputs& inputs, const StageContext& context,
                    const LoudnessStageState& loudness, AnalysisFrame& frame) {
    if (!inputs.stft_2048.has_value() || !loudness.model.has_value() ||
        !modulation.block.has_value()) {
        return;
    }
    ModulationBlock& block = *modulation.block;
    const LoudnessModel& model = *loudness.model;
    for (std::size_t ear = 0; ear < 2; ++ear) {
        // Both ears write the same column. primed is set only after both have pushed, so both ears
        // get the first-push fill.
        block.states[ear].push_specific_loudness(model.modulation_states[ear].excitation,
                                                 model.main_states[ear].specific_loudness, kPointsPerBand,
                                                 !block.primed, block.write_col);
    }
    block.primed = true;
    // After this step write_col points at the oldest column, which is where fluctuation_strength
    // starts reading.
    block.write_col = (block.write_col + 1) % kModulationHistoryHops;

    // hops starts at 4, so the first hop analyses at once. After the reset to 0, three hops return
    // early and the fourth analyses again, at hops 1, 5, 9 and so on.
    block.hops += 1;
    if (block.hops < kAnalysisEveryHops) {
        return;
    }
    block.hops = 0;
    const bool publish = context.wants().modulation_wanted;
    ModulationResult left = fluctuation_strength(block, 0, publish);
    ModulationResult right = fluctuation_strength(block, 1, publish);
    // The totals are stored even when the record is not wanted, because run_annoyance reads them;
    // between analyses they keep their last values.
    modulation.fluctuation_totals[0] = left.fluctuation;
    modulation.fluctuation_totals[1] = right.fluctuation;
    if (!publish) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_2048;
    // The stamp covers the whole 256-hop history that ends at the current sample.
    frame.modulation = ModulationRecord{
        block.modulation_axis,
        block.band_axis,
        std::move(left),
        std::move(right),
        WindowStamp::ending_at(spectrum.sample_index, kModulationHistoryHops * spectrum.hop_size, spectrum.hop_size,
                               spectrum.sample_rate_hz),
    };
    inputs.updated = true;
}

AnnoyanceValues psychoacoustic_annoyance(float loudness_n5_sone, float sharpness_acum, float fluctuation_vacil,
                                         float roughness_asper) {
    AnnoyanceValues values;
    const float n = loudness_n5_sone;
    // Gives all zeros when N5 is below 0.1 sone or not finite.
    if (!std::isfinite(n) || !(n >= 0.1f)) {
        return values;
    }
    // Sharpness counts only above 1.75 acum: 2.75 acum at N5 = 10 sone gives 1 * 0.25 * log10(20)
    // ≈ 0.325.
    if (sharpness_acum > 1.75f) {
        values.sharpness_weight = (sharpness_acum - 1.75f) * 0.25f * std::log10(n + 10.0f);
    }
    // Worked example at N5 = 10 sone, 1 vacil and 0.5 asper: 2.18 / 10^0.4 * (0.4 + 0.3) ≈ 0.868 *
    // 0.7 ≈ 0.607.
    values.fluctuation_roughness_weight = 2.18f / std::pow(n, 0.4f) *
                                          (0.4f * std::max(fluctuation_vacil, 0.0f) +
                                           0.6f * std::max(roughness_asper, 0.0f));
    const float fr = values.fluctuation_roughness_weight;
    const float s = values.sharpness_weight;
    // Continuing the example: 10 * (1 + sqrt(0.607^2 + 0.325^2)) ≈ 10 * 1.689 ≈ 16.9.
    values.annoyance = n * (1.0f + std::sqrt(fr * fr + s * s));
    return values;
}

void run_annoyance(ModulationStageState& modulation, HopInputs& inputs, const StageContext& context,
                   const LoudnessStageState& loudness, const RoughnessStageState& roughness, AnalysisFrame& frame) {
    // Roughness analysers must exist for roughness_totals to be filled. This stage computes
    // nothing when its record is not wanted.
    if (!roughness.analysers.has_value() || !inputs.stft_2048.has_value() ||
        !loudness.model.has_value() || !context.wants().annoyance_wanted) {
        return;
    }
    const LoudnessModel& model = *loudness.model;
    AnnoyanceValues ears[2];
    for (std::size_t ear = 0; ear < 2; ++ear) {
        ears[ear] = psychoacoustic_annoyance(loudness.n5[ear], model.main_states[ear].sharpness_din,
                                             modulation.fluctuation_totals[ear],
                                             roughness.roughness_totals[ear]);
    }
    const StftFrame& spectrum = *inputs.stft_2048;
    // The stamp covers one transform length, unlike the modulation record's 256 hops.
    frame.annoyance = AnnoyanceRecord{
        WindowStamp::ending_at(spectrum.sample_index, spectrum.size, spectrum.hop_size, spectrum.sample_rate_hz),
        ears[0].annoyance,
        ears[1].annoyance,
        ears[0].sharpness_weight,
        ears[1].sharpness_weight,
        ears[0].fluctuation_roughness_weight,
        ears[1].fluctuation_roughness_weight,
    };
    inputs.updated = true;
}

}  // namespace corvanite
