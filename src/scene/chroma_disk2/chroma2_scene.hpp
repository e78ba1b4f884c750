#pragma once
// "Chroma 2" (id `chroma_disk2`), the default scene: a helical chroma disk drawn from one
// 1296-bin heard helix plus the percept layers (root core, interval braces, melodic current,
// onset blooms, noise air, pulse breathing, roughness tremor, sharpness temperature, pitch
// rays).
//
// One record, owned by the scene manager through `Scene`, touched only on the main thread.
// The state below is the scene's whole memory between frames; the per-frame update fills it,
// `reset_analysis_state` restores its analysis-derived part. Each concern has its own file:
// controls (chroma2_controls), slots and layer state, the update, the GPU part and the panel.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/values/shared_arrays.hpp"
#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/chroma2_diagnostics.hpp"
#include "scene/chroma_disk2/chroma2_gpu_resources.hpp"
#include "scene/chroma_disk2/chroma2_layer_state.hpp"
#include "scene/chroma_disk2/chroma2_slots.hpp"
#include "scene/scene.hpp"

namespace corvanite {

inline constexpr std::size_t kHelixBins = 1296;  // nine octaves of 144 bins from 27.5 Hz

// Where a helix bin's centre frequency falls among the tonality bands.
struct BinBandPosition {
    std::uint32_t band = 0;
    float fraction = 0.0f;

    friend bool operator==(const BinBandPosition&, const BinBandPosition&) = default;
};

class Chroma2Scene final : public Scene {
public:
    // Start values everywhere; helix zero, both audibility gates 1.0, the bin frequencies
    // computed; the per-bin tables empty; no GPU part.
    Chroma2Scene();
    static std::unique_ptr<Scene> boxed();

    std::string_view id() const override { return "chroma_disk2"; }
    std::string_view display_name() const override { return "Chroma 2"; }
    // Twelve requests with CPU retention only (Latest, the two onset products 8 hops);
    // constant-Q read out during its warm-up; globals always.
    const SceneRequirements& analysis_subscriptions() const override { return requirements_; }
    float render_scale() const override { return params.render_scale; }
    // Stores the scale (non-finite as the default 0.8, then 0.5 ... 1.0); always true.
    bool set_render_scale(float scale) override;
    Result<void> create_gpu_resources(const SceneGpuSetup& setup) override;
    // Returns at once while there is no GPU part.
    void update(const SceneUpdateContext& context) override;
    void draw(gpu::RenderPass& pass, const SceneDrawContext& context) override;
    void settings_ui() override;
    // Errors carry the contexts "serialize Chroma 2 controls" / "deserialize Chroma 2 controls";
    // a failed read leaves the controls as they were.
    Result<nlohmann::json> serialize_controls() const override;
    Result<void> deserialize_controls(const nlohmann::json& value) override;

    // Restores the analysis-derived state; leaves the controls, the per-bin tables with their
    // keys, the seen generation and rate, the freeze state and the GPU part.
    void reset_analysis_state();

    // Controls.
    Chroma2Params params;
    PerceptFocus percept_focus = PerceptFocus::All;

    // Heard helix and per-bin tables; the four fixed arrays keep kHelixBins entries.
    std::vector<float> helix;               // bin k: octave k / 144, fold position k mod 144
    std::vector<float> bin_frequencies_hz;  // 27.5 * 2^(k/144)
    std::vector<float> bin_stft_positions;  // in bins of the 2048-point spectrum; built by the update
    std::vector<float> gate_coefficients;   // per-hop smoothing of the audibility gates
    float tables_sample_rate = 0.0f;        // key of the two tables above, compared bit for bit
    std::uint64_t tables_hop = 0;
    std::vector<float> audibility_gate_left;
    std::vector<float> audibility_gate_right;
    std::vector<BinBandPosition> bin_tonality_bands;
    SharedF32 tables_band_list;  // the band list the tonality table was built from (by identity)

    // What has been taken in already.
    std::optional<std::uint64_t> last_cqt_sample_index;
    std::optional<std::uint64_t> last_onset_sample_index;
    std::optional<std::uint64_t> last_dissonance_sample_index;
    std::optional<std::uint64_t> last_roughness_sample_index;
    std::optional<std::uint64_t> seen_generation;
    float seen_sample_rate = 0.0f;

    // Percept layers.
    std::array<DyadTrack, kDyadTrackSlots> dyad_tracks{};
    std::array<AttackTraceEvent, kAttackTraceSlots> attack_trace_events{};
    CurrentEventMemory current_event_memory;
    double last_current_time = -10.0;  // scene clock, s
    std::array<OnsetBloomEvent, kOnsetBloomSlots> onset_bloom_events{};
    float onset_mean = 0.0f;
    float onset_variance = 0.0f;
    double last_bloom_time = -10.0;  // scene clock, s
    float exposure = 1.0f;
    LayerSmoothingState layer_smoothing_state;
    std::array<float, kFoldBins> roughness_profile_target{};
    std::array<float, kFoldBins> roughness_profile_smoothed{};
    PerceptDiagnostics percept_diagnostics;

    // Clock and freeze. The clock and every time read on it are doubles: a float clock
    // advanced by one frame's dt stops after a day and a half (its steps round to 0).
    double local_clock = 0.0;
    float capture_frame_rate = 60.0f;
    bool freeze_analysis = false;
    bool recapture_pending = false;
    std::shared_ptr<const ProductHistories> frozen_snapshot;

    std::optional<Chroma2GpuResources> gpu;

private:
    static SceneRequirements build_requirements();

    SceneRequirements requirements_ = build_requirements();
};

}  // namespace corvanite
