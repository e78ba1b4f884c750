#pragma once
// Tuning presets: one JSON file per preset in the folder `presets` of the configuration
// directory, holding a display name and a whole settings document. This layer reads,
// lists and names preset files; the requests that use it (save, load, delete, reset) run
// in the application shell. Main thread only.
//
// File: {"name": text, "settings": the settings document}, pretty-printed with two
// spaces and one newline at the end. Read with the settings rules (unknown keys ignored,
// a repeated key refused, the array form accepted); `settings` must be present.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "settings/persistent_settings.hpp"

namespace corvanite::settings {

inline constexpr std::size_t kPresetNameMaxChars = 64;  // Unicode scalar values
inline constexpr std::string_view kPresetDirectoryName = "presets";
inline constexpr std::string_view kPresetFallbackName = "preset";

struct PresetDocument {
    std::string name;
    PersistentSettings settings;
};

struct PresetEntry {
    std::string name;
    std::filesystem::path path;
    bool operator==(const PresetEntry&) const = default;
};

// One request of the control panel, run between frames by the shell.
struct SettingsRequest {
    enum class Kind : std::uint8_t { Reset = 0, SavePreset = 1, LoadPreset = 2, DeletePreset = 3 };
    Kind kind = Kind::Reset;
    std::string name;             // SavePreset: the name as typed
    std::filesystem::path path;   // LoadPreset, DeletePreset: the preset file
    bool replace = false;         // SavePreset: overwrite a preset of the same name

    static SettingsRequest reset() { return {Kind::Reset, {}, {}, false}; }
    static SettingsRequest save(std::string name, bool replace) { return {Kind::SavePreset, std::move(name), {}, replace}; }
    static SettingsRequest load(std::filesystem::path path) { return {Kind::LoadPreset, {}, std::move(path), false}; }
    static SettingsRequest remove(std::filesystem::path path) {
        return {Kind::DeletePreset, {}, std::move(path), false};
    }
    bool operator==(const SettingsRequest&) const = default;
};

// --- Unicode text rules of preset names (UTF-8 in, UTF-8 out) ---

// Unicode White_Space removed at both ends.
std::string_view trim_white_space(std::string_view text);
// Whether the text is empty or white space only.
bool is_blank(std::string_view text);
// Full Unicode lower-casing (U+0130 becomes "i" and U+0307; a final capital sigma "ς").
// Invalid UTF-8 bytes are kept as they are.
std::string unicode_lowercase(std::string_view text);

// The trimmed name when it is usable for a new preset, else the reason: "a preset needs
// a name", "preset names are limited to 64 characters", "preset names cannot contain
// control characters" (U+0000..U+001F, U+007F..U+009F).
Result<std::string> checked_preset_name(std::string_view typed);

// The file stem made from a (trimmed) name: ASCII digits kept, ASCII letters lower-cased,
// every run of other characters one "-", no "-" at either end; "preset" when nothing is
// left. Holds only [a-z0-9-], so the file it names always lies inside the presets folder.
std::string preset_file_stem(std::string_view name);

// The first path in `directory` whose metadata cannot be read: "{stem}.json", then
// "{stem}-2.json", "{stem}-3.json", ... An existing file, readable preset or not, is
// never chosen.
std::filesystem::path free_preset_path(const std::filesystem::path& directory, std::string_view stem);

// The file stem of a path as text, or "preset" when it has none or it is not valid UTF-8.
std::string preset_stem_name(const std::filesystem::path& path);

// --- Files ---

// The document's text (settings as in the settings file). Error: "serialize preset".
Result<std::string> preset_to_text(const PresetDocument& document);

// Reads one preset. Errors: "read preset `{}`", "parse preset `{}`" around the cause; a
// settings format above 1 fails with the version error (`UnsupportedSettingsVersion`).
// A blank name becomes the file stem (see `preset_stem_name`); other names stay as written.
Result<PresetDocument> read_preset_file(const std::filesystem::path& path);

// Every `*.json` preset of a folder that reads, sorted by lower-cased name (bytes), then
// path. A missing folder lists nothing; an unreadable preset is logged at Warn (target
// `corvanite::settings`: "Ignoring preset `{}`: {:#}") and left out. Error: "read preset
// directory `{}`" when the folder or one of its entries cannot be read.
Result<std::vector<PresetEntry>> read_preset_directory(const std::filesystem::path& directory);

// The presets folder of the configuration directory (its error passed on as it is).
Result<std::filesystem::path> preset_directory();

// `read_preset_directory` of `preset_directory`.
Result<std::vector<PresetEntry>> list_presets();

// The listed name of the path, else `preset_stem_name`.
std::string find_preset(const std::vector<PresetEntry>& entries, const std::filesystem::path& path);

// The first entry whose name equals `name` with ASCII letters compared without case.
const PresetEntry* find_preset_ignoring_case(const std::vector<PresetEntry>& entries, std::string_view name);

}  // namespace corvanite::settings
