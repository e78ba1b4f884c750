#include "scene/chroma_disk2/chroma2_scene.hpp"

// The per-frame update of the Chroma 2 scene. It writes the scene's GPU buffers, so it does
// nothing while the scene has no GPU part.

#include "scene/chroma_disk2/frame_update.hpp"

namespace corvanite {

void Chroma2Scene::update(const SceneUpdateContext& context) { run_frame_update(*this, context); }

}  // namespace corvanite
