#pragma once
// The tuning settings document: the global controls, the active scene and every scene's
// controls (one opaque JSON value per scene id), and its JSON form, shared by the
// settings file and the presets.
//
// Written: pretty-printed with two spaces, members in declared order, `active_scene` as
// null when absent, the scenes in ascending byte order of their ids with the members of
// every object inside in ascending key order and their numbers as the values hold them
// (a scene's 32-bit values widened to 64 bits, e.g. 0.800000011920929); the global
// floats in the shortest decimal that reads back to the same 32-bit value (0.3, 80.0).
// No non-finite number is ever written: a global float takes its default, and a scene's
// object member holding one is left out so that the scene reads its default.
// Read: every key optional, unknown keys ignored, a repeated key refused ("duplicate
// field `{}`"), an array of the values in declared order accepted for the document and
// for `global` (missing values at its end take their defaults). Ranges are not enforced
// on reading; `clamp_gui_settings` does that when a document is applied.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "settings/control_fields.hpp"
#include "settings/json_types.hpp"

namespace corvanite::settings {

// The global controls. Fields in declared order (also the order in the file).
struct GuiSettings {
    float audio_gain = 1.0f;                 // gain on the captured signal before analysis
    bool screen_phosphor_enabled = true;     // screen phosphor post-process on
    float screen_phosphor_strength = 0.3f;
    float screen_phosphor_decay_ms = 80.0f;
    float screen_phosphor_bloom = 0.0f;
    float screen_phosphor_bleed = 0.0f;
    float declared_listening_level_db_spl = 75.0f;

    // Floats compare as floats: a NaN equals nothing.
    bool operator==(const GuiSettings&) const = default;
};

// The fields of `GuiSettings` in declared order, with the ranges of the floats (bounds
// included); their defaults are those of `GuiSettings{}`. Reading, writing and clamping the
// global controls and the panel's sliders all go by this table.
inline constexpr auto kGuiSettingsFields = std::to_array<controls::Field<GuiSettings>>({
    controls::number_field<GuiSettings>("audio_gain", &GuiSettings::audio_gain, 0.1f, 5.0f),
    controls::flag_field<GuiSettings>("screen_phosphor_enabled", &GuiSettings::screen_phosphor_enabled),
    controls::number_field<GuiSettings>("screen_phosphor_strength", &GuiSettings::screen_phosphor_strength, 0.0f, 1.0f),
    controls::number_field<GuiSettings>("screen_phosphor_decay_ms", &GuiSettings::screen_phosphor_decay_ms, 30.0f,
                                        2500.0f),
    controls::number_field<GuiSettings>("screen_phosphor_bloom", &GuiSettings::screen_phosphor_bloom, 0.0f, 1.0f),
    controls::number_field<GuiSettings>("screen_phosphor_bleed", &GuiSettings::screen_phosphor_bleed, 0.0f, 1.0f),
    controls::number_field<GuiSettings>("declared_listening_level_db_spl",
                                        &GuiSettings::declared_listening_level_db_spl, 25.0f, 100.0f),
});
static_assert(kGuiSettingsFields.size() == 7);

// Each float that is not finite takes its default; then it is raised to its lower bound
// and lowered to its upper bound. The flag is kept.
GuiSettings clamp_gui_settings(GuiSettings settings);

// The format this build writes; it reads this one and 0.
inline constexpr std::uint32_t kSettingsFormatVersion = 1;

// The document. Fields in declared order (also the order in the file).
struct PersistentSettings {
    std::uint32_t format_version = kSettingsFormatVersion;
    GuiSettings global;
    std::optional<std::string> active_scene;  // scene id
    std::map<std::string, controls::json> scenes;  // scene id -> the scene's controls, by id
};

// Equal format versions, global values (a NaN equals nothing), active scenes and scene
// maps (the same ids with equal JSON values; the order of object members does not count).
bool operator==(const PersistentSettings& a, const PersistentSettings& b);

// The version of a document from a newer build. Message: "settings format {} is newer
// than this build supports (1)". Errors carry it as their typed cause.
struct UnsupportedSettingsVersion {
    std::uint32_t found = 0;
};
std::string unsupported_settings_version_message(std::uint32_t found);

// Success for format 0 and 1; otherwise an error whose message is the version message
// and whose cause is `UnsupportedSettingsVersion`.
Result<void> check_settings_version(const PersistentSettings& settings);

// Whether an error chain holds `UnsupportedSettingsVersion` as its cause (not merely in
// the text of a message).
bool is_unsupported_settings_version(const Error& error);

// The document as a JSON value, ready to write (see above).
Json settings_to_json(const PersistentSettings& settings);

// The document's text: `settings_to_json` pretty-printed, then one newline. Error: the
// JSON writer's (text that is not valid UTF-8).
Result<std::string> settings_to_text(const PersistentSettings& settings);

// Reads a document from a JSON value (no version check).
Result<PersistentSettings> settings_from_json(const Json& value);
Result<PersistentSettings> settings_from_json(const controls::json& value);

// Parses a document from text (no version check).
Result<PersistentSettings> settings_from_text(std::string_view text);

}  // namespace corvanite::settings
