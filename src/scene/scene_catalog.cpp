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
    std::size_t active = scenes.size();
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        if (scenes[i]->id() == kDefaultSceneId) {
            active = i;
            break;
        }
    }
    contract(active < scenes.size(), "default scene must be registered in the scene catalog");
    return SceneManager(std::move(scenes), active);
}

}  // namespace corvanite
