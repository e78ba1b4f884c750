#pragma once
// Tuning estimate of one ear's spectral peaks: where they sit within the semitone of
// equal temperament at A = 440 Hz, as a weighted circular mean in cents and a
// 36-slice histogram.

#include <algorithm>
#include <span>

#include "analysis/engine/records/spectral_peaks_record.hpp"
#include "analysis/engine/records/tuning_record.hpp"

namespace corvanite {

// The weight that tuning and pitch salience give a peak: amplitude * (0.75 * confidence + 0.25),
// the confidence clamped to 0 ... 1; 0 for a peak whose frequency or amplitude is not above 0.
inline float pitch_peak_weight(const SpectralPeak& peak) {
    if (!(peak.frequency_hz > 0.0f) || !(peak.amplitude > 0.0f)) {
        return 0.0f;
    }
    return peak.amplitude * (0.75f * std::clamp(peak.confidence, 0.0f, 1.0f) + 0.25f);
}

// Uses `frequency_hz`, `amplitude` and `confidence`; all zeros without weight.
TuningEstimate estimate_tuning(std::span<const SpectralPeak> peaks);

}  // namespace corvanite
