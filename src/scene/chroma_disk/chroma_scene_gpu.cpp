#include "scene/chroma_disk/chroma_scene.hpp"

// The GPU part of the Chroma scene comes with its shader; until then the scene has nothing
// to build, and its update and draw do nothing.

namespace corvanite {

Result<void> ChromaScene::create_gpu_resources(const SceneGpuSetup&) { return {}; }

void ChromaScene::update(const SceneUpdateContext&) {}

void ChromaScene::draw(gpu::RenderPass&, const SceneDrawContext&) {}

}  // namespace corvanite
