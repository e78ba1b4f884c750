/*
 * Stores the scene manager's lookup result as the active index; an unknown id leaves the active
 * scene unchanged.
 */
#include "app/scene_selection.hpp"

#include "scene/scene_manager.hpp"

namespace corvanite::app {

bool select_scene(SceneManager& scenes, std::string_view id) {
    const std::optional<std::size_t> found = scenes.find(id);
    if (!found) {
        return false;
    }
    scenes.active = *found;
    return true;
}

}  // namespace corvanite::app
