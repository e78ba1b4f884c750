#pragma once
// Reading the specific loudness of one hop from the frame the engine emitted for it (the
// feature columns are read through the table in feature_columns.hpp).

#include <optional>
#include <span>

#include "analysis/engine/analysis_frame.hpp"

namespace corvanite::analyze {

// The two ears' specific loudness of the frame's loudness record, when it carries one,
// and whether that record's window was filled with real samples.
struct SpecificLoudnessView {
    std::span<const float> left;
    std::span<const float> right;
    bool warm = false;
};
std::optional<SpecificLoudnessView> specific_loudness_of(const AnalysisFrame& frame);

}  // namespace corvanite::analyze
