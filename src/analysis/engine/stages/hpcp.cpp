/*
 * Builds a 36-bin harmonic pitch-class profile from spectral peaks. reference_offset first finds
 * how far the peaks sit, on average, from the semitone grid, weighting each by amplitude and
 * averaging on a circle. compute_hpcp shifts every pitch by that offset before binning. Each peak
 * and its subharmonics spread into nearby bins with a squared-cosine weight, summed separately for
 * peaks at or below 500 Hz and above. Each of the two profiles is scaled to a peak of 1, then they
 * are added and the sum is scaled again.
 */
#include "analysis/engine/stages/hpcp.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/numeric.hpp"

namespace corvanite {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTiny = 1e-9f;

// Semitone number of a frequency (A4 = 440 Hz = 69).
float midi_pitch(float frequency_hz) { return 12.0f * std::log2(frequency_hz / 440.0f) + 69.0f; }

// Scales the values so the largest becomes 1, clamping negatives to 0. If no value exceeds kTiny
// (including an empty span), the span is left as it is.
void normalise_to_peak(std::span<float> values) {
    float peak = 0.0f;
    for (float v : values) {
        peak = std::max(peak, v);
    }
    if (peak > kTiny) {
        for (float& v : values) {
            v = std::clamp(v / peak, 0.0f, 1.0f);
        }
    }
}

// The peaks' common offset from the semitone grid, as a fraction of a semitone.
float reference_offset(std::span<const SpectralPeak> peaks) {
    float c = 0.0f;
    float s = 0.0f;
    for (const SpectralPeak& peak : peaks) {
        const float h = midi_pitch(peak.interpolated_hz);
        // Maps the fractional deviation, which lies within -0.5 ... 0.5 semitone, onto a full
        // circle so that +0.5 and -0.5 meet. For example, 441 Hz gives h ≈ 69.039 and theta ≈
        // 0.247 rad.
        const float theta = (h - std::round(h)) * kTwoPi;
        c += peak.amplitude * std::cos(theta);
        s += peak.amplitude * std::sin(theta);
    }
    // A resultant that is near zero in both parts has no direction, for example when deviations
    // cancel, so no shift is applied; NaN sums count as significant.
    const bool significant = std::abs(c) > kTiny || std::abs(s) > kTiny || std::isnan(c) || std::isnan(s);
    // atan2 lies in -pi ... pi, so the offset lies in -0.5 ... 0.5 semitone.
    return significant ? std::atan2(s, c) / kTwoPi : 0.0f;
}

}  // namespace

void compute_hpcp(std::span<const SpectralPeak> peaks, std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    if (peaks.empty()) {
        return;
    }
    const float ref = reference_offset(peaks);
    std::array<float, kHpcpProfileBins> low{};
    std::array<float, kHpcpProfileBins> high{};
    constexpr int bins = static_cast<int>(kHpcpProfileBins);
    for (const SpectralPeak& peak : peaks) {
        const float g = peak.interpolated_hz;
        const float a = peak.amplitude;
        // Each profile is normalised on its own at the end, so low and high peaks reach the same
        // maximum weight in the sum.
        std::array<float, kHpcpProfileBins>& acc = g <= 500.0f ? low : high;
        // Each peak is also counted as harmonic h of a fundamental g / h, with weight amplitude /
        // h; for example, 880 Hz adds to 880, 440 and 293.3 Hz, and so on.
        for (int h = 1; h <= 8; ++h) {
            const float f = g / static_cast<float>(h);
            // The negated test also skips NaN frequencies.
            if (!(f >= 50.0f && f <= 5000.0f)) {
                continue;
            }
            // Gives the semitone class above the tuned C (MIDI 60 mod 12 = 0), wrapped into 0 ...
            // 12 because fmod keeps the sign of its dividend.
            float d = std::fmod(midi_pitch(f) - ref, 12.0f);
            if (d < 0.0f) {
                d += 12.0f;
            }
            // Three bins per semitone: A4 with ref 0 gives 9 * 3 = 27.
            d *= 3.0f;
            const std::int32_t e = round_to<std::int32_t>(d);
            // Visits the five bins e-2 ... e+2, wrapped into 0 ... 35. For example, d = 35.7
            // rounds to e = 36, giving bins 34, 35, 0, 1, 2.
            for (std::int64_t raw = static_cast<std::int64_t>(e) - 2; raw <= static_cast<std::int64_t>(e) + 2; ++raw) {
                const int b = static_cast<int>(((raw % bins) + bins) % bins);
                // Folds the distance into -18 ... 18 so bins across the wrap count as near: d =
                // 35.8 and b = 0 give -35.8 + 36 = 0.2.
                float delta = static_cast<float>(b) - d;
                if (delta > 18.0f) {
                    delta -= 36.0f;
                } else if (delta < -18.0f) {
                    delta += 36.0f;
                }
                // Only bins within 1.5 bins (half a semitone) get weight. The weight
                // cos^2(pi*delta/3) is 1 at the centre, 0.25 one bin away and 0 at 1.5 bins.
                if (std::abs(delta / 3.0f) <= 0.5f) {
                    const float c = std::cos(kPi * delta / 3.0f);
                    acc[b] += (a / static_cast<float>(h)) * (c * c);
                }
            }
        }
    }
    normalise_to_peak(low);
    normalise_to_peak(high);
    // If out is longer than 36, the extra entries keep the 0 from the fill.
    for (std::size_t b = 0; b < out.size() && b < kHpcpProfileBins; ++b) {
        out[b] = low[b] + high[b];
    }
    // The sum can reach 2, so it is scaled back to 0 ... 1.
    normalise_to_peak(out);
}

}  // namespace corvanite
