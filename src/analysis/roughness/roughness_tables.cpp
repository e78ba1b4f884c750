/*
 * Evaluates the roughness model's tabulated curves by linear interpolation. threshold_in_quiet_db
 * and band_weight read fixed arrays at a fractional Bark position clamped to the table's range,
 * and modulation_weight picks one of five piecewise-linear breakpoint tables by band index and
 * interpolates within it. The functions are pure and keep no state. Inputs outside a table's range
 * are held at its nearest end, and the threshold then adds a frequency term on top.
 */
#include "analysis/roughness/roughness_tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace corvanite::roughness {
namespace {

// ISO 532-1 threshold in quiet per critical band (dB).
constexpr std::array<float, 20> kThresholdInQuietDb = {30.0f, 18.0f, 12.0f, 8.0f, 7.0f, 6.0f, 5.0f,
                                                       4.0f,  3.0f,  3.0f,  3.0f, 3.0f, 3.0f, 3.0f,
                                                       3.0f,  3.0f,  3.0f,  3.0f, 3.0f, 3.0f};

// g(z) at z = 0, 1, ..., 24 Bark.
constexpr std::array<float, 25> kBandWeight = {0.15f, 0.26f, 0.38f, 0.47f, 0.54f, 0.65f, 0.76f, 0.83f, 0.90f,
                                               0.98f, 0.98f, 0.90f, 0.80f, 0.70f, 0.62f, 0.54f, 0.49f, 0.43f,
                                               0.39f, 0.35f, 0.30f, 0.30f, 0.30f, 0.30f, 0.30f};

// One breakpoint of a piecewise-linear weighting. Each table must ascend in modulation_hz for the
// segment search below. Every table starts at 0 Hz and ends with weight 0.
struct WeightPoint {
    float modulation_hz;
    float weight;
};

constexpr WeightPoint kWeightsLow[] = {{0.0f, 0.0f},   {17.0f, 0.8f},   {23.0f, 0.95f},  {25.0f, 0.975f},
                                       {32.0f, 1.0f},  {37.0f, 0.975f}, {48.0f, 0.9f},   {67.0f, 0.8f},
                                       {90.0f, 0.7f},  {114.0f, 0.6f},  {171.0f, 0.4f},  {206.0f, 0.3f},
                                       {247.0f, 0.2f}, {294.0f, 0.1f},  {358.0f, 0.0f}};
constexpr WeightPoint kWeightsLowMid[] = {{0.0f, 0.0f},   {32.0f, 0.8f},   {43.0f, 0.95f},  {56.0f, 1.0f},
                                          {69.0f, 0.975f}, {92.0f, 0.9f},   {120.0f, 0.8f},  {142.0f, 0.7f},
                                          {165.0f, 0.6f}, {231.0f, 0.4f},  {277.0f, 0.3f},  {331.0f, 0.2f},
                                          {397.0f, 0.1f}, {502.0f, 0.0f}};
constexpr WeightPoint kWeightsMid[] = {{0.0f, 0.0f},    {23.5f, 0.4f},  {34.0f, 0.6f},   {47.0f, 0.8f},
                                       {56.0f, 0.9f},   {63.0f, 0.95f}, {79.0f, 1.0f},   {100.0f, 0.975f},
                                       {115.0f, 0.95f}, {135.0f, 0.9f}, {159.0f, 0.85f}, {172.0f, 0.8f},
                                       {194.0f, 0.7f},  {215.0f, 0.6f}, {244.0f, 0.5f},  {290.0f, 0.4f},
                                       {348.0f, 0.3f},  {415.0f, 0.2f}, {500.0f, 0.1f},  {645.0f, 0.0f}};
constexpr WeightPoint kWeightsHighMid[] = {{0.0f, 0.0f},    {19.0f, 0.4f},   {44.0f, 0.8f},    {52.5f, 0.9f},
                                           {58.0f, 0.95f},  {75.0f, 1.0f},   {101.5f, 0.95f},  {114.5f, 0.9f},
                                           {132.5f, 0.85f}, {143.5f, 0.8f},  {165.5f, 0.7f},   {197.5f, 0.6f},
                                           {241.0f, 0.5f},  {290.0f, 0.4f},  {348.0f, 0.3f},   {415.0f, 0.2f},
                                           {500.0f, 0.1f},  {645.0f, 0.0f}};
constexpr WeightPoint kWeightsHigh[] = {{0.0f, 0.0f},   {15.0f, 0.4f},   {41.0f, 0.8f},   {49.0f, 0.9f},
                                        {53.0f, 0.965f}, {64.0f, 0.99f},  {71.0f, 1.0f},   {88.0f, 0.95f},
                                        {94.0f, 0.9f},  {106.0f, 0.85f}, {115.0f, 0.8f},  {137.0f, 0.7f},
                                        {180.0f, 0.6f}, {238.0f, 0.5f},  {290.0f, 0.4f},  {348.0f, 0.3f},
                                        {415.0f, 0.2f}, {500.0f, 0.1f},  {645.0f, 0.0f}};

// Bands 0 to 3 use the low table, 4 to 14 the low-mid, 15 to 19 the mid and 20 to 40 the high-mid.
// Any larger index, with no upper bound checked, falls to the high table.
std::span<const WeightPoint> weighting_of_band(std::size_t band) {
    if (band <= 3) return kWeightsLow;
    if (band <= 14) return kWeightsLowMid;
    if (band <= 19) return kWeightsMid;
    if (band <= 40) return kWeightsHighMid;
    return kWeightsHigh;
}

}  // namespace

