#pragma once
// Vibrato of one ear: keeps a log2 pitch history for every partial track, follows one
// prominent track and estimates its periodic pitch modulation (rate in Hz, depth in
// cents), its slow drift (cents per second) and a confidence.
//
// One analyser per ear, updated once per hop with that ear's tracks (ascending frequency).
// The update never allocates while at most `kVibratoHistoryReserve` tracks are listed.

#include "analysis/partials/partial_track.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/vibrato/vibrato_estimate.hpp"
#include "stft/complex_fft.hpp"

namespace corvanite {

inline constexpr std::size_t kVibratoHistoryLength = 256;
inline constexpr std::uint32_t kVibratoMinEntries = 64;
inline constexpr std::uint32_t kVibratoMinTrackAge = 24;
inline constexpr float kVibratoKeepRatio = 0.5f;
inline constexpr float kVibratoMaxRateHz = 16.0f;
inline constexpr std::uint32_t kVibratoMaxBin = 126;
// 2 less 2^-24, compared in double precision.
inline constexpr double kVibratoMinDepthCents = 1.9999999403953552;
// Histories kept without allocation: a tracker's 64 tracks, plus as many newcomers that
// join in the update that drops the histories of the tracks they replaced.
inline constexpr std::size_t kVibratoHistoryReserve = 128;

// Pitch history of one track.
struct PitchHistory {
    std::array<float, kVibratoHistoryLength> pitch_log2{};  // log2(max(frequency_hz, 1))
    std::uint64_t track_id = 0;
    std::uint32_t write_pos = 0;  // next entry, 0 ... 255
    std::uint32_t filled = 0;     // entries written, saturating at 256
    std::uint64_t last_seen = 0;  // update counter of the last update that listed the track
    float latest_amplitude = 0.0f;
    float latest_frequency_hz = 0.0f;
};

class VibratoAnalyzer {
public:
    // `hop` samples per update at `sample_rate_hz`; makes the 256-point FFT plan.
    VibratoAnalyzer(float sample_rate_hz, std::uint64_t hop);

    // One update with the ear's current tracks, in the tracker's order.
    VibratoEstimate update(std::span<const PartialTrackItem> tracks);

    std::optional<std::uint64_t> followed() const { return followed_; }
    std::span<const PitchHistory> histories() const { return histories_; }
    std::uint64_t update_count() const { return update_count_; }
    float frame_rate() const { return frame_rate_; }

private:
    void record_history(const PartialTrackItem& track);
    PitchHistory* find_history(std::uint64_t id);
    void estimate_modulation(const PitchHistory& history, VibratoEstimate& estimate);

    std::optional<std::uint64_t> followed_;
    std::vector<PitchHistory> histories_;
    std::uint64_t update_count_ = 0;
    float frame_rate_ = 0.0f;
    ComplexFftF32 fft_{kVibratoHistoryLength, ComplexFftF32::Directions::Forward};  // in place
    std::vector<float> scratch_;                 // capacity 256
};

}  // namespace corvanite
