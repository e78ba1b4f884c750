#include "scene/chroma_disk2/chroma2_scene.hpp"

// The Chroma 2 settings panel, drawn into the control panel's current window.

namespace corvanite {

void Chroma2Scene::settings_ui() {}

}  // namespace corvanite
