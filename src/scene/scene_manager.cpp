/*
 * Implements the scene manager, which owns the scene list and the active index. It forwards each
 * frame's update to the active scene and folds every scene's requirements into one set. It also
 * carries each scene's controls to and from a map of JSON values keyed by scene id. Both the
 * destructor and move assignment tear down through `shut_down`, so scenes are told to shut down
 * before any of them is freed.
 */
#include "scene/scene_manager.hpp"

#include <nlohmann/json.hpp>

#include "core/contract.hpp"
#include "diagnostics/logger.hpp"
#include "scene/scene_views.hpp"

namespace corvanite {
namespace {

constexpr std::string_view kLogTarget = "corvanite::scene::manager";

}  // namespace

SceneManager::SceneManager(std::vector<std::unique_ptr<Scene>> scenes_in, std::size_t active_in)
    : scenes(std::move(scenes_in)), active(active_in) {}

// Destruction goes through `shut_down`, so the two-pass order also holds when the manager simply
// goes out of scope.
SceneManager::~SceneManager() { shut_down(); }

SceneManager& SceneManager::operator=(SceneManager&& other) noexcept {
    if (this != &other) {
        // The current scenes are shut down and released before the other's are taken over, so none
        // is dropped without its shutdown call. Self-assignment is skipped because it would shut
        // down the very scenes about to be kept.
        shut_down();
        scenes = std::move(other.scenes);
        active = other.active;
    }
    return *this;
}

void SceneManager::shut_down() {
    // Every scene hears of the shutdown before the first one is destroyed.
    for (const auto& scene : scenes) {
        // A null entry has nothing to notify and is skipped.
        if (scene) {
            scene->shutdown();
        }
    }
    // Resetting each pointer in index order fixes the destruction order; `clear` then only drops
    // null pointers.
    for (auto& scene : scenes) {
        scene.reset();
    }
    scenes.clear();
}

const Scene& SceneManager::active_scene() const {
    // Both the index and the pointer are checked because `scenes` and `active` are public fields
    // that callers can change directly.
    contract(active < scenes.size() && scenes[active] != nullptr, "active scene must exist");
    return *scenes[active];
}

Scene& SceneManager::active_scene_mut() {
    contract(active < scenes.size() && scenes[active] != nullptr, "active scene must exist");
    return *scenes[active];
}

std::vector<std::string_view> SceneManager::scene_ids() const {
    std::vector<std::string_view> ids;
    ids.reserve(scenes.size());
    for (const auto& scene : scenes) {
        ids.push_back(scene->id());
    }
    return ids;
}

SceneRequirements SceneManager::merged_requests() const {
    SceneRequirements merged;
    for (const auto& scene : scenes) {
        const SceneRequirements& own = scene->analysis_subscriptions();
        // The accumulated list is moved in and replaced by the result, so each scene's requests
        // are folded in one at a time in catalog order.
        merged.requests = merge_request_lists(std::move(merged.requests), own.requests);
        // A flag set by any scene stays set: with two scenes where only the second needs globals,
        // the merged result needs globals.
        merged.emit_cqt_during_warmup = merged.emit_cqt_during_warmup || own.emit_cqt_during_warmup;
        merged.needs_globals = merged.needs_globals || own.needs_globals;
    }
    return merged;
}

void SceneManager::update_active(const gpu::Device& device, const gpu::Queue& queue, const SceneFrame& frame,
                                 const SceneViews& views) {
    Scene& scene = active_scene_mut();
    // The context's epoch is the views' own, so the scene reads the same epoch the views were
    // assembled with.
    scene.update(SceneUpdateContext{frame, views, device, queue, views.epoch});
}

std::vector<std::string> SceneManager::apply_settings(const SceneSettingsMap& settings) {
    std::vector<std::string> not_applied;
    for (const auto& [id, value] : settings) {
        Scene* target = nullptr;
        // This is a linear search by id, and the first matching scene takes the value; a later
        // scene with the same id never receives it.
        for (const auto& scene : scenes) {
            if (scene->id() == id) {
                target = scene.get();
                break;
            }
        }
        if (target == nullptr) {
            not_applied.push_back(id);
            continue;
        }
        // A refusal comes back as an error value. The id is recorded and the loop goes on, so one
        // bad entry does not block the others.
        if (auto applied = target->deserialize_controls(value); !applied) {
            diagnostics::logger(kLogTarget).warn("Ignoring invalid settings for scene `{}`: {:#}", id, applied.error());
            not_applied.push_back(id);
        }
    }
    return not_applied;
}

SceneSettingsMap SceneManager::snapshot_settings() const {
    SceneSettingsMap snapshot;
    for (const auto& scene : scenes) {
        auto value = scene->serialize_controls();
        // A failed serialisation only skips that scene, so one broken scene does not empty the
        // whole snapshot.
        if (!value) {
            diagnostics::logger(kLogTarget).warn("Could not snapshot settings for scene `{}`: {:#}", scene->id(),
                                                 value.error());
            continue;
        }
        // Null results get no key, so a later `apply_settings` with this snapshot never touches
        // that scene.
        if (value->is_null()) {
            continue;
        }
        snapshot.emplace(std::string(scene->id()), std::move(*value));
    }
    return snapshot;
}

std::vector<std::string> SceneManager::reset_all_settings() {
    std::vector<std::string> failed;
    // The same empty JSON object is built once and passed to every scene as its reset value.
    const nlohmann::json empty = nlohmann::json::object();
    for (const auto& scene : scenes) {
        // Every scene is visited even after a failure; failures are collected rather than stopping
        // the reset.
        if (auto reset = scene->deserialize_controls(empty); !reset) {
            diagnostics::logger(kLogTarget).warn("Could not reset settings for scene `{}`: {:#}", scene->id(),
                                                 reset.error());
            failed.emplace_back(scene->id());
        }
    }
    return failed;
}

}  // namespace corvanite
