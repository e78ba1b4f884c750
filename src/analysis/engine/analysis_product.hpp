#pragma once
// The 31 products that consumers can request from the analysis engine.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "analysis/engine/analysis_stage.hpp"

namespace corvanite {

// One byte; ids 0 to 30 in this order. The variant name is also the printed form.
enum class AnalysisProduct : std::uint8_t {
    WaveformStereo,
    StftComplexStereo,
    StftMagnitudeStereo,
    StftPhaseStereo,
    StftPhaseDeltaStereo,
    StftInstantaneousFrequencyStereo,
    StftStereoPhaseDiff,
    CqtComplexStereo,
    CqtMagnitudeStereo,
    CqtOctaveFoldStereo,
    HpcpStereo,
    MelBandsStereo,
    OnsetEnvelopeStereo,
    OnsetFluxSpectrumStereo,
    SpectralCentroidStereo,
    SpectralRolloffStereo,
    SpectralFlatnessStereo,
    BroadcastLoudness,
    SpectralPeaksStereo,
    PartialTracksStereo,
    ShortTimePowerStereo,
    ExcitationStereo,
    LoudnessStereo,
    TuningStereo,
    DissonanceStereo,
    PitchSalienceStereo,
    TonalityHmsStereo,
    ModulationStereo,
    RoughnessStereo,
    AnnoyanceStereo,
    VibratoStereo,
    Count,
};

inline constexpr std::size_t kAnalysisProductCount = static_cast<std::size_t>(AnalysisProduct::Count);
static_assert(kAnalysisProductCount == 31);

inline constexpr std::size_t product_index(AnalysisProduct product) {
    return static_cast<std::size_t>(product);
}

// Every product in id order.
std::array<AnalysisProduct, kAnalysisProductCount> all_products();

// The variant name ("StftMagnitudeStereo"); "?" outside the range.
std::string_view product_name(AnalysisProduct product);

// The stage that computes the product; none for `WaveformStereo`.
std::optional<AnalysisStage> product_stage(AnalysisProduct product);

// Only these three products can have a feature ring.
bool product_has_feature_ring(AnalysisProduct product);

}  // namespace corvanite
