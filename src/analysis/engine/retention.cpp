/*
 * Merges two retentions into the one that keeps the longer history; when the units differ, hops
 * are turned into samples at a fixed 512 samples per hop.
 */
#include "analysis/engine/retention.hpp"

#include <algorithm>
#include <limits>

namespace corvanite {
namespace {

constexpr std::uint64_t kHopSamples = 512;

std::uint64_t hops_as_samples(std::uint64_t hops) {
    // Any hop count above max / 512 would wrap on multiplication, so it saturates to the largest
    // u64 instead.
    if (hops > std::numeric_limits<std::uint64_t>::max() / kHopSamples) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return hops * kHopSamples;
}

}  // namespace

Retention Retention::merge(Retention a, Retention b) {
    if (a.kind == RetentionKind::None) {
        return b;
    }
    if (b.kind == RetentionKind::None || b.kind == RetentionKind::Latest) {
        return a;
    }
    if (a.kind == RetentionKind::Latest) {
        return b;
    }
    if (a.kind == b.kind) {
        return {a.kind, std::max(a.count, b.count)};
    }
    // Mixed units, for example Samples(1000) with Hops(3), give max(1000, 3 x 512 = 1536) =
    // Samples(1536).
    const std::uint64_t samples = a.kind == RetentionKind::Samples ? a.count : b.count;
    const std::uint64_t hops = a.kind == RetentionKind::Hops ? a.count : b.count;
    return Samples(std::max(samples, hops_as_samples(hops)));
}

}  // namespace corvanite
