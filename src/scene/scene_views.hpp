#pragma once
// The per-hop views of the active scene, assembled once per redraw from the published
// analysis snapshot.
//
// Every slice borrows: from the snapshot's shared immutable arrays (kept alive by
// `histories`) or from the shell's waveform buffers, which must outlive the views. The views
// live only for the frame. Assembly copies no array; it locates the newest item of each
// requested product and validates what the scene will read, so an inconsistent snapshot
// becomes one error value instead of a fault inside a scene.

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "analysis/engine/analysis_epoch.hpp"
#include "analysis/history/product_histories.hpp"
#include "core/error.hpp"
#include "scene/scene.hpp"

namespace corvanite {

template <typename T>
struct StereoSlice {
    std::span<const T> left;
    std::span<const T> right;
};

// Left, right and mono onset envelope, left and right flux centroid (Hz), left and right
// flux density, as the store keeps them.
struct OnsetView {
    std::array<float, 7> values{};
    std::uint64_t sample_index = 0;
};

// Centroid (Hz), roll-off (Hz) and flatness, each left then right.
struct SpectralStatsView {
    std::array<float, 6> values{};
    std::uint64_t sample_index = 0;
};

struct WaveformView {
    StereoSlice<float> samples;
    std::size_t length = 0;  // the larger of the two slice lengths
    float sample_rate_hz = 0.0f;
};

struct StftView {
    StereoSlice<float> magnitude;
    StereoSlice<std::complex<float>> complex;
    StereoSlice<float> phase;
    StereoSlice<float> phase_delta;
    StereoSlice<float> instantaneous_frequency;
    std::span<const float> stereo_phase_diff;
    std::uint64_t sample_index = 0;
    std::uint64_t hop_size = 0;
    float sample_rate_hz = 0.0f;
};

struct CqtView {
    StereoSlice<float> magnitude;
    StereoSlice<std::complex<float>> complex;
    std::uint64_t sample_index = 0;
    std::uint64_t hop_size = 0;
    float sample_rate_hz = 0.0f;
};

struct StereoBinsView {
    StereoSlice<float> bins;
    std::uint64_t sample_index = 0;
};

struct SceneViews {
    std::optional<OnsetView> onset;
    std::optional<SpectralStatsView> spectral_stats;
    std::shared_ptr<const ProductHistories> histories;  // the snapshot, for deeper history
    AnalysisEpoch epoch;
    std::optional<WaveformView> waveform;
    std::optional<StftView> stft;
    std::optional<CqtView> cqt;
    std::optional<StereoBinsView> octave_fold;
    std::optional<StereoBinsView> hpcp;
    std::optional<StereoBinsView> mel_bands;

    // The views of the products that `requirements` asks for with a CPU retention (the first
    // request of a product decides), or an error whose message is one of the fixed texts:
    // "analysis hop size must be positive", "analysis sample rate must be positive and finite",
    // "waveform view must contain left/right samples", "STFT magnitude view must contain bins",
    // "STFT view slices must have consistent bin counts", "CQT magnitude view must contain bins",
    // "CQT view slices must have consistent bin counts",
    // "octave-fold view must contain matching left/right bins",
    // "HPCP view must contain matching left/right bins",
    // "mel-bands view must contain matching left/right bands", "onset values must be finite",
    // "spectral stats values must be finite".
    // `histories` must not be null.
    static Result<SceneViews> assemble(std::span<const float> waveform_left, std::span<const float> waveform_right,
                                       std::shared_ptr<const ProductHistories> histories,
                                       const SceneRequirements& requirements);
};

}  // namespace corvanite
