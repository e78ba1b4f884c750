/*
 * Keeps each ear's loudness history as a ring plus a sorted copy that is patched in place on every
 * push, so each percentile costs two binary searches and one shift instead of a sort.
 */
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
    // For example, 48000 * 10 / 512 = 937.5 gives 938. A hop of 0 divides to infinity, which the
    // finite check turns into 1.
    const double count = std::ceil(static_cast<double>(sample_rate_hz) * 10.0 / static_cast<double>(hop_size));
    if (!std::isfinite(count) || count < 1.0 || count >= 18446744073709551616.0) {
        return 1;
    }
    return static_cast<std::uint64_t>(count);
}

std::pair<float, float> loudness_percentiles(LoudnessHistoryRing& ring, float total_loudness_sone) {
    const std::size_t capacity = ring.values.size();
    // NaN fails the comparison and is stored as 0, which keeps `scratch` free of NaN so `<` stays
    // a total order.
    const float stored = total_loudness_sone > 0.0f ? total_loudness_sone : 0.0f;
    const float dropped = ring.values[ring.cursor];
    ring.values[ring.cursor] = stored;
    ring.cursor = (ring.cursor + 1) % capacity;

    // Move the sorted run between the dropped value's place and the new value's place by one
    // slot. Stored values are non-negative and never NaN, so plain comparison is the total
    // order here.
    float* sorted = ring.scratch.data();
    float* const end = sorted + capacity;
    // Trace with scratch [0,0,2,5], dropped 0 and stored 3. `slot` is index 0 and `limit` is index
    // 3. Shifting indices 1 and 2 left gives [0,2,2,5], and writing 3 at index 2 gives [0,2,3,5].
    if (stored > dropped) {
        float* slot = std::lower_bound(sorted, end, dropped);
        float* const limit = std::lower_bound(slot + 1, end, stored);
        std::move(slot + 1, limit, slot);
        *(limit - 1) = stored;
    } else if (stored < dropped) {
        float* slot = std::upper_bound(sorted, end, dropped) - 1;
        float* const limit = std::upper_bound(sorted, slot, stored);
        std::move_backward(limit, slot, slot + 1);
        *limit = stored;
    }

    // With a capacity of 938, `last` is 937. N5 takes index round(0.95 * 937) = 890 and N95 takes
    // index round(0.05 * 937) = 47. If stored equals dropped, `scratch` was left untouched.
    const float last = static_cast<float>(capacity - 1);
    const auto at = [&](float fraction) {
        const auto index = static_cast<std::size_t>(round_half_away(fraction * last));
        return ring.scratch[std::min(index, capacity - 1)];
    };
    // 0.050000012 is 1 - 0.95 in f32.
    return {at(0.95f), at(0.050000012f)};
}

}  // namespace corvanite
