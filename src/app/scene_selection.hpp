#pragma once
// The one place where the shell changes the active scene: the saved settings, the reset to
// defaults, the scene picker and `--scene` all come through here. The next redraw sees the
// new index and restarts the analysis for the scene.

#include <string_view>

namespace corvanite {
class SceneManager;
}

namespace corvanite::app {

// Makes the first scene with id `id` the active one; false (nothing changed) when no scene
// has that id.
bool select_scene(SceneManager& scenes, std::string_view id);

}  // namespace corvanite::app
