#pragma once
// What the Chroma 2 scene keeps from frame to frame, one record per layer: the heard helix
// with its per-bin tables, and the state of each percept layer. A layer's update function
// takes its own record (and reads the records of earlier layers it depends on); nothing
// else writes it. Default-built records are the start and reset values.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/values/shared_arrays.hpp"
#include "scene/chroma_disk2/chroma2_slots.hpp"

namespace corvanite {

inline constexpr std::size_t kHelixBins = 1296;       // nine octaves of 144 bins from 27.5 Hz
inline constexpr std::size_t kPitchClassSteps = 24;   // half-semitone steps of the current's memory

// Where a helix bin's centre frequency falls among the tonality bands.
struct BinBandPosition {
    std::uint32_t band = 0;
    float fraction = 0.0f;

    friend bool operator==(const BinBandPosition&, const BinBandPosition&) = default;
};

// The per-bin tables of the heard helix. Kept across resets: they depend only on the
// constant-Q rate and hop and the tonality band list they were built for.
struct HelixBinTables {
    HelixBinTables();  // the bin frequencies computed, the other tables empty

    std::vector<float> bin_frequencies_hz;  // 27.5 * 2^(k/144)
    std::vector<float> bin_stft_positions;  // in bins of the 2048-point spectrum; built by the update
    std::vector<float> gate_coefficients;   // per-hop smoothing of the audibility gates
    float tables_sample_rate = 0.0f;        // key of the two tables above, compared bit for bit
    std::uint64_t tables_hop = 0;
    std::vector<BinBandPosition> bin_tonality_bands;
    SharedF32 tables_band_list;  // the band list the tonality table was built from (by identity)
};

// The heard helix and its smoothed audibility gates; the three arrays keep kHelixBins entries.
struct HeardHelixState {
    HeardHelixState();  // helix zero, both gates 1.0
    void reset();       // the same values again, without allocating

    std::vector<float> helix;  // bin k: octave k / 144, fold position k mod 144
    std::vector<float> audibility_gate_left;
    std::vector<float> audibility_gate_right;
    std::optional<std::uint64_t> last_cqt_sample_index;  // the newest constant-Q item taken in
};

// The onset scan: the newest item taken in and the running statistics of the onset value.
struct OnsetScanState {
    std::optional<std::uint64_t> last_onset_sample_index;
    float onset_mean = 0.0f;
    float onset_variance = 0.0f;
};

struct OnsetBloomState {
    std::array<OnsetBloomEvent, kOnsetBloomSlots> onset_bloom_events{};
    double last_bloom_time = -10.0;  // scene clock, s
};

// The melodic current's learned transitions and its last accepted event.
struct CurrentEventMemory {
    // Row: the pitch-class step of a previous event; column: that of the next.
    std::array<std::array<float, kPitchClassSteps>, kPitchClassSteps> transition_memory{};
    std::array<float, kPitchClassSteps> previous_event_profile{};  // normalised pitch-class vector
    double previous_event_time = 0.0;                              // local clock, s
    double memory_time = 0.0;                                      // last decay of the memory, s
    bool has_previous_event = false;
};

struct MelodicCurrentState {
    std::array<AttackTraceEvent, kAttackTraceSlots> attack_trace_events{};
    CurrentEventMemory current_event_memory;
    double last_current_time = -10.0;  // scene clock, s
};

struct ExposureState {
    float exposure = 1.0f;
};

struct RootCoreState {
    float root_fusion = 0.0f;    // 0 ... 1
    float root_presence = 0.0f;  // 0 ... 1
    float root_position = 0.0f;  // helix bins
};

struct NoiseAirState {
    float air_noisiness = 0.0f;  // 0 ... 1
    float air_register_low = 0.0f;
    float air_register_mid = 0.0f;
    float air_register_high = 0.0f;
    float air_register_tilt = 0.0f;  // -1 ... 1
};

// The air's twinkle and the grain clock of the noise field.
struct AirTwinkleState {
    float twinkle_level = 0.0f;  // 0 ... 1
    float grain_clock = 0.0f;    // cycles, 0 ... 1024
};

struct RoughnessTremorState {
    RoughnessTremorState() { roughness_profile_target.fill(1.0f); }

    float roughness_level = 0.0f;  // mean of the smoothed profile
    std::array<float, kFoldBins> roughness_profile_target;  // mean-one shape of the newest item, flat at start
    std::array<float, kFoldBins> roughness_profile_smoothed{};
    std::optional<std::uint64_t> last_roughness_sample_index;  // the item the target was built from
};

struct SharpnessTemperatureState {
    float temperature_shift = 0.0f;  // -1 ... 1
};

struct PulseBreathingState {
    float pulse_clarity_level = 0.0f;
    float pulse_phase = 0.0f;  // rad, 0 ... 2 pi
};

struct IntervalBraceState {
    std::array<DyadTrack, kDyadTrackSlots> dyad_tracks{};
    std::optional<std::uint64_t> last_dissonance_sample_index;  // the dissonance item placed last
};

struct PitchRayState {
    float vibrato_phase = 0.0f;  // rad
};

// Every percept layer's state, in the order the update runs the layers.
struct PerceptLayerState {
    OnsetScanState onsets;
    OnsetBloomState blooms;
    MelodicCurrentState current;
    ExposureState exposure;
    RootCoreState root;
    NoiseAirState air;
    RoughnessTremorState tremor;
    SharpnessTemperatureState temperature;
    PulseBreathingState pulse;
    AirTwinkleState twinkle;
    IntervalBraceState braces;
    PitchRayState rays;
};

}  // namespace corvanite
