#pragma once
// The loudness record of the frame (product LoudnessStereo): per ear the specific loudness,
// total loudness and loudness level of the main loudness state, sharpness, and the loudness
// exceeded 5 % and 95 % of the last 10 s.

#include <array>

#include "analysis/engine/analysis_config.hpp"
#include "analysis/values/shared_arrays.hpp"
#include "analysis/values/window_stamp.hpp"

namespace corvanite {

struct LoudnessEarSummary {
    SharedF32 specific_loudness;      // 240, N'(z) in sone/Bark
    float loudness_sone = 0.0f;       // smoothed total loudness
    float loudness_level_phon = 0.0f;
};

struct LoudnessRecord {
    SharedF32 bark_axis;  // 240 points, 0.1 ... 24.0 Bark
    LoudnessEarSummary left;
    LoudnessEarSummary right;
    WindowStamp stamp;
    std::array<float, 2> sharpness_din_acum{};    // left, right
    std::array<float, 2> sharpness_aures_acum{};  // left, right
    std::array<float, 2> n5_sone{};               // 0 without loudness history rings
    std::array<float, 2> n95_sone{};              // 0 without loudness history rings
    SoundField sound_field = SoundField::Free;
    Presentation presentation = Presentation::StereoEarSignals;
};

}  // namespace corvanite
