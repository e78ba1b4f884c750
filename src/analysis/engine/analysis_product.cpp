/*
 * Maps each product id to its printed name and to the stage that computes it, using one table
 * indexed by the id's numeric value.
 */
#include "analysis/engine/analysis_product.hpp"

namespace corvanite {
namespace {

// One table row: the printed name, and the computing stage, which is empty when no stage makes the
// product.
struct ProductRow {
    std::string_view name;
    std::optional<AnalysisStage> stage;
};

using S = AnalysisStage;

// Rows are looked up by the enum's numeric value, so their order must follow the enum exactly; the
// assert below checks only the count, not the order.
constexpr auto kProducts = std::to_array<ProductRow>({
    {"WaveformStereo", std::nullopt},
    {"StftComplexStereo", S::StftViews},
    {"StftMagnitudeStereo", S::StftViews},
    {"StftPhaseStereo", S::StftViews},
    {"StftPhaseDeltaStereo", S::StftViews},
    {"StftInstantaneousFrequencyStereo", S::StftViews},
    {"StftStereoPhaseDiff", S::StftViews},
    {"CqtComplexStereo", S::CqtViews},
    {"CqtMagnitudeStereo", S::CqtViews},
    {"CqtOctaveFoldStereo", S::CqtOctaveFold},
    {"HpcpStereo", S::Hpcp},
    {"MelBandsStereo", S::MelBands},
    {"OnsetEnvelopeStereo", S::Onset},
    {"OnsetFluxSpectrumStereo", S::Onset},
    {"SpectralCentroidStereo", S::SpectralStats},
    {"SpectralRolloffStereo", S::SpectralStats},
    {"SpectralFlatnessStereo", S::SpectralStats},
    {"BroadcastLoudness", S::BroadcastLoudness},
    {"SpectralPeaksStereo", S::SpectralPeaks},
    {"PartialTracksStereo", S::PartialTracks},
    {"ShortTimePowerStereo", S::ShortPower},
    {"ExcitationStereo", S::Excitation},
    {"LoudnessStereo", S::Loudness},
    {"TuningStereo", S::Tuning},
    {"DissonanceStereo", S::Dissonance},
    {"PitchSalienceStereo", S::PitchSalience},
    {"TonalityHmsStereo", S::TonalityHms},
    {"ModulationStereo", S::Modulation},
    {"RoughnessStereo", S::Roughness},
    {"AnnoyanceStereo", S::Annoyance},
    {"VibratoStereo", S::Vibrato},
});
static_assert(kProducts.size() == kAnalysisProductCount);

}  // namespace

std::array<AnalysisProduct, kAnalysisProductCount> all_products() {
    std::array<AnalysisProduct, kAnalysisProductCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Ids run from 0 to 30 with no gaps, so casting each index yields every product.
        out[i] = static_cast<AnalysisProduct>(i);
    }
    return out;
}

std::string_view product_name(AnalysisProduct product) {
    const auto i = product_index(product);
    // Anything at or past the table size, such as Count or a byte cast from 31 or above, prints as
    // "?".
    return i < kProducts.size() ? kProducts[i].name : std::string_view("?");
}

std::optional<AnalysisStage> product_stage(AnalysisProduct product) {
    const auto i = product_index(product);
    // Out-of-range ids yield no stage, which is the same answer as WaveformStereo gives.
    return i < kProducts.size() ? kProducts[i].stage : std::nullopt;
}

bool product_has_feature_ring(AnalysisProduct product) {
    // Only the magnitude and octave-fold views qualify; the complex and phase views are never
    // reported as having a ring.
    return product == AnalysisProduct::StftMagnitudeStereo || product == AnalysisProduct::CqtMagnitudeStereo ||
           product == AnalysisProduct::CqtOctaveFoldStereo;
}

}  // namespace corvanite
