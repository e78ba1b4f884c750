#pragma once
// Reading the feature columns and the specific loudness of one hop from the frame the
// engine emitted for it.

#include <span>

#include "analysis/engine/analysis_frame.hpp"
#include "analyze/feature_row.hpp"

namespace corvanite::analyze {

// Fills columns 8 to 70 of `row` from `frame`: the columns of a record the frame does
// not carry stay 0 (the two broadcast-loudness columns stay empty).
void fill_frame_features(FeatureRow& row, const AnalysisFrame& frame);

// The two ears' specific loudness of the frame's loudness record, when it carries one,
// and whether that record's window was filled with real samples.
struct SpecificLoudnessView {
    std::span<const float> left;
    std::span<const float> right;
    bool warm = false;
};
std::optional<SpecificLoudnessView> specific_loudness_of(const AnalysisFrame& frame);

}  // namespace corvanite::analyze
