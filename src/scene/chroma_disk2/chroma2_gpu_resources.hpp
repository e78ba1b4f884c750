#pragma once
// The Chroma 2 scene's GPU objects: its render pipeline, the helix storage buffer, the scene
// uniform buffer and their bind group. Present once `create_gpu_resources` has run.

namespace corvanite {

struct Chroma2GpuResources {};

}  // namespace corvanite
