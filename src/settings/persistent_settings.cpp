/*
 * Maps PersistentSettings and its GuiSettings to and from the settings file's JSON through field
 * tables in the SettingsFile wording. Text goes through parse_json_strict and then
 * settings_from_json; neither checks the version nor clamps numbers, which check_settings_version
 * and clamp_gui_settings do. Writing builds the document in a fixed member order, with scenes kept
 * as unread JSON values sorted by id and canonicalised, then dumps it with a two-space indent and
 * a trailing newline.
 */
#include "settings/persistent_settings.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "settings/control_fields_json.hpp"
#include "settings/json_fields.hpp"

namespace corvanite::settings {

namespace {

// Json keeps insertion order, so the global record's members appear in table order.
Json gui_settings_json(const GuiSettings& g) {
    return controls::write_record<GuiSettings, Json>(g, kGuiSettingsFields, controls::Wording::SettingsFile);
}

// The field name is unused; errors name the inner field instead.
Result<GuiSettings> gui_settings_from_json(const controls::json& value, std::string_view) {
    return controls::read_record<GuiSettings>(value, kGuiSettingsFields, "GuiSettings",
                                              controls::Wording::SettingsFile);
}

// Scene values are copied whole without being read; a non-object fails, e.g. "invalid type: array,
// expected a map for field `scenes`".
Result<std::map<std::string, controls::json>> scenes_from_json(const controls::json& value, std::string_view field) {
    if (!value.is_object()) {
        return fail(fmt::format("invalid type: {}, expected a map for field `{}`", value.type_name(), field));
    }
    std::map<std::string, controls::json> scenes;
    for (auto it = value.begin(); it != value.end(); ++it) {
        scenes.emplace(it.key(), it.value());
    }
    return scenes;
}

using S = PersistentSettings;
// Table order is the order of reading; absent keys keep the values of a default-built
// PersistentSettings, and the array form fills fields in this order.
constexpr auto kDocumentFields = std::to_array<controls::Field<S>>({
    controls::reader_field<S, "format_version", &S::format_version, controls::read_u32>(),
    controls::reader_field<S, "global", &S::global, gui_settings_from_json>(),
    controls::reader_field<S, "active_scene", &S::active_scene, controls::read_optional_string>(),
    controls::reader_field<S, "scenes", &S::scenes, scenes_from_json>(),
});

}  // namespace

// E.g. for a field ranged [0, 1], NaN takes its default and 1.5 becomes 1.
GuiSettings clamp_gui_settings(GuiSettings settings) {
    controls::sanitize_numbers<GuiSettings>(settings, kGuiSettingsFields);
    return settings;
}

// Both maps are sorted by id, so a pairwise walk suffices; json_equal makes scenes that differ
// only in member order equal.
bool operator==(const PersistentSettings& a, const PersistentSettings& b) {
    return a.format_version == b.format_version && a.global == b.global && a.active_scene == b.active_scene &&
           std::equal(a.scenes.begin(), a.scenes.end(), b.scenes.begin(), b.scenes.end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && json_equal(x.second, y.second); });
}

std::string unsupported_settings_version_message(std::uint32_t found) {
    return fmt::format("settings format {} is newer than this build supports ({})", found, kSettingsFormatVersion);
}

// Only a newer version fails. The cause carries the found version, so
// is_unsupported_settings_version can tell this error from others.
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
    // Members are assigned in the order they are to appear.
    Json json = Json::object();
    json["format_version"] = settings.format_version;
    json["global"] = gui_settings_json(settings.global);
    json["active_scene"] = settings.active_scene ? Json(*settings.active_scene) : Json(nullptr);
    std::vector<std::pair<std::string, Json>> scenes;
    scenes.reserve(settings.scenes.size());
    for (const auto& [id, value] : settings.scenes) {  // std::map: ascending byte order
        // Only a top-level non-finite scene value is skipped here; canonical_json drops nested
        // ones.
        if (value.is_number_float() && !std::isfinite(value.get<double>())) {
            continue;  // null would make the entry unreadable; without it the scene keeps its defaults
        }
        // Json(value) converts the scene to the ordered type before canonicalising.
        scenes.emplace_back(id, canonical_json(Json(value)));
    }
    // Ids come from a map and are unique, as object_of_members requires.
    json["scenes"] = object_of_members(std::move(scenes));
    return json;
}

// dump throws on a string that is not valid UTF-8; that becomes an error value.
Result<std::string> settings_to_text(const PersistentSettings& settings) {
    try {
        return settings_to_json(settings).dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {
        return fail(json_error_text(e));
    }
}

Result<PersistentSettings> settings_from_json(const controls::json& value) {
    return controls::read_record<PersistentSettings>(value, kDocumentFields, "PersistentSettings",
                                                     controls::Wording::SettingsFile);
}

// Converting to nlohmann::json sorts the keys, which reading by table in the SettingsFile wording
// does not depend on.
Result<PersistentSettings> settings_from_json(const Json& value) { return settings_from_json(controls::json(value)); }

// Repeated keys and over-deep nesting fail here before any field is read.
Result<PersistentSettings> settings_from_text(std::string_view text) {
    auto json = parse_json_strict(text);
    if (!json) {
        return fail(std::move(json.error()));
    }
    return settings_from_json(*json);
}

}  // namespace corvanite::settings
