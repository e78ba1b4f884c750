#include "analysis/engine/stages/pitch_salience.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "analysis/engine/stages/tuning.hpp"
#include "core/numeric.hpp"

namespace corvanite {

namespace {

constexpr float kAxisFminHz = 27.5f;
constexpr float kBinsPerOctave = 144.0f;
constexpr float kMaxFundamentalHz = 2000.0f;
constexpr int kHarmonics = 12;
constexpr std::int64_t kGaussianReach = 6;
constexpr float kTiny = 1e-9f;

// 0.84^(h-1) for h = 1 ... 12.
constexpr std::array<float, kHarmonics> kHarmonicWeights = {
    1.0f,       0.84f,      0.70559996f, 0.59270394f, 0.4978713f,  0.41821188f,
    0.35129797f, 0.2950903f, 0.24787582f, 0.20821568f, 0.17490117f, 0.14691699f};

// Share of the peaks' weight that lies on harmonics 1 ... 12 of `fundamental_hz`.
float harmonicity_of(std::span<const SpectralPeak> peaks, float fundamental_hz) {
    float all = 0.0f;
    float on_harmonics = 0.0f;
    for (const SpectralPeak& peak : peaks) {
        const float w = pitch_peak_weight(peak);
        if (!(peak.frequency_hz > 0.0f) || !(peak.amplitude > 0.0f)) {
            continue;
        }
        all += w;
        const float f = peak.frequency_hz;
        const std::int64_t j = round_to<std::int64_t>(f / fundamental_hz);
        if (j >= 1 && j <= kHarmonics) {
            const float cents = 1200.0f * std::log2(f / (static_cast<float>(j) * fundamental_hz)) / 35.0f;
            on_harmonics += w * std::exp(-0.5f * (cents * cents));
        }
    }
    return all <= kTiny ? 0.0f : std::clamp(on_harmonics / all, 0.0f, 1.0f);
}

}  // namespace

std::vector<float> make_pitch_axis(std::size_t count) {
    std::vector<float> axis(count);
    for (std::size_t k = 0; k < count; ++k) {
        axis[k] = kAxisFminHz * std::exp2(static_cast<float>(k) / kBinsPerOctave);
    }
    return axis;
}

PitchSalienceResult compute_pitch_salience(std::span<const SpectralPeak> peaks, std::span<const float> pitch_axis,
                                           std::vector<float>& salience, std::vector<PitchCandidate>& candidates) {
    const std::size_t count = pitch_axis.size();
    salience.assign(count, 0.0f);
    candidates.clear();

    for (const SpectralPeak& peak : peaks) {
        if (!(peak.frequency_hz > 0.0f) || !(peak.amplitude > 0.0f)) {
            continue;
        }
        const float w = pitch_peak_weight(peak);
        const float f = peak.frequency_hz;
        const float position = kBinsPerOctave * std::log2(f / kAxisFminHz);
        for (int h = 1; h <= kHarmonics; ++h) {
            const float fundamental = f / static_cast<float>(h);
            if (!(fundamental >= kAxisFminHz && fundamental <= kMaxFundamentalHz)) {
                continue;
            }
            const float g = position - kBinsPerOctave * std::log2(static_cast<float>(h));
            const std::int64_t centre = round_to<std::int64_t>(g);
            const float vote = kHarmonicWeights[h - 1] * w;
            for (std::int64_t m = centre - kGaussianReach; m <= centre + kGaussianReach; ++m) {
                if (m < 0 || m >= static_cast<std::int64_t>(count)) {
                    continue;
                }
                const float d = static_cast<float>(m) - g;
                salience[m] += vote * std::exp(-(d * d) / 18.0f);
            }
        }
    }

    float peak_salience = 0.0f;
    float total = 0.0f;
    for (float v : salience) {
        peak_salience = std::max(peak_salience, v);
        total += v;
    }
    PitchSalienceResult result;
    if (peak_salience <= kTiny) {
        result.salience = share_copy(salience);
        result.candidates = share_copy(candidates);
        return result;
    }
    for (float& v : salience) {
        v = std::clamp(v / peak_salience, 0.0f, 1.0f);
    }

    for (std::size_t m = 1; m + 1 < count; ++m) {
        const float v = salience[m];
        const float f = pitch_axis[m];
        if (v >= 0.05f && v >= salience[m - 1] && v >= salience[m + 1] && f >= kAxisFminHz &&
            f <= kMaxFundamentalHz) {
            candidates.push_back({f, v, 0.0f});
        }
    }
    // Ties may fall in any order, so the unstable sort (which never allocates) serves.
    std::sort(candidates.begin(), candidates.end(), [](const PitchCandidate& a, const PitchCandidate& b) {
        return total_order_less(b.salience, a.salience);
    });
    if (candidates.size() > kMaxPitchCandidates) {
        candidates.resize(kMaxPitchCandidates);
    }
    for (PitchCandidate& candidate : candidates) {
        candidate.harmonicity = harmonicity_of(peaks, candidate.frequency_hz);
    }

    result.salience = share_copy(salience);
    result.candidates = share_copy(candidates);
    result.harmonicity = candidates.empty() ? 0.0f : candidates.front().harmonicity;
    result.confidence = total > kTiny ? std::min(1.0f, 48.0f * peak_salience / total) : 0.0f;
    return result;
}

}  // namespace corvanite
