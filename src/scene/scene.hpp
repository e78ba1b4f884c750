#pragma once
// The scene interface: one full-window visualisation behind sixteen operations.
//
// The shell and the renderer know scenes only through `Scene`. All operations run on the
// main thread. `create_gpu_resources` is called once for every registered scene right after
// the renderer exists; `update`, `prepare_gpu_frame` and `draw` only after that, on the
// active scene, and only in frames whose views were assembled. `shutdown` is called on every
// scene when the manager is destroyed, before any scene object is destroyed.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "analysis/engine/analysis_epoch.hpp"
#include "analysis/engine/analysis_request.hpp"
#include "core/error.hpp"
#include "gpu/gpu_fwd.hpp"

namespace corvanite {

// The bound feature rings of a frame, their epochs, the views' epoch and the globals bind group
// when the scene needs it (scene/scene_gpu.hpp).
struct SceneGpuResources;
struct SceneViews;

// What a scene needs from the analysis.
struct SceneRequirements {
    // At most one request per product; the CPU retention feeds the views, the GPU retention
    // sizes the renderer's feature ring of the product.
    std::vector<AnalysisRequest> requests;
    // The constant-Q analysis reads out every hop from the start instead of after its latency.
    bool emit_cqt_during_warmup = false;
    // The renderer hands over the globals bind group even when no feature ring is bound.
    bool needs_globals = false;

    friend bool operator==(const SceneRequirements&, const SceneRequirements&) = default;
};

// Timing and size of the frame being drawn, built by the shell in every redraw.
struct SceneFrame {
    // x0, y0, x1, y1 in physical pixels: the part of the window the control panel leaves free.
    std::array<float, 4> scene_area{};
    std::array<float, 2> window_size{};  // inner width and height in physical pixels
    float time = 0.0f;                   // seconds: the sum of every delta_time so far
    float delta_time = 0.0f;             // seconds since the previous redraw
    float smoothed_fps = 0.0f;
};

// Argument of `Scene::update`.
struct SceneUpdateContext {
    const SceneFrame& frame;
    const SceneViews& views;
    const gpu::Device& device;
    const gpu::Queue& queue;
    AnalysisEpoch epoch;
};

// Argument of `Scene::prepare_gpu_frame`.
struct ScenePrepareContext {
    const SceneFrame& frame;
    const SceneViews& views;
    const SceneGpuResources& resources;
    const gpu::Queue& queue;
    AnalysisEpoch epoch;
};

// Argument of `Scene::draw`.
struct SceneDrawContext {
    const SceneFrame& frame;
    const SceneViews& views;
    const SceneGpuResources& resources;
    AnalysisEpoch epoch;
};

// Argument of `Scene::create_gpu_resources`. The three history layouts are the renderer's one
// "feature history bind group layout" (binding 0 read-only storage, binding 1 uniform).
struct SceneGpuSetup {
    const gpu::Device& device;
    const gpu::Queue& queue;
    const gpu::BindGroupLayout& globals_layout;  // group 0, shared by every scene shader
    const gpu::BindGroupLayout& stft_history_layout;
    const gpu::BindGroupLayout& cqt_history_layout;
    const gpu::BindGroupLayout& fold_history_layout;
    gpu::TextureFormat surface_format;  // the colour target format of the window surface
};

// Rows a feature ring must hold before the renderer binds it for a scene; 0 counts as 1.
struct FeatureRingRows {
    std::uint64_t stft_magnitude = 0;  // StftMagnitudeStereo
    std::uint64_t cqt_magnitude = 0;   // CqtMagnitudeStereo
    std::uint64_t octave_fold = 0;     // CqtOctaveFoldStereo

    friend bool operator==(const FeatureRingRows&, const FeatureRingRows&) = default;
};

class Scene {
public:
    virtual ~Scene() = default;

    // A lower snake_case id, unique in the catalog; keys the scene's stored controls.
    virtual std::string_view id() const = 0;
    // The name in the scene picker.
    virtual std::string_view display_name() const = 0;
    // Must return the same value at every call. Callers ask at every use; a scene answers
    // from a record it built once, so asking never allocates.
    virtual const SceneRequirements& analysis_subscriptions() const = 0;
    virtual FeatureRingRows required_gpu_history_rows() const { return {}; }
    // Whether the screen phosphor pass may run over this scene.
    virtual bool uses_post_processing() const { return true; }
    // The fraction of the window size the scene is drawn at.
    virtual float render_scale() const = 0;
    // False for a scene that does not scale; it then keeps its scale.
    virtual bool set_render_scale(float scale) = 0;
    // Drawn in every GUI frame before the shell's own overlays, with Dear ImGui, at top level
    // (outside any window the scene does not begin itself).
    virtual void overlay_ui() {}
    // Builds pipelines, buffers and bind groups; an error is fatal for the run.
    virtual Result<void> create_gpu_resources(const SceneGpuSetup& setup) = 0;
    // The per-frame CPU step; may write the scene's GPU buffers through the context's queue.
    virtual void update(const SceneUpdateContext& context) = 0;
    // Encoder work before the visualization pass.
    virtual void prepare_gpu_frame(gpu::CommandEncoder& encoder, const ScenePrepareContext& context) {
        (void)encoder;
        (void)context;
    }
    // Records the scene's draw calls into the open visualization pass.
    virtual void draw(gpu::RenderPass& pass, const SceneDrawContext& context) = 0;
    // Draws the scene's controls with Dear ImGui into the current window (the control
    // panel); changes take effect at once.
    virtual void settings_ui() = 0;
    // The controls as one JSON value (objects with their members in ascending key order).
    virtual Result<nlohmann::json> serialize_controls() const = 0;
    // Accepts an empty object (every control back to its default); replaces the controls
    // only when the whole value is valid, otherwise keeps them and returns the error.
    virtual Result<void> deserialize_controls(const nlohmann::json& value) = 0;
    virtual void shutdown() {}
};

}  // namespace corvanite
