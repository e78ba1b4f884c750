#pragma once
// How much history of a product a consumer wants.

#include <cstdint>

namespace corvanite {

// The tag of a retention; stored as 64 bits.
enum class RetentionKind : std::uint64_t {
    None = 0,     // not wanted
    Latest = 1,   // only the newest item
    Samples = 2,  // a history covering `count` samples
    Hops = 3,     // a history of `count` hops
};

struct Retention {
    RetentionKind kind = RetentionKind::None;
    std::uint64_t count = 0;

    static const Retention None;
    static const Retention Latest;
    static constexpr Retention Samples(std::uint64_t samples) { return {RetentionKind::Samples, samples}; }
    static constexpr Retention Hops(std::uint64_t hops) { return {RetentionKind::Hops, hops}; }

    constexpr bool is_none() const { return kind == RetentionKind::None; }

    // Keeps the larger history of `existing` and `incoming`: None yields the other side,
    // Latest yields the other side when that is a history, equal units keep the larger
    // count, and samples merged with hops give samples: max(samples, 512 * hops),
    // saturating at the largest u64. The factor is the fixed 512, not an engine's hop.
    static Retention merge(Retention existing, Retention incoming);

    friend constexpr bool operator==(const Retention& a, const Retention& b) {
        return a.kind == b.kind && a.count == b.count;
    }
};

inline constexpr Retention Retention::None{RetentionKind::None, 0};
inline constexpr Retention Retention::Latest{RetentionKind::Latest, 0};

}  // namespace corvanite
