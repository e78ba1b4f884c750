#pragma once
// The notice of a scene whose views could not be assembled: shown as a banner until the
// first success.

#include <optional>
#include <string>

namespace corvanite::app {

struct SceneNotice {
    std::string scene_id;
    std::string error;
    bool operator==(const SceneNotice&) const = default;
};

// Sets the notice; returns whether it changed (it was absent or held another scene or text).
inline bool set_scene_notice(std::optional<SceneNotice>& notice, SceneNotice value) {
    if (notice && *notice == value) {
        return false;
    }
    notice = std::move(value);
    return true;
}

// Clears the notice; returns whether one was set.
inline bool clear_scene_notice(std::optional<SceneNotice>& notice) {
    const bool was = notice.has_value();
    notice.reset();
    return was;
}

}  // namespace corvanite::app
