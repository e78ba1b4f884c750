#pragma once
// The Chroma 2 frame update's first steps and its end: the scene's own clock with freezing
// and recapturing a snapshot, the reset on a new analysis run or sample rate, the newest
// constant-Q item with the helix decay, the per-bin tables, the heard helix over the frame's
// store, and the packing, diagnostics and uploads that close every frame.
//
// All on the main thread. A frame's store is either the views' live store or the scene's
// frozen snapshot; `FrameState` holds its own reference for the whole update, so a snapshot
// released by the panel mid-frame stays alive until the update returns. Nothing here
// allocates per frame except when a snapshot is taken or the per-bin tables are rebuilt
// after a change of the constant-Q rate, hop or tonality band list.

#include <cstdint>
#include <memory>

#include "analysis/history/product_histories.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/chroma_disk2/percept_frame.hpp"
#include "scene/chroma_disk2/scene_uniforms.hpp"
#include "scene/scene.hpp"

namespace corvanite {

// What the update's steps share within one frame.
struct FrameState {
    std::shared_ptr<const ProductHistories> store;  // this frame's store, held to the end
    bool live = true;        // not frozen: smoothing, decays, events and the clock run
    float fps = 60.0f;       // at least 1; the capture-time rate while frozen
    float dt = 0.0f;         // seconds, 0 ... 1; 0 while frozen
    double now = 0.0;        // the scene clock after the clock step
    bool two_ears = false;   // the store's tag says the right ear carries data
    bool has_cqt = false;    // the constant-Q ring held an item
    bool new_cqt_frame = false;
    std::uint64_t hops_advanced = 1;
};

// The update begins here: the scene clock, freezing and recapturing. Unfreezing resets the
// analysis-derived state before the clock moves; freezing copies the views' store
// (recapture: again, re-arming the newest-item markers). `views_store` must not be null.
FrameState advance_frame_clock(Chroma2Scene& scene, const SceneFrame& frame,
                               const std::shared_ptr<const ProductHistories>& views_store);

// After the clock: a new analysis generation or sample rate resets the analysis-derived
// state once; records the store's generation and rate, the time and whether both ears carry
// data.
void reset_on_new_run(Chroma2Scene& scene, FrameState& state);

// After the reset: the newest constant-Q item (sets has_cqt, new_cqt_frame, hops_advanced)
// and the helix decay: x0.97 per live frame without an item, x0.995 per live frame that sees
// the same item again. With an item, the per-bin tables are made to fit its rate and hop.
void take_newest_cqt(Chroma2Scene& scene, FrameState& state);

// Rebuilds the per-bin tables when the constant-Q rate or hop differs from their key.
void ensure_bin_tables(HelixBinTables& tables, float sample_rate_hz, std::uint64_t hop);

// After the constant-Q item: the heard helix from the newest constant-Q, excitation and
// tonality items (rebuilds the band table when the tonality band list changed). Only when
// `has_cqt`.
HelixDiagnostics update_scene_helix(Chroma2Scene& scene, const FrameState& state);

// The percept layers' view of the frame (`update_percept_layers` runs over it).
PerceptFrame percept_frame_of(const FrameState& state);

// After the percept layers, the last part before the uploads: layer focus, packing of
// every lane of `out` from the layer state and this frame's percept results, and the
// diagnostics record.
void pack_frame(Chroma2Scene& scene, const FrameState& state, const HelixDiagnostics& helix,
                const PerceptOutputs& percepts, SceneUniforms& out);

// Every step but the uploads, in order, packing the frame's uniforms into `out`; returns the
// frame's state (its reference to the store ends with it). `views_store` must not be null.
FrameState compute_frame(Chroma2Scene& scene, const SceneFrame& frame,
                         const std::shared_ptr<const ProductHistories>& views_store, SceneUniforms& out);

// The whole update: `compute_frame`, then the uploads of the helix and the uniforms through
// the context's queue. Does nothing while the scene has no GPU part.
void run_frame_update(Chroma2Scene& scene, const SceneUpdateContext& context);

}  // namespace corvanite
