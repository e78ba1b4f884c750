/*
 * Computes one ear's sensory dissonance from its spectral peaks. sensory_dissonance keeps the
 * positive peaks, takes up to 64 of the strongest, and weights each one through partial_weights
 * (amplitude to a power times audibility, read at audibility_position). It then sums
 * plomp_levelt_dissonance over each pair whose two weights pass the floor, and bins each pair's
 * weight by interval_class. The scratch lists are cleared and refilled on every call. The sums are
 * normalised by the total pair weight, and at most 16 top-scoring pairs are published.
 */
#include "analysis/engine/sensory_dissonance.hpp"

#include "core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <memory>

namespace corvanite {
namespace {

constexpr std::size_t kPeakReserve = 4096;
// Room for every pair of 64 peaks, 64 x 63 / 2 = 2016, so the pair list does not reallocate.
constexpr std::size_t kPairReserve = kDissonanceMaxPeaks * (kDissonanceMaxPeaks - 1) / 2;
// Lower bound on the grid step, so a zero or negative sample rate still gives a positive divisor.
constexpr float kMinGridStepHz = 1.1920929e-7f;
// Interval classes counted as consonant; their summed weight over the total weight becomes the
// consonance.
constexpr std::array<std::size_t, 7> kConsonantClasses{0, 3, 4, 5, 7, 8, 9};

// Sethares' parameters of the Plomp-Levelt curve.
constexpr float kCurveScale = 0.24f;
constexpr float kCurveSlope = 0.021f;
constexpr float kCurveOffsetHz = 19.0f;
constexpr float kCurveDecayA = 3.5f;
constexpr float kCurveDecayB = 5.75f;

// "a before b" for a descending sort in IEEE total order that keeps equal keys in input
// order; std::partial_sort with it gives the prefix of a stable sort without a buffer.
bool descending_then_order(float key_a, std::size_t order_a, float key_b, std::size_t order_b) {
    // strong_order also ranks NaNs and signed zeros, so the comparator stays a strict weak order
    // for any float key.
    const auto c = std::strong_order(key_a, key_b);
    if (c != std::strong_ordering::equal) {
        return c == std::strong_ordering::greater;
    }
    return order_a < order_b;
}

const SharedArray<DissonancePair>& empty_pairs() {
    // One shared empty list is returned whenever no pair carries weight, so that path does not
    // allocate.
    static const SharedArray<DissonancePair> empty = std::make_shared<const std::vector<DissonancePair>>();
    return empty;
}

}  // namespace

DissonanceScratch::DissonanceScratch() {
    // Reserved once so that later calls can append without allocating.
    peaks.reserve(kPeakReserve);
    weights.reserve(kDissonanceMaxPeaks);
    pairs.reserve(kPairReserve);
}

float plomp_levelt_dissonance(float low_hz, float high_hz) {
    // Example: 440 Hz and 466 Hz give x = 26 x 0.24 / (9.24 + 19) = 0.221, and d = exp(-0.773) -
    // exp(-1.27), about 0.18.
    const float x = (high_hz - low_hz) * kCurveScale / (kCurveSlope * low_hz + kCurveOffsetHz);
    // If high is below low, x is negative and the second exponential is the larger, so max clamps
    // the value to 0.
    return std::max(std::exp(-kCurveDecayA * x) - std::exp(-kCurveDecayB * x), 0.0f);
}

std::size_t interval_class(float cents) {
    // fmod keeps the sign of cents, so a negative interval is shifted up into 0 ... 1200.
    float folded = std::fmod(cents, 1200.0f);
    if (folded < 0.0f) {
        folded += 1200.0f;
    }
    // Example: 380 cents gives 3.8, which rounds to class 4; the modulo folds a value rounded up
    // to the octave back to 0.
    return static_cast<std::size_t>(round_to<std::uint32_t>(folded / 100.0f)) % kIntervalClassCount;
}

AudibilityPosition audibility_position(float frequency_hz, float sample_rate_hz, std::size_t count) {
    // Bin width of the 2048-bin grid: at 48 kHz, 48000 / 2048 = 23.4375 Hz.
    const float step_hz = std::max(sample_rate_hz / kDissonanceAudibilityBins, kMinGridStepHz);
    const std::size_t last = count - 1;
    const float r = frequency_hz / step_hz;
    // The min keeps frequencies beyond the grid on the last bin. Example: 1000 Hz at 48 kHz gives
    // r = 42.67, which is index 42.
    const std::size_t i = std::min<std::size_t>(saturating_cast<std::size_t>(std::floor(r)), last);
    // The clamp keeps the fraction in 0 ... 1 when the index was pulled down to the last bin or r
    // lies below bin 0. In the 1000 Hz example the fraction is 0.67.
    return {i, std::clamp(r - static_cast<float>(i), 0.0f, 1.0f)};
}

void partial_weights(std::span<const DissonanceScratch::RankedPeak> peaks, std::span<const float> audibility,
                     float sample_rate_hz, std::vector<float>& weights) {
    weights.clear();
    for (const auto& peak : peaks) {
        // Without a grid every peak weighs 0, which keeps weights aligned with peaks; no pair then
        // passes the weight floor.
        if (audibility.empty()) {
            weights.push_back(0.0f);
            continue;
        }
        const std::size_t last = audibility.size() - 1;
        const auto [i, t] = audibility_position(peak.frequency_hz, sample_rate_hz, audibility.size());
        // Linear interpolation between bin i and the next bin; on the last bin both reads hit the
        // same value.
        const float a = t * audibility[std::min(i + 1, last)] + (1.0f - t) * audibility[i];
        // A negative amplitude counts as 0 before the power is taken.
        weights.push_back(std::pow(std::max(peak.amplitude, 0.0f), kDissonanceStrengthExponent) * a);
    }
}

DissonanceResult sensory_dissonance(std::span<const SpectralPeak> peaks, std::span<const float> audibility,
                                    float sample_rate_hz, DissonanceScratch& scratch) {
    auto& ranked = scratch.peaks;
    ranked.clear();
    // Peaks with a frequency or amplitude that is not positive (NaN included) are dropped. j keeps
    // the input position for tie-breaking.
    for (std::size_t j = 0; j < peaks.size(); ++j) {
        if (peaks[j].frequency_hz > 0.0f && peaks[j].amplitude > 0.0f) {
            ranked.push_back({peaks[j].frequency_hz, peaks[j].amplitude, j});
        }
    }
    // Only the prefix of `used` peaks is sorted, strongest first with ties in input order; the
    // rest is cut off by resize.
    const std::size_t used = std::min(ranked.size(), kDissonanceMaxPeaks);
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(used), ranked.end(),
                      [](const auto& a, const auto& b) {
                          return descending_then_order(a.amplitude, a.order, b.amplitude, b.order);
                      });
    ranked.resize(used);

