#pragma once
// The 21 stages of the analysis engine, in run order, with their prerequisites.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvanite {

// One byte; ids 0 to 20. Stages run in ascending id; every prerequisite has a
// smaller id than the stage that needs it.
enum class AnalysisStage : std::uint8_t {
    StftViews,
    Onset,
    CqtViews,
    CqtOctaveFold,
    SpectralPeaks,
    Hpcp,
    Tuning,
    PitchSalience,
    MelBands,
    SpectralStats,
    BroadcastLoudness,
    ShortPower,
    Excitation,
    Loudness,
    Dissonance,
    TonalityHms,
    Modulation,
    Roughness,
    PartialTracks,
    Annoyance,
    Vibrato,
    Count,
};

inline constexpr std::size_t kAnalysisStageCount = static_cast<std::size_t>(AnalysisStage::Count);
static_assert(kAnalysisStageCount == 21);

inline constexpr std::size_t stage_index(AnalysisStage stage) { return static_cast<std::size_t>(stage); }

// One enabled flag per stage id.
using StageFlagTable = std::array<bool, kAnalysisStageCount>;

// The lower snake_case name that also labels the stage in the health view ("stft_views").
std::string_view stage_name(AnalysisStage stage);

// The stage's prerequisites, in table order.
std::span<const AnalysisStage> stage_prerequisites(AnalysisStage stage);

}  // namespace corvanite
