/*
 * Folds each weighted peak's deviation from the nearest equal-tempered semitone into a histogram
 * and a circular mean, so offsets near plus and minus 50 cents average across the wrap instead of
 * pulling apart.
 */
#include "analysis/engine/stages/tuning.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/numeric.hpp"

namespace corvanite {

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kTiny = 1e-9f;
}  // namespace

TuningEstimate estimate_tuning(std::span<const SpectralPeak> peaks) {
    TuningEstimate estimate;
    float c = 0.0f;
    float s = 0.0f;
    float total = 0.0f;
    for (const SpectralPeak& peak : peaks) {
        const float w = pitch_peak_weight(peak);
        if (!(w > kTiny)) {
            continue;
        }
        const float h = 12.0f * std::log2(peak.frequency_hz / 440.0f) + 69.0f;
        // Deviation in cents within -50 ... 50; for example 446 Hz gives h of about 69.23 and r of
        // about 23.4, and the r < 0 step keeps negative deviations in range after fmod.
        float r = std::fmod((h - std::round(h)) * 100.0f + 50.0f, 100.0f);
        if (r < 0.0f) {
            r += 100.0f;
        }
        r -= 50.0f;
        // For example r = 23.4 gives floor(73.4 / 100 x 36) = 26.
        const float slice = std::floor((r + 50.0f) / 100.0f * static_cast<float>(kTuningHistogramSlices));
        const int last = static_cast<int>(kTuningHistogramSlices) - 1;
        const auto index = static_cast<std::size_t>(std::clamp(saturating_cast<int>(slice), 0, last));
        estimate.histogram[index] += w;
        const float phi = r * kTwoPi / 100.0f;
        c += w * std::cos(phi);
        s += w * std::sin(phi);
        total += w;
    }
    // With no weighted peak the result is all zeros instead of a division by zero.
    if (!(total > kTiny)) {
        return TuningEstimate{};
    }
    for (float& v : estimate.histogram) {
        v /= total;
    }
    estimate.offset_cents = std::atan2(s, c) / kTwoPi * 100.0f;
    // The resultant length over the total weight is 1 when every peak sits at one offset and falls
    // towards 0 as they spread around the circle.
    estimate.confidence = std::min(1.0f, std::sqrt(c * c + s * s) / total);
    return estimate;
}

}  // namespace corvanite
