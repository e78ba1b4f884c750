#pragma once
// The live tuning and the settings file: a document applied to the panel and the scenes,
// the live tuning taken back as a document, the outcome of the start-up load installed,
// and the debounced saving (a change is written once it stayed unchanged for 500 ms,
// looked at no more often than every 250 ms; a failed write is retried 5 s later; a
// forced save writes at once). Main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_pacing.hpp"
#include "app/panel/control_panel_state.hpp"
#include "settings/settings_file.hpp"

namespace corvanite {
class SceneManager;
}

namespace corvanite::app {

inline constexpr std::chrono::milliseconds kTuningPollInterval{250};
inline constexpr std::chrono::milliseconds kTuningQuietPeriod{500};
inline constexpr std::chrono::seconds kTuningRetryDelay{5};
inline constexpr const char* kTuningSaveFailedWarning =
    "Tuning changes are in memory but could not be saved; Corvanite will retry.";

struct SettingsStore {
    std::filesystem::path path;
    settings::PersistentSettings last_saved;
    std::optional<settings::PersistentSettings> pending;
    Clock::time_point pending_since{};
};

// The store (absent: saving disabled), the next poll instant and how a document is written.
struct TuningPersistence {
    std::optional<SettingsStore> store;
    Clock::time_point next_tuning_poll{};
    std::function<Result<void>(const std::filesystem::path&, const settings::PersistentSettings&)> save =
        settings::save_settings_file;
};

// Clamped globals into the panel, scene controls into the scenes, the active scene by id.
// Returns the entries not applied (scene ids), a missing active scene last (logged at Warn).
std::vector<std::string> apply_persistent_settings(const settings::PersistentSettings& document,
                                                   ControlPanelState& panel, SceneManager& scenes);

// Format 1, the panel's globals, the active scene's id and every scene's controls.
settings::PersistentSettings snapshot_persistent_settings(const ControlPanelState& panel, const SceneManager& scenes);

// Installs the start-up load: applies a loaded document, sets the panel's warning and
// whether settings persist, and returns the store (none when saving is disabled).
std::optional<SettingsStore> install_tuning_settings(const settings::TuningSettingsLoad& outcome,
                                                     ControlPanelState& panel, SceneManager& scenes);

// One look at the live tuning (every about-to-wait; forced at close and loop exit).
void persist_tuning_settings(TuningPersistence& persistence, bool force, Clock::time_point now,
                             ControlPanelState& panel, const SceneManager& scenes);

}  // namespace corvanite::app
