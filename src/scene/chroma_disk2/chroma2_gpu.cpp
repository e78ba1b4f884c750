#include "scene/chroma_disk2/chroma2_scene.hpp"

// The Chroma 2 scene's GPU part: pipeline, helix and uniform buffers, and its one draw.
// Until the shader exists the scene builds nothing and draws nothing.

namespace corvanite {

Result<void> Chroma2Scene::create_gpu_resources(const SceneGpuSetup&) { return {}; }

void Chroma2Scene::draw(gpu::RenderPass&, const SceneDrawContext&) {}

}  // namespace corvanite
