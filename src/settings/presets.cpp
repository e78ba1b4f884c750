/*
 * Reads, writes and lists preset files, each holding a display name and a whole settings document.
 * Text is parsed into JSON, checked for a `settings` member, then read through a two-entry field
 * table whose `settings` reader hands the nested value to `settings_from_json`. `read_preset_file`
 * adds the settings version check and gives a blank name the file stem. `read_preset_directory`
 * runs that reader over every `.json` entry of a folder, logs and skips the ones that fail, and
 * sorts the rest by lower-cased name, then path. The two lookup helpers search such a list.
 */
#include "settings/presets.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "diagnostics/logger.hpp"
#include "platform/dirs.hpp"
#include "platform/file_context.hpp"
#include "settings/control_fields_json.hpp"
#include "settings/json_fields.hpp"
#include "settings/file_ops.hpp"

namespace corvanite::settings {

namespace {

using platform::FileErrorContext;
using platform::with_file_context;

// Reader for `name`: a JSON string is taken unchanged, blank or not, since blank names are
// replaced later in read_preset_file. Any other type fails with a message naming the JSON type
// found and the field.
Result<std::string> read_name(const controls::json& value, std::string_view field) {
    if (!value.is_string()) {
        return fail(fmt::format("invalid type: {}, expected a string for field `{}`", value.type_name(), field));
    }
    return value.get<std::string>();
}

// Reader for `settings`: the nested value follows the settings-file rules, including the array
// form. Its format version is checked only afterwards, by read_preset_file.
Result<PersistentSettings> read_settings(const controls::json& value, std::string_view) {
    return settings_from_json(value);
}

// Keep `settings` at index 1: preset_from_text looks it up as kPresetFields[1], and in the array
// form it must be the second element.
constexpr auto kPresetFields = std::to_array<controls::Field<PresetDocument>>({
    controls::reader_field<PresetDocument, "name", &PresetDocument::name, read_name>(),
    controls::reader_field<PresetDocument, "settings", &PresetDocument::settings, read_settings>(),
});

Result<PresetDocument> preset_from_text(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed) {
        return fail(std::move(parsed.error()));
    }
    const controls::json json(*parsed);
    // `settings` is required; its absence is told after the record's shape and before its fields.
    const bool shaped = json.is_object() || (json.is_array() && json.size() <= kPresetFields.size());
    const bool has_settings = json.is_object() ? json.contains(std::string(kPresetFields[1].name)) : json.size() == 2;
    if (shaped && !has_settings) {
        return fail(fmt::format("missing field `{}`", kPresetFields[1].name));
    }
    // Fields missing from an object keep their PresetDocument defaults, so an absent name stays
    // empty until read_preset_file replaces it.
    return controls::read_record<PresetDocument>(json, kPresetFields, "PresetDocument",
                                                 controls::Wording::SettingsFile);
}

// The std::error_code is kept as the typed cause and its message as the text, under the "read
// preset directory" context. This is used both when opening the folder and when advancing through
// it fails.
Error directory_error(const std::error_code& ec, const std::filesystem::path& directory) {
    return Error::with_cause(ec.message(), ec)
        .context(platform::file_error_message(FileErrorContext::ReadPresetDirectory, directory));
}

}  // namespace

