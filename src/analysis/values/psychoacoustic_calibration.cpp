/*
 * Checks that a calibration can be used, and converts a linear RMS into a clamped dB SPL level
 * with it.
 */
#include "analysis/values/psychoacoustic_calibration.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/contract.hpp"

namespace corvanite {

std::optional<std::string_view> PsychoacousticCalibration::validate() const {
    if (!std::isfinite(full_scale_sine_spl)) {
        return "full-scale sine SPL must be finite";
    }
    if (!std::isfinite(spl_clamp_min) || !std::isfinite(spl_clamp_max)) {
        return "SPL clamp bounds must be finite";
    }
    // NaN bounds were already rejected above, so this comparison sees only finite values.
    if (spl_clamp_min > spl_clamp_max) {
        return "SPL clamp lower bound must not exceed the upper bound";
    }
    // The models derive a linear reference from each level they may be asked about.
    const std::array<float, 4> levels = {spl_clamp_min, spl_clamp_max, kSplClampMinDb, kSplClampMaxDb};
    for (float level : levels) {
        // A level far from full scale can underflow x to 0 or overflow it, and 1/x can overflow in
        // turn. The check covers both the calibration's own bounds and the default range.
        const float x = std::pow(10.0f, (level - full_scale_sine_spl - 3.0103f) / 20.0f);
        const float y = 1.0f / (x * 1.4142135f);
        if (!std::isfinite(x) || !(x > 0.0f) || !std::isfinite(y) || !(y > 0.0f)) {
            return "calibration produces an invalid model-reference linear scale";
        }
    }
    // Computed in double and tested separately, so a full_scale_sine_spl that gives a non-finite
    // or zero scale is rejected.
    const double pascal = std::pow(10.0, static_cast<double>(full_scale_sine_spl) / 20.0) * 2.8284271247461906e-5;
    if (!std::isfinite(pascal) || !(pascal > 0.0)) {
        return "calibration produces an invalid pascal scale";
    }
    return std::nullopt;
}

float PsychoacousticCalibration::level_db_spl(float rms) const {
    // Written as a negated <= so NaN bounds stop here as well.
    if (!(spl_clamp_min <= spl_clamp_max)) {
        contract_stop("SPL level asked of a calibration with reversed clamp bounds");
    }
    // NaN fails the comparison and takes the 1e-12 floor. An RMS of 0.7071 gives 20 log10 ≈
    // -3.0103, plus 96 + 3.0103 = 96 dB SPL. An RMS of 0 gives about -141, clamped to -20.
    const float r = rms > 1e-12f ? rms : 1e-12f;
    const float level = 20.0f * std::log10(r) + full_scale_sine_spl + 3.0103f;
    return std::clamp(level, spl_clamp_min, spl_clamp_max);
}

}  // namespace corvanite
