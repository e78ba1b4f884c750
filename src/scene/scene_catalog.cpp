/*
 * Constructs every scene through its factory in catalog order, then hands the list to a manager
 * whose active index is the position of the default scene's id.
 */
#include "scene/scene_catalog.hpp"

#include <array>

#include "core/contract.hpp"
#include "scene/chroma_disk/chroma_scene.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"

namespace corvanite {

SceneManager SceneCatalog::build() {
    constexpr auto constructors = std::to_array<std::unique_ptr<Scene> (*)()>({
        &ChromaScene::boxed,
        &Chroma2Scene::boxed,
    });
    std::vector<std::unique_ptr<Scene>> scenes;
    scenes.reserve(constructors.size());
    for (auto construct : constructors) {
        scenes.push_back(construct());
    }
    // A missing default id stops the program here, so the manager never starts with an active
    // index outside `scenes`.
    const std::optional<std::size_t> active = find_scene(scenes, kDefaultSceneId);
    contract(active.has_value(), "default scene must be registered in the scene catalog");
    return SceneManager(std::move(scenes), *active);
}

}  // namespace corvanite
