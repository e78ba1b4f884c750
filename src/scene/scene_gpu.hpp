#pragma once
// What a scene receives of the renderer's feature rings in a frame: the bound rings, their
// epochs, the views' epoch and the globals bind group. The renderer fills it
// (graphics/feature_rings.hpp); scenes only read it.

#include <array>
#include <optional>

#include "analysis/engine/analysis_epoch.hpp"
#include "analysis/engine/analysis_product.hpp"
#include "gpu/gpu_fwd.hpp"

namespace corvanite {

// One bound feature ring.
struct GpuHistorySlot {
    std::optional<AnalysisProduct> product;  // none: an empty slot
    const gpu::BindGroup* bind_group = nullptr;
    AnalysisEpoch epoch;
};

// What a scene's prepare hook and draw receive: up to four bound rings (filled from the
// first), the epoch of the scene's views and the globals bind group when wanted.
struct SceneGpuResources {
    std::array<GpuHistorySlot, 4> slots{};
    AnalysisEpoch epoch;
    const gpu::BindGroup* globals_bind_group = nullptr;

    // The slot of a product; none when it is not bound.
    const GpuHistorySlot* find(AnalysisProduct product) const;
};

}  // namespace corvanite
