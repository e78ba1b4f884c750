/*
 * Names each stage and lists what it needs, from two constant tables indexed by the stage's
 * numeric id; out-of-range ids read as "?" or as having no prerequisites.
 */
#include "analysis/engine/analysis_stage.hpp"

#include <initializer_list>

namespace corvanite {
namespace {

using S = AnalysisStage;

// Indexed by stage id, so the names must stay in enum order; the assert checks only that there are
// 21 of them.
constexpr auto kNames = std::to_array<std::string_view>({
    "stft_views", "onset",        "cqt_views",          "cqt_octave_fold", "spectral_peaks", "hpcp",
    "tuning",     "pitch_salience", "mel_bands",        "spectral_stats",  "broadcast_loudness",
    "short_power", "excitation",  "loudness",           "dissonance",      "tonality_hms",   "modulation",
    "roughness",  "partial_tracks", "annoyance",        "vibrato",
});
static_assert(kNames.size() == kAnalysisStageCount);

// Prerequisites of each stage, at most three, in table order.
struct Prerequisites {
    // Fixed storage for up to three stages; only the first `count` entries are meaningful, and the
    // rest stay at id 0.
    std::array<AnalysisStage, 3> stages{};
    std::size_t count = 0;
    constexpr Prerequisites() = default;
    // Copies the list in order, so {S::Loudness, S::Modulation, S::Roughness} gives count 3 in
    // that order.
    constexpr Prerequisites(std::initializer_list<AnalysisStage> list) {
        for (auto s : list) stages[count++] = s;
    }
};

// One row per stage in id order; each prerequisite has a smaller id, e.g. annoyance (19) needs
// loudness (13), modulation (16) and roughness (17), so running stages in ascending id computes
// every input first.
constexpr std::array<Prerequisites, kAnalysisStageCount> kPrerequisites = {{
    {},                                           // stft_views
    {S::StftViews},                               // onset
    {},                                           // cqt_views
    {S::CqtViews},                                // cqt_octave_fold
    {S::StftViews},                               // spectral_peaks
    {S::StftViews, S::SpectralPeaks},             // hpcp
    {S::SpectralPeaks},                           // tuning
    {S::SpectralPeaks},                           // pitch_salience
    {S::StftViews},                               // mel_bands
    {S::StftViews},                               // spectral_stats
    {},                                           // broadcast_loudness
    {},                                           // short_power
    {S::ShortPower},                              // excitation
    {S::Excitation},                              // loudness
    {S::SpectralPeaks, S::Excitation},            // dissonance
    {},                                           // tonality_hms
    {S::Loudness},                                // modulation
    {},                                           // roughness
    {S::SpectralPeaks},                           // partial_tracks
    {S::Loudness, S::Modulation, S::Roughness},   // annoyance
    {S::PartialTracks},                           // vibrato
}};

}  // namespace

std::string_view stage_name(AnalysisStage stage) {
    const auto i = stage_index(stage);
    return i < kNames.size() ? kNames[i] : std::string_view("?");
}

std::span<const AnalysisStage> stage_prerequisites(AnalysisStage stage) {
    const auto i = stage_index(stage);
    if (i >= kPrerequisites.size()) {
        return {};
    }
    // The span points into the constant table, so it stays valid for the whole program and leaves
    // out the unused default slots.
    return {kPrerequisites[i].stages.data(), kPrerequisites[i].count};
}

}  // namespace corvanite
