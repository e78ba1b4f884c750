#pragma once
// The scene manager: owns every scene object of the build for the whole run, remembers the
// active one, merges the scenes' analysis requirements and carries their controls to and
// from the settings file as one JSON value per scene id. Main thread only.
//
// The shell changes `active` itself (saved settings, the scene picker, `--scene`) by
// searching `scenes` for an id, all through `app::select_scene`. Destroying the manager
// calls `Scene::shutdown` on every scene in catalog order, then destroys the scenes in
// catalog order.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "scene/scene.hpp"

namespace corvanite {

// Scene id to its controls, ordered by id (byte order).
using SceneSettingsMap = std::map<std::string, nlohmann::json>;

// The index of the first of `scenes` whose id is `id`; none when no scene has it.
std::optional<std::size_t> find_scene(std::span<const std::unique_ptr<Scene>> scenes, std::string_view id);

class SceneManager {
public:
    SceneManager(std::vector<std::unique_ptr<Scene>> scenes, std::size_t active);
    ~SceneManager();
    SceneManager(SceneManager&& other) noexcept = default;
    SceneManager& operator=(SceneManager&& other) noexcept;
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // The scene at `active`; an index outside `scenes` stops with "active scene must exist".
    const Scene& active_scene() const;
    Scene& active_scene_mut();

    // The index of the first scene whose id is `id`; none when no scene has it.
    std::optional<std::size_t> find(std::string_view id) const { return find_scene(scenes, id); }

    // The ids in catalog order; the views borrow from the scenes.
    std::vector<std::string_view> scene_ids() const;

    // Every scene's requests merged in catalog order (per product both retentions merged,
    // new products appended), flags ORed. Used to lay out the GPU feature rings; the analysis
    // itself runs with the active scene's own requirements.
    SceneRequirements merged_requests() const;

    // Builds the update context from the renderer's device and queue, the frame, the views
    // and the views' epoch, and updates the active scene.
    void update_active(const gpu::Device& device, const gpu::Queue& queue, const SceneFrame& frame,
                       const SceneViews& views);

    // Applies each entry to the first scene with that id, in key order. Returns the ids not
    // applied, in key order: unknown ids (silently) and values the scene refused (logged at
    // Warn; the scene keeps its controls).
    std::vector<std::string> apply_settings(const SceneSettingsMap& settings);

    // Every scene's controls under its id; a scene whose serialisation fails (logged at Warn)
    // or yields null is left out.
    SceneSettingsMap snapshot_settings() const;

    // Every scene back to its default controls (an empty object); returns the ids that failed.
    std::vector<std::string> reset_all_settings();

    std::vector<std::unique_ptr<Scene>> scenes;  // catalog order, owned
    std::size_t active = 0;

private:
    void shut_down();
};

}  // namespace corvanite
