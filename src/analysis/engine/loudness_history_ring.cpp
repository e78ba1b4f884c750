#include "analysis/engine/loudness_history_ring.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"

namespace corvanite {

LoudnessHistoryRing::LoudnessHistoryRing(std::uint64_t capacity)
    : values(std::max<std::uint64_t>(capacity, 1), 0.0f), scratch(values.size(), 0.0f) {}

std::uint64_t loudness_ring_capacity(float sample_rate_hz, std::uint64_t hop_size) {
    if (!(std::isfinite(sample_rate_hz) && sample_rate_hz > 0.0f)) {
        return 1;
    }
    const double count = std::ceil(static_cast<double>(sample_rate_hz) * 10.0 / static_cast<double>(hop_size));
    if (!std::isfinite(count) || count < 1.0 || count >= 18446744073709551616.0) {
        return 1;
    }
    return static_cast<std::uint64_t>(count);
}

std::pair<float, float> loudness_percentiles(LoudnessHistoryRing& ring, float total_loudness_sone) {
    const std::size_t capacity = ring.values.size();
    ring.values[ring.cursor] = total_loudness_sone > 0.0f ? total_loudness_sone : 0.0f;
    ring.cursor = (ring.cursor + 1) % capacity;

    // Values equal in IEEE total order are bit-identical, so an unstable sort gives the same
    // result as a stable one, and it needs no temporary buffer.
    std::copy(ring.values.begin(), ring.values.end(), ring.scratch.begin());
    std::sort(ring.scratch.begin(), ring.scratch.end(), [](float a, float b) { return total_order_less(a, b); });

    const float last = static_cast<float>(capacity - 1);
    const auto at = [&](float fraction) {
        const auto index = static_cast<std::size_t>(round_half_away(fraction * last));
        return ring.scratch[std::min(index, capacity - 1)];
    };
    // 0.050000012 is 1 - 0.95 in f32.
    return {at(0.95f), at(0.050000012f)};
}

}  // namespace corvanite
