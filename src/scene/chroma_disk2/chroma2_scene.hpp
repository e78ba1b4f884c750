#pragma once
// "Chroma 2" (id `chroma_disk2`), the default scene: a helical chroma disk drawn from one
// 1296-bin heard helix plus the percept layers (root core, interval braces, melodic current,
// onset blooms, noise air, pulse breathing, roughness tremor, sharpness temperature, pitch
// rays).
//
// One record, owned by the scene manager through `Scene`, touched only on the main thread.
// The state below is the scene's whole memory between frames, one record per concern; the
// per-frame update fills it, `reset_analysis_state` restores its analysis-derived part. Each
// concern has its own file: controls (chroma2_controls), slots and layer state, the layer
// outputs, the update, the GPU part and the panel.

#include <cstdint>
#include <memory>
#include <optional>

#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/chroma2_controls.hpp"
#include "scene/chroma_disk2/chroma2_diagnostics.hpp"
#include "scene/chroma_disk2/chroma2_gpu_resources.hpp"
#include "scene/chroma_disk2/chroma2_layer_state.hpp"
#include "scene/scene.hpp"

namespace corvanite {

// Freezing the analysis: the panel's two switches and the snapshot the frozen frames read.
struct FreezeState {
    bool freeze_analysis = false;
    bool recapture_pending = false;
    std::shared_ptr<const ProductHistories> frozen_snapshot;
    float capture_frame_rate = 60.0f;  // the frame rate when the snapshot was taken
};

// The analysis run the state was built from; a new one resets the analysis-derived state.
struct AnalysisRunKey {
    std::optional<std::uint64_t> seen_generation;
    float seen_sample_rate = 0.0f;
};

class Chroma2Scene final : public Scene {
public:
    // Start values everywhere (each record's defaults); no GPU part.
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

    // Restores the analysis-derived state (the clock, the heard helix, the layers and the
    // diagnostics); leaves the controls, the per-bin tables with their keys, the seen run,
    // the freeze state and the GPU part.
    void reset_analysis_state();

    // Controls.
    Chroma2Params params;
    PerceptFocus percept_focus = PerceptFocus::All;

    // Clock and freeze. The clock and every time read on it are doubles: a float clock
    // advanced by one frame's dt stops after a day and a half (its steps round to 0).
    double local_clock = 0.0;
    FreezeState freeze;
    AnalysisRunKey seen_run;

    // The heard helix and the percept layers, one record each; the last frame's diagnostics.
    HelixBinTables bin_tables;
    HeardHelixState heard;
    PerceptLayerState layers;
    PerceptDiagnostics percept_diagnostics;

    std::optional<Chroma2GpuResources> gpu;

private:
    static SceneRequirements build_requirements();

    SceneRequirements requirements_ = build_requirements();
};

}  // namespace corvanite
