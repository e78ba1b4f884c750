#include "settings/persistent_settings.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace corvanite::settings {

namespace {

constexpr auto kDocumentFields =
    std::to_array<std::string_view>({"format_version", "global", "active_scene", "scenes"});
constexpr auto kGlobalFields = std::to_array<std::string_view>(
    {"audio_gain", "screen_phosphor_enabled", "screen_phosphor_strength", "screen_phosphor_decay_ms",
     "screen_phosphor_bloom", "screen_phosphor_bleed", "declared_listening_level_db_spl"});

const GuiFloatControl& float_control(float GuiSettings::*field) {
    return *std::find_if(kGuiFloatControls.begin(), kGuiFloatControls.end(),
                         [&](const GuiFloatControl& c) { return c.field == field; });
}

// A float as written: its default in place of a value that is not finite.
Json global_float_json(const GuiSettings& settings, float GuiSettings::*field) {
    const float value = settings.*field;
    return f32_json(std::isfinite(value) ? value : float_control(field).default_value);
}

Json gui_settings_json(const GuiSettings& g) {
    Json json = Json::object();
    json["audio_gain"] = global_float_json(g, &GuiSettings::audio_gain);
    json["screen_phosphor_enabled"] = g.screen_phosphor_enabled;
    json["screen_phosphor_strength"] = global_float_json(g, &GuiSettings::screen_phosphor_strength);
    json["screen_phosphor_decay_ms"] = global_float_json(g, &GuiSettings::screen_phosphor_decay_ms);
    json["screen_phosphor_bloom"] = global_float_json(g, &GuiSettings::screen_phosphor_bloom);
    json["screen_phosphor_bleed"] = global_float_json(g, &GuiSettings::screen_phosphor_bleed);
    json["declared_listening_level_db_spl"] = global_float_json(g, &GuiSettings::declared_listening_level_db_spl);
    return json;
}

Result<GuiSettings> gui_settings_from_json(const Json& value, std::string_view) {
    return read_record<GuiSettings>(value, "GuiSettings", kGlobalFields, [](const auto& f, GuiSettings& g) {
        return first_failure({
            read_field(f[0], kGlobalFields[0], g.audio_gain, read_f32),
            read_field(f[1], kGlobalFields[1], g.screen_phosphor_enabled, read_bool),
            read_field(f[2], kGlobalFields[2], g.screen_phosphor_strength, read_f32),
            read_field(f[3], kGlobalFields[3], g.screen_phosphor_decay_ms, read_f32),
            read_field(f[4], kGlobalFields[4], g.screen_phosphor_bloom, read_f32),
            read_field(f[5], kGlobalFields[5], g.screen_phosphor_bleed, read_f32),
            read_field(f[6], kGlobalFields[6], g.declared_listening_level_db_spl, read_f32),
        });
    });
}

Result<std::map<std::string, Json>> scenes_from_json(const Json& value, std::string_view field) {
    if (!value.is_object()) {
        return fail(fmt::format("invalid type: {}, expected a map for field `{}`", value.type_name(), field));
    }
    std::map<std::string, Json> scenes;
    for (auto it = value.begin(); it != value.end(); ++it) {
        scenes.emplace(it.key(), it.value());
    }
    return scenes;
}

}  // namespace

GuiSettings clamp_gui_settings(GuiSettings settings) {
    for (const auto& control : kGuiFloatControls) {
        float& value = settings.*control.field;
        if (!std::isfinite(value)) {
            value = control.default_value;
        }
        value = std::min(std::max(value, control.lower), control.upper);
    }
    return settings;
}

bool operator==(const PersistentSettings& a, const PersistentSettings& b) {
    return a.format_version == b.format_version && a.global == b.global && a.active_scene == b.active_scene &&
           std::equal(a.scenes.begin(), a.scenes.end(), b.scenes.begin(), b.scenes.end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && json_equal(x.second, y.second); });
}

std::string unsupported_settings_version_message(std::uint32_t found) {
    return fmt::format("settings format {} is newer than this build supports ({})", found, kSettingsFormatVersion);
}

Result<void> check_settings_version(const PersistentSettings& settings) {
    if (settings.format_version > kSettingsFormatVersion) {
        return fail(Error::with_cause(unsupported_settings_version_message(settings.format_version),
                                      UnsupportedSettingsVersion{settings.format_version}));
    }
    return {};
}

bool is_unsupported_settings_version(const Error& error) {
    return error.cause_as<UnsupportedSettingsVersion>() != nullptr;
}

Json settings_to_json(const PersistentSettings& settings) {
    Json json = Json::object();
    json["format_version"] = settings.format_version;
    json["global"] = gui_settings_json(settings.global);
    json["active_scene"] = settings.active_scene ? Json(*settings.active_scene) : Json(nullptr);
    Json scenes = Json::object();
    for (const auto& [id, controls] : settings.scenes) {  // std::map: ascending byte order
        if (controls.is_number_float() && !std::isfinite(controls.get<double>())) {
            continue;  // null would make the entry unreadable; without it the scene keeps its defaults
        }
        scenes[id] = canonical_json(controls);
    }
    json["scenes"] = std::move(scenes);
    return json;
}

Result<std::string> settings_to_text(const PersistentSettings& settings) {
    try {
        return settings_to_json(settings).dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {
        return fail(json_error_text(e));
    }
}

Result<PersistentSettings> settings_from_json(const Json& value) {
    return read_record<PersistentSettings>(
        value, "PersistentSettings", kDocumentFields, [](const auto& f, PersistentSettings& settings) {
            return first_failure({
                read_field(f[0], kDocumentFields[0], settings.format_version, read_u32),
                read_field(f[1], kDocumentFields[1], settings.global, gui_settings_from_json),
                read_field(f[2], kDocumentFields[2], settings.active_scene, read_optional_string),
                read_field(f[3], kDocumentFields[3], settings.scenes, scenes_from_json),
            });
        });
}

Result<PersistentSettings> settings_from_text(std::string_view text) {
    auto json = parse_json_strict(text);
    if (!json) {
        return fail(std::move(json.error()));
    }
    return settings_from_json(*json);
}

}  // namespace corvanite::settings
