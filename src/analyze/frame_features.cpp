#include "analyze/frame_features.hpp"

namespace corvanite::analyze {

void fill_frame_features(FeatureRow& row, const AnalysisFrame& frame) {
    row.onset_left = frame.onset_left;
    row.onset_right = frame.onset_right;
    row.onset_mono = frame.onset_mono;
    row.centroid_hz = {frame.centroid_left_hz, frame.centroid_right_hz};
    row.rolloff_hz = {frame.rolloff_left_hz, frame.rolloff_right_hz};
    row.flatness = {frame.flatness_left, frame.flatness_right};
}

std::optional<SpecificLoudnessView> specific_loudness_of(const AnalysisFrame& frame) {
    (void)frame;
    return std::nullopt;
}

}  // namespace corvanite::analyze
