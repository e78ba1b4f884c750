#include "analyze/frame_features.hpp"

namespace corvanite::analyze {

void fill_frame_features(FeatureRow& row, const AnalysisFrame& frame) {
    row.onset_left = frame.onset_left;
    row.onset_right = frame.onset_right;
    row.onset_mono = frame.onset_mono;
    row.centroid_hz = {frame.centroid_left_hz, frame.centroid_right_hz};
    row.rolloff_hz = {frame.rolloff_left_hz, frame.rolloff_right_hz};
    row.flatness = {frame.flatness_left, frame.flatness_right};
    if (const auto& d = frame.dissonance) {
        row.dissonance_norm = {d->left.dissonance, d->right.dissonance};
        row.tuning_fit = {d->left.consonance, d->right.consonance};
        row.dissonance_confidence = {d->left.confidence, d->right.confidence};
    }
    if (const auto& v = frame.vibrato) {
        row.vibrato_rate_hz = {v->left.rate_hz, v->right.rate_hz};
        row.vibrato_depth_cents = {v->left.depth_cents, v->right.depth_cents};
        row.glide_cents_s = {v->left.drift_cents_per_s, v->right.drift_cents_per_s};
    }
}

std::optional<SpecificLoudnessView> specific_loudness_of(const AnalysisFrame& frame) {
    (void)frame;
    return std::nullopt;
}

}  // namespace corvanite::analyze
