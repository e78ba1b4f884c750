#pragma once
// Sensory dissonance of one ear from its spectral peaks: every pair of audible partials
// adds a Plomp-Levelt roughness value (Sethares' parametrisation) weighted by the weaker
// partial's audibility-weighted strength.

#include "analysis/engine/records/dissonance_record.hpp"
#include "analysis/engine/records/spectral_peaks_record.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanite {

inline constexpr std::size_t kDissonanceMaxPeaks = 64;
inline constexpr std::size_t kDissonanceMaxPairs = 16;
inline constexpr float kDissonanceStrengthExponent = 0.60206f;
inline constexpr float kDissonanceAudibilityBins = 2048.0f;
inline constexpr float kDissonanceWeightFloor = 1e-9f;
inline constexpr float kDissonancePeaksForFullConfidence = 6.0f;

// Reusable lists of the dissonance stage; steady operation only allocates the published pairs.
struct DissonanceScratch {
    struct RankedPeak {
        float frequency_hz = 0.0f;
        float amplitude = 0.0f;
        std::size_t order = 0;  // position in the input, the tie-breaker of the strength sort
    };
    struct RankedPair {
        DissonancePair pair;
        float score = 0.0f;     // weight x dissonance
        std::size_t order = 0;  // position of creation, the tie-breaker of the score sort
    };
    std::vector<RankedPeak> peaks;
    std::vector<float> weights;
    std::vector<RankedPair> pairs;

    DissonanceScratch();
};

// Plomp-Levelt value of two partials at `low_hz` < `high_hz` (Sethares' curve), >= 0.
float plomp_levelt_dissonance(float low_hz, float high_hz);

// Interval class 0 ... 11 of `cents`: rounded to 100 cents, 1150 cents and more wrap to 0.
std::size_t interval_class(float cents);

// Where a frequency falls on the audibility grid of `count` bins: the lower bin and the share
// of the next one (the bins read are `index` and min(index + 1, count - 1)). `count` > 0.
struct AudibilityPosition {
    std::size_t index = 0;
    float fraction = 0.0f;
};
AudibilityPosition audibility_position(float frequency_hz, float sample_rate_hz, std::size_t count);

// Audibility-weighted strength of each peak: amplitude^0.60206 x the audibility
// interpolated at the peak's frequency on the grid of the 2048-point spectrum.
void partial_weights(std::span<const DissonanceScratch::RankedPeak> peaks, std::span<const float> audibility,
                     float sample_rate_hz, std::vector<float>& weights);

// Dissonance of one ear. `peaks` is the ear's full peak list; `audibility` holds one value
// (0 ... 1) per bin of the 2048-point spectrum.
DissonanceResult sensory_dissonance(std::span<const SpectralPeak> peaks, std::span<const float> audibility,
                                    float sample_rate_hz, DissonanceScratch& scratch);

}  // namespace corvanite
