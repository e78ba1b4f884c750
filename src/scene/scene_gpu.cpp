/*
 * Scans the ring slots in order for a product and returns the first match; an empty slot's empty
 * optional never compares equal to a product.
 */
#include "scene/scene_gpu.hpp"

namespace corvanite {

const GpuHistorySlot* SceneGpuResources::find(AnalysisProduct product) const {
    for (const GpuHistorySlot& slot : slots) {
        if (slot.product == product) {
            return &slot;
        }
    }
    return nullptr;
}

}  // namespace corvanite
