#include "analysis/engine/stages/pitch_salience.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "analysis/engine/stages/gaussian_votes.hpp"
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

// round_to<std::int64_t> for values of magnitude below 2^23 (bins, harmonic numbers) without
// the library call: the truncated value and the exact remainder decide, halves away from zero.
std::int64_t round_small(float x) {
    const auto truncated = static_cast<std::int64_t>(x);
    const float rest = x - static_cast<float>(truncated);
    return truncated + static_cast<std::int64_t>(rest >= 0.5f) - static_cast<std::int64_t>(rest <= -0.5f);
}

// 144 * log2(h) for h = 1 ... 12 (index 0 unused), as the library's log2f gives it at run
// time: the harmonic's offset below the peak on the pitch axis.
const std::array<float, kHarmonics + 1>& harmonic_offsets() {
    static const std::array<float, kHarmonics + 1> offsets = [] {
        std::array<float, kHarmonics + 1> values{};
        for (int h = 1; h <= kHarmonics; ++h) {
            // Through a volatile so the compiler cannot fold the logarithm with its own maths.
            volatile float harmonic = static_cast<float>(h);
            values[static_cast<std::size_t>(h)] = kBinsPerOctave * std::log2(static_cast<float>(harmonic));
        }
        return values;
    }();
    return offsets;
}

// Sum of the weights of the peaks with positive frequency and amplitude, in peak order.
float total_peak_weight(std::span<const SpectralPeak> peaks) {
    float all = 0.0f;
    for (const SpectralPeak& peak : peaks) {
        if (peak.frequency_hz > 0.0f && peak.amplitude > 0.0f) {
            all += pitch_peak_weight(peak);
        }
    }
    return all;
}

// Share of the peaks' weight `all` that lies on harmonics 1 ... 12 of `fundamental_hz`.
float harmonicity_of(std::span<const SpectralPeak> peaks, float all, float fundamental_hz) {
    if (all <= kTiny) {
        return 0.0f;
    }
    float on_harmonics = 0.0f;
    for (const SpectralPeak& peak : peaks) {
        if (!(peak.frequency_hz > 0.0f) || !(peak.amplitude > 0.0f)) {
            continue;
        }
        const float f = peak.frequency_hz;
        const float ratio = f / fundamental_hz;
        // Ratios of 12.5 and above round past the last harmonic.
        if (!(ratio < 12.5f)) {
            continue;
        }
        const std::int64_t j = round_small(ratio);
        if (j >= 1) {
            const float w = pitch_peak_weight(peak);
            const float cents = 1200.0f * std::log2(f / (static_cast<float>(j) * fundamental_hz)) / 35.0f;
            on_harmonics += w * std::exp(-0.5f * (cents * cents));
        }
    }
    return std::clamp(on_harmonics / all, 0.0f, 1.0f);
}

// One harmonic's Gaussian at the bins centre - 6 ... centre + 6, which depends only on
// `phase` = g - centre: for every bin m the offset m - g is exact (|m - g| <= 6.5 and g a
// multiple of 2^-21 from 4 on), so a harmonic with the same phase has the same exponentials.
struct GaussianRow {
    std::array<float, 2 * kGaussianReach + 1> values{};
    float phase = 0.0f;
    bool valid = false;
};

// Rows kept per peak: the harmonics 1, 2, 4, 8; 3, 6, 12; 5, 10 (by their odd parts 1, 3, 5).
constexpr int kRowFamilies = 3;

// The exponentials of the kernel for g at bins centre - 6 ... centre + 6, through the kernel
// itself at row offsets 0 ... 12 with g shifted by the same whole number (exact for g >= 4):
// 0 + 1 * e is e.
void fill_gaussian_row(GaussianRow& row, GaussianVoteKernel add_votes, float g, std::int64_t centre, float phase) {
    row.values.fill(0.0f);
    const float shifted = g - static_cast<float>(centre - kGaussianReach);
    add_votes(row.values.data(), 0, 2 * kGaussianReach, shifted, 1.0f);
    row.phase = phase;
    row.valid = true;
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

    const auto& offsets = harmonic_offsets();
    const GaussianVoteKernel add_votes = gaussian_vote_kernel();
    const ScaledVoteKernel add_scaled_votes = scaled_vote_kernel();
    const auto last_bin = static_cast<std::int64_t>(count) - 1;
    float* const bins = salience.data();
    for (const SpectralPeak& peak : peaks) {
        if (!(peak.frequency_hz > 0.0f) || !(peak.amplitude > 0.0f)) {
            continue;
        }
        const float w = pitch_peak_weight(peak);
        const float f = peak.frequency_hz;
        const float position = kBinsPerOctave * std::log2(f / kAxisFminHz);
        std::array<GaussianRow, static_cast<std::size_t>(kRowFamilies)> rows{};
        for (int h = 1; h <= kHarmonics; ++h) {
            const float fundamental = f / static_cast<float>(h);
            if (!(fundamental >= kAxisFminHz && fundamental <= kMaxFundamentalHz)) {
                continue;
            }
            // The fundamental lies on the axis (27.5 ... 2000 Hz), so |g| stays far below 2^23.
            const float g = position - offsets[static_cast<std::size_t>(h)];
            const std::int64_t centre = round_small(g);
            const float vote = kHarmonicWeights[h - 1] * w;
            const std::int64_t first = std::max<std::int64_t>(centre - kGaussianReach, 0);
            const std::int64_t last = std::min<std::int64_t>(centre + kGaussianReach, last_bin);
            // Harmonics h and 2h sit 144 bins apart, so their votes usually fall at the same
            // offset from their centres: the Gaussian of the first is kept for the others.
            const int odd = h >> std::countr_zero(static_cast<unsigned>(h));
            GaussianRow* row = odd < 2 * kRowFamilies ? &rows[static_cast<std::size_t>(odd / 2)] : nullptr;
            const float phase = g - static_cast<float>(centre);  // exact
            const bool kept = row != nullptr && row->valid &&
                              std::bit_cast<std::uint32_t>(row->phase) == std::bit_cast<std::uint32_t>(phase);
            if (!kept) {
                // Only a family member with a later one in reach keeps its row; below 4 the
                // shift of g to the row's offsets could round.
                if (row == nullptr || 2 * h > kHarmonics || !(g >= 4.0f)) {
                    add_votes(bins, first, last, g, vote);
                    continue;
                }
                fill_gaussian_row(*row, add_votes, g, centre, phase);
            }
            // One product and one sum per bin, as in the kernel.
            add_scaled_votes(bins + first, row->values.data() + (first - centre + kGaussianReach), last - first + 1,
                             vote);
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
    const float all = total_peak_weight(peaks);
    for (PitchCandidate& candidate : candidates) {
        candidate.harmonicity = harmonicity_of(peaks, all, candidate.frequency_hz);
    }

    result.salience = share_copy(salience);
    result.candidates = share_copy(candidates);
    result.harmonicity = candidates.empty() ? 0.0f : candidates.front().harmonicity;
    result.confidence = total > kTiny ? std::min(1.0f, 48.0f * peak_salience / total) : 0.0f;
    return result;
}

}  // namespace corvanite