// Any nlohmann exception thrown while building or dumping the JSON is caught and becomes an error
// under the "serialize preset" context. The text ends with one newline, as the settings file does.
Result<std::string> preset_to_text(const PresetDocument& document) {
    try {
        Json json = Json::object();
        json["name"] = document.name;
        json["settings"] = settings_to_json(document.settings);
        return json.dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {
        return fail(Error(json_error_text(e)).context(platform::file_error_message(FileErrorContext::SerializePreset)));
    }
}

// Checks run in order: read, parse, version, name. A file from a newer format therefore fails even
// when its text parses, and only accepted files get the stem fallback.
Result<PresetDocument> read_preset_file(const std::filesystem::path& path) {
    auto text = with_file_context(read_file(path), FileErrorContext::ReadPreset, path);
    if (!text) {
        return fail(std::move(text.error()));
    }
    auto document = with_file_context(preset_from_text(*text), FileErrorContext::ParsePreset, path);
    if (!document) {
        return fail(std::move(document.error()));
    }
    if (auto version = check_settings_version(document->settings); !version) {
        return fail(std::move(version.error()));
    }
    // A name holding only white space counts as blank. For example, "  " in "Warm Room.json"
    // becomes "Warm Room". A name with other text keeps its surrounding spaces as written.
    if (is_blank(document->name)) {
        document->name = preset_stem_name(path);
    }
    return document;
}

Result<std::vector<PresetEntry>> read_preset_directory(const std::filesystem::path& directory) {
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    // A missing folder means no presets yet, so it gives an empty list. Any other opening error
    // fails the whole listing.
    if (ec == std::errc::no_such_file_or_directory) {
        return std::vector<PresetEntry>{};
    }
    if (ec) {
        return fail(directory_error(ec, directory));
    }
    std::vector<PresetEntry> entries;
    // increment(ec) reports a failed step through ec instead of throwing. An error left in ec
    // after the loop fails the whole listing, and the entries read so far are discarded.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        const std::filesystem::path path = it->path();
        // The test is exact and case-sensitive, so "a.JSON" or a name without an extension is
        // skipped.
        if (path.extension() != ".json") {
            continue;
        }
        // A file that fails for any reason, including a newer settings format, is logged with its
        // full error chain and left out. One bad file therefore never hides the others.
        auto document = read_preset_file(path);
        if (!document) {
            diagnostics::logger("corvanite::settings")
                .warn("Ignoring preset `{}`: {:#}", platform::display_path(path), document.error());
            continue;
        }
        entries.push_back(PresetEntry{std::move(document->name), path});
    }
    if (ec) {
        return fail(directory_error(ec, directory));
    }
    // Each name is lower-cased once here, not on every comparison. For example, "beta", "Alpha"
    // and "alpha" get the keys "beta", "alpha" and "alpha". The two "alpha" entries tie and are
    // ordered by path, and "beta" sorts last.
    std::vector<std::pair<std::string, PresetEntry>> keyed;
    keyed.reserve(entries.size());
    for (PresetEntry& entry : entries) {
        keyed.emplace_back(unicode_lowercase(entry.name), std::move(entry));
    }
    // The path tiebreak keeps the order the same from run to run when names collide after
    // lower-casing, whatever order the folder enumerates them in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;  // std::string compares bytes as unsigned
        }
        return a.second.path < b.second.path;
    });
    entries.clear();
    for (auto& [key, entry] : keyed) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Only the path is derived here; the folder is neither created nor checked.
Result<std::filesystem::path> preset_directory() {
    auto config = platform::config_directory();
    if (!config) {
        return fail(std::move(config.error()));
    }
    return *config / kPresetDirectoryName;
}

Result<std::vector<PresetEntry>> list_presets() {
    auto directory = preset_directory();
    if (!directory) {
        return fail(std::move(directory.error()));
    }
    return read_preset_directory(*directory);
}

// A path that is not in the list still gets a display name from its file stem, or "preset".
std::string find_preset(const std::vector<PresetEntry>& entries, const std::filesystem::path& path) {
    for (const PresetEntry& entry : entries) {
        if (entry.path == path) {
            return entry.name;
        }
    }
    return preset_stem_name(path);
}

// Only ASCII A–Z are folded, and the byte lengths must match. So "MY PRESET" finds "my preset",
// but "É" does not match "é". On a list sorted by read_preset_directory, the match returned is the
// earliest one in that order.
const PresetEntry* find_preset_ignoring_case(const std::vector<PresetEntry>& entries, std::string_view name) {
    const auto ascii_lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const PresetEntry& entry : entries) {
        if (std::equal(entry.name.begin(), entry.name.end(), name.begin(), name.end(),
                       [&](char a, char b) { return ascii_lower(a) == ascii_lower(b); })) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace corvanite::settings