    partial_weights(ranked, audibility, sample_rate_hz, scratch.weights);
    const auto& weights = scratch.weights;

    DissonanceResult result;
    auto& pairs = scratch.pairs;
    pairs.clear();
    double raw_sum = 0.0;
    double total_weight = 0.0;
    for (std::size_t i = 0; i < used; ++i) {
        for (std::size_t j = i + 1; j < used; ++j) {
            // Pairs whose weaker side is at or below the floor are skipped; the negated test also
            // skips NaN weights.
            if (!(weights[i] > kDissonanceWeightFloor && weights[j] > kDissonanceWeightFloor)) {
                continue;
            }
            const float lo = std::min(ranked[i].frequency_hz, ranked[j].frequency_hz);
            const float hi = std::max(ranked[i].frequency_hz, ranked[j].frequency_hz);
            // Equal frequencies form no interval and are skipped.
            if (!(lo > 0.0f && lo < hi)) {
                continue;
            }
            const float d = plomp_levelt_dissonance(lo, hi);
            const float cents = 1200.0f * std::log2(hi / lo);
            // The weaker partial rules the pair. Example: weights 0.5 and 0.2 with d = 0.18 give w
            // = 0.2 and a score of 0.036.
            const float w = std::min(weights[i], weights[j]);
            result.class_weights[interval_class(cents)] += w;
            // The size before the push is the pair's creation index, which breaks ties in the
            // score sort.
            pairs.push_back({DissonancePair{lo, hi, cents, w, d}, w * d, pairs.size()});
            raw_sum += static_cast<double>(w) * static_cast<double>(d);
            total_weight += static_cast<double>(w);
        }
    }

    // No weighted pair at all: the default result is returned with the shared empty pair list.
    if (total_weight <= static_cast<double>(kDissonanceWeightFloor)) {
        result.pairs = empty_pairs();
        return result;
    }

    // The consonant weight is summed before the class weights are divided by the total, so it uses
    // the raw sums.
    double consonant_weight = 0.0;
    for (const std::size_t c : kConsonantClasses) {
        consonant_weight += static_cast<double>(result.class_weights[c]);
    }
    for (auto& w : result.class_weights) {
        w = static_cast<float>(static_cast<double>(w) / total_weight);
    }
    result.raw_dissonance = static_cast<float>(raw_sum);
    // Weighted mean of d over all pairs, clamped to 0 ... 1; raw_dissonance keeps the unnormalised
    // sum.
    result.dissonance = static_cast<float>(std::clamp(raw_sum / total_weight, 0.0, 1.0));
    result.consonance = static_cast<float>(std::clamp(consonant_weight / total_weight, 0.0, 1.0));

    // At most 16 pairs are published, highest w x d first, with ties in creation order.
    const std::size_t kept = std::min(pairs.size(), kDissonanceMaxPairs);
    std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(kept), pairs.end(),
                      [](const auto& a, const auto& b) { return descending_then_order(a.score, a.order, b.score, b.order); });
    auto published = std::make_shared<std::vector<DissonancePair>>();
    published->reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
        published->push_back(pairs[k].pair);
    }
    result.pairs = std::move(published);
    // Example: 3 peaks used give a confidence of 0.5; 6 or more give 1.
    result.confidence = std::min(1.0f, static_cast<float>(used) / kDissonancePeaksForFullConfidence);
    return result;
}

}  // namespace corvanite
