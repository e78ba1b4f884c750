#pragma once
// Partial tracks of one ear: the spectral peaks of each hop's 8192-point spectrum followed
// from hop to hop under stable identities.
//
// `update` takes the hop's peaks in ascending bin order. Invalid peaks (frequency not finite
// or not positive, amplitude not finite or negative, confidence not finite or outside 0 ... 1)
// are ignored. Tracks stay ascending by frequency; at most 64 exist; a track dies at its
// fourth consecutive miss. Steady operation allocates nothing.

#include "analysis/values/spectral_peak.hpp"
#include "analysis/partials/partial_track.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanite {

inline constexpr std::size_t kPartialTrackCapacity = 64;
inline constexpr float kQuarterToneRatio = 0.0293022394f;  // 2^(1/24) - 1
inline constexpr std::uint32_t kPartialMissLimit = 4;
inline constexpr float kPartialMissDecay = 0.5f;
inline constexpr float kPartialBirthConfidence = 0.5f;
inline constexpr float kPartialBirthRelative = 0.01f;
inline constexpr float kPartialBirthFloor = 0.001f;

class PartialTracker {
public:
    explicit PartialTracker(float sample_rate_hz);

    void update(std::span<const SpectralPeak> peaks);

    std::span<const PartialTrack> tracks() const { return tracks_; }
    std::uint64_t next_id() const { return next_id_; }
    float min_half_width_hz() const { return min_half_width_hz_; }

private:
    void match(std::span<const SpectralPeak> peaks);
    void age_unmatched();
    void give_births(std::span<const SpectralPeak> peaks);
    void sort_by_frequency();

    std::vector<PartialTrack> tracks_;
    std::vector<std::uint8_t> peak_claimed_;
    std::vector<std::uint8_t> track_matched_;
    std::uint64_t next_id_ = 0;
    float min_half_width_hz_ = 0.0f;  // two bins of the 8192-point spectrum
};

// A peak the tracker uses; the others are ignored.
bool is_trackable_peak(const SpectralPeak& peak);

}  // namespace corvanite
