#include "analyze/frame_features.hpp"

namespace corvanite::analyze {

std::optional<SpecificLoudnessView> specific_loudness_of(const AnalysisFrame& frame) {
    if (!frame.loudness) {
        return std::nullopt;
    }
    const LoudnessRecord& l = *frame.loudness;
    SpecificLoudnessView view;
    if (l.left.specific_loudness) {
        view.left = *l.left.specific_loudness;
    }
    if (l.right.specific_loudness) {
        view.right = *l.right.specific_loudness;
    }
    // Only hops whose loudness window holds real samples throughout count (NaN does not).
    view.warm = l.stamp.fill_ratio >= 1.0f;
    return view;
}

}  // namespace corvanite::analyze
