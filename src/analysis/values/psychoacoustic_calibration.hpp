#pragma once
// The psychoacoustic calibration: where digital full scale sits on the dB SPL axis.

#include <optional>
#include <string_view>

namespace corvanite {

// The SPL range the models are built to be asked about: the default clamp bounds, and levels
// that `validate` always checks, whatever bounds a calibration has.
inline constexpr float kSplClampMinDb = -20.0f;
inline constexpr float kSplClampMaxDb = 120.0f;

struct PsychoacousticCalibration {
    float spl_clamp_min = kSplClampMinDb;  // dB SPL
    float spl_clamp_max = kSplClampMaxDb;  // dB SPL
    float full_scale_sine_spl = 96.0f;    // dB SPL that a full-scale sine is taken to have

    // Nothing when usable, else one of five fixed texts (checked in a fixed order).
    std::optional<std::string_view> validate() const;

    // dB SPL of a linear RMS relative to digital full scale, in f32:
    // 20 log10(max(rms, 1e-12)) + full_scale_sine_spl + 3.0103, clamped to the bounds
    // (NaN reads as 1e-12). Reversed bounds are a broken contract.
    float level_db_spl(float rms) const;
};

}  // namespace corvanite
