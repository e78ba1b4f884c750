#pragma once
// The fixed list of the scenes this build offers, in catalog order:
//   chroma_disk  "Chroma"    ChromaScene::boxed
//   chroma_disk2 "Chroma 2"  Chroma2Scene::boxed   (the default active scene)

#include "scene/scene_manager.hpp"

namespace corvanite {

struct SceneCatalog {
    // Builds every scene once, in catalog order, into a manager whose active scene is the
    // first with id "chroma_disk2"; without one it stops with "default scene must be
    // registered in the scene catalog".
    static SceneManager build();
};

// The id of the default active scene.
inline constexpr std::string_view kDefaultSceneId = "chroma_disk2";

}  // namespace corvanite
