#pragma once
// What the vibrato analyser of one ear finds in an update (analysis/vibrato/vibrato_analyzer.hpp).

#include <cstdint>
#include <optional>

namespace corvanite {

// Result of one update. Every value is 0 when no track is followed or its history is short.
struct VibratoEstimate {
    std::optional<std::uint64_t> track;
    float frequency_hz = 0.0f;
    float rate_hz = 0.0f;  // 0 when no rate is found or the depth is below 2 cents
    float depth_cents = 0.0f;
    float drift_cents_per_s = 0.0f;
    float confidence = 0.0f;  // 0 ... 1

    friend bool operator==(const VibratoEstimate&, const VibratoEstimate&) = default;
};

}  // namespace corvanite