// Reads the table at z - 0.5 by linear interpolation, then adds a term that grows with the fourth
// power of the centre frequency in kHz. Example: bark 3.0 at 1000 Hz gives x = 2.5, then 12 + (8 -
// 12) * 0.5 = 10 dB, plus 0.001, so 10.001 dB.
float threshold_in_quiet_db(float bark, float centre_hz) {
    const float x = std::clamp(bark - 0.5f, 0.0f, 19.0f);
    const float lower = std::floor(x);
    const auto i0 = static_cast<std::size_t>(lower);
    // At x = 19, i0 is 19 and i1 is clamped to 19 as well, so the fraction multiplies a zero
    // difference and the last entry comes back without reading past the array.
    const std::size_t i1 = std::min<std::size_t>(i0, 18) + 1;
    const float table_db = kThresholdInQuietDb[i0] + (kThresholdInQuietDb[i1] - kThresholdInQuietDb[i0]) * (x - lower);
    const float k = centre_hz / 1000.0f;
    return table_db + 0.001f * std::pow(k, 4.0f);
}

float band_weight(float bark) {
    const float x = std::clamp(bark, 0.0f, 24.0f);
    const float lower = std::floor(x);
    const auto i0 = static_cast<std::size_t>(lower);
    // Same end clamp as the threshold lookup. Example: bark 2.5 gives 0.38 + (0.47 - 0.38) * 0.5 =
    // 0.425.
    const std::size_t i1 = std::min<std::size_t>(i0, 23) + 1;
    return kBandWeight[i0] + (kBandWeight[i1] - kBandWeight[i0]) * (x - lower);
}

float modulation_weight(std::size_t band, float modulation_hz) {
    const std::span<const WeightPoint> points = weighting_of_band(band);
    // Every table starts at 0 Hz, so only negative rates land here and get the first weight. Rates
    // at or past the last breakpoint take the final weight.
    if (modulation_hz < points.front().modulation_hz) {
        return points.front().weight;
    }
    if (modulation_hz >= points.back().modulation_hz) {
        return points.back().weight;
    }
    // Finds the first segment whose upper breakpoint reaches the rate. Example: band 2 at 20 Hz
    // uses kWeightsLow's 17 to 23 Hz segment, giving 0.8 + 0.15 * 3 / 6 = 0.875.
    for (std::size_t s = 0; s + 1 < points.size(); ++s) {
        const WeightPoint lo = points[s];
        const WeightPoint hi = points[s + 1];
        if (hi.modulation_hz >= modulation_hz) {
            return lo.weight + (hi.weight - lo.weight) * ((modulation_hz - lo.modulation_hz) /
                                                          (hi.modulation_hz - lo.modulation_hz));
        }
    }
    // Reached only when every comparison fails, as for a NaN rate, which then gets the last
    // weight.
    return points.back().weight;
}

}  // namespace corvanite::roughness
