#pragma once
// Everything the control panel shows and edits, in one record owned by the Application.
// The panel changes only this record and the SceneManager's active scene and scene
// controls; the event loop carries every effect out from these values. Main thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/listener_calibration.hpp"
#include "audio/audio_source.hpp"
#include "audio/capture_status.hpp"
#include "settings/persistent_settings.hpp"
#include "settings/presets.hpp"

namespace corvanite::app {

// Why the calibration is what it is (one byte, as the panel shows it).
enum class CalibrationState : std::uint8_t {
    StaleGainChanged = 0,
    StaleDeviceChanged = 1,
    StaleStreamChanged = 2,
    Default = 3,  // no listener calibration applied
    Applied = 4,  // listener calibration applied and current
};

// The anchor the current estimate would give, or why there is none.
using EstimateResult = std::expected<VirtualSplAnchor, VirtualSplAnchorError>;

inline constexpr float kDefaultCalibrationAnchor = 96.0f;

struct ControlPanelState {
    std::optional<EstimateResult> estimate_result;
    std::vector<audio::AudioSource> sources;
    std::vector<settings::PresetEntry> preset_entries;  // listed presets, in list order
    std::string preset_name;
    std::optional<audio::AudioSource> selected_source;
    std::optional<std::string> gpu_name;
    std::optional<std::string> settings_warning;
    std::optional<std::filesystem::path> selected_preset;
    std::optional<std::string> preset_status;
    std::optional<settings::SettingsRequest> pending_request;       // run by the shell between frames
    std::optional<settings::SettingsRequest> pending_confirmation;  // awaiting "Confirm" in the panel
    audio::CaptureStatus capture_status = audio::CaptureStatus::starting();
    std::optional<float> program_level;  // dB SPL
    float calibration_anchor = kDefaultCalibrationAnchor;
    CalibrationState calibration_state = CalibrationState::Default;
    // The global tuning: the analysis gain, the phosphor post-process and the declared
    // listening level, as the settings file and the presets hold them.
    settings::GuiSettings global;
    float estimate_settle_seconds = 0.0f;
    float covered_width = 0.0f;  // physical pixels the panel covered in the last GUI frame
    bool estimate_usable = false;
    bool apply_estimate_requested = false;
    bool reset_calibration_requested = false;
    bool persistence_available = true;
    ProgramLevelStatus estimate_input_state = ProgramLevelStatus::Empty;

    // The start-up state: the sources listed once, synchronously, by `enumerate`; the first
    // one selected.
    static ControlPanelState create(const std::function<std::vector<audio::AudioSource>()>& enumerate =
                                        audio::enumerate_audio_sources);

    // Takes over a freshly discovered list: the selection follows its entry of the same
    // identity (label and all), or moves to the first listed source (none for an empty list).
    void set_sources(std::vector<audio::AudioSource> fresh);
};

// Hands `visit` every text of the record that comes from outside the program and may hold
// any character (device labels, preset names, the typed name, status lines, the GPU's name),
// so that the renderer's fonts can draw it: as much of it as the panel draws (shown_text.hpp).
// Allocates nothing.
void for_each_shown_name(const ControlPanelState& panel, const std::function<void(std::string_view)>& visit);

}  // namespace corvanite::app
