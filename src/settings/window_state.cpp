/*
 * Keeps the window's geometry in a JSON file in the configuration directory. Reading runs from the
 * path to the text, then a strict JSON parse through the field table, then a range check; a
 * missing file means no saved state, and `load_window_state` turns any other failure into
 * defaults. Writing encodes the state, writes a flushed temporary file beside the target, installs
 * it over the target and syncs the folder. `capture_window_state` feeds live geometry into
 * `WindowStatePersistence`, `mark_window_state_changed` sets its deadline, and `save_window_state`
 * writes once that deadline passes or when forced.
 */
#include "settings/window_state.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "diagnostics/logger.hpp"
#include "platform/dirs.hpp"
#include "platform/file_context.hpp"
#include "settings/control_fields_json.hpp"
#include "settings/file_ops.hpp"
#include "settings/json_fields.hpp"

namespace corvanite::settings {

using platform::FileErrorContext;

namespace {

using W = WindowState;
// These keys match the keys `window_state_to_json` writes, so a written file reads back to the
// same state.
constexpr auto kFields = std::to_array<controls::Field<W>>({
    controls::reader_field<W, "x", &W::x, controls::read_optional_i32>(),
    controls::reader_field<W, "y", &W::y, controls::read_optional_i32>(),
    controls::reader_field<W, "width", &W::width, controls::read_u32>(),
    controls::reader_field<W, "height", &W::height, controls::read_u32>(),
    controls::flag_field<W>("maximized", &W::maximized),
    controls::flag_field<W>("fullscreen", &W::fullscreen),
});

// An absent coordinate is written as null, so the key is always present in the file; the reader
// turns null back into an absent value.
Json optional_i32_json(const std::optional<std::int32_t>& value) { return value ? Json(*value) : Json(nullptr); }

// Reads the file; none when it does not exist.
Result<std::optional<WindowState>> read_window_state_file(const std::filesystem::path& path) {
    auto text = read_text_file(path);
    if (!text) {
        // A file that does not exist is the normal first-run case, so it gives an empty optional
        // rather than an error, and the caller uses the defaults without logging.
        if (is_not_found(text.error())) {
            return std::optional<WindowState>();
        }
        return fail(std::move(text.error()).context(platform::file_error_message(FileErrorContext::ReadWindowState, path)));
    }
    // Parsing and checking are separate steps so that each failure carries its own context: a
    // parse failure is reported as unreadable, and a range failure as unusable.
    auto state = with_file_context(window_state_from_json(*text), FileErrorContext::ParseWindowState, path);
    if (!state) {
        return fail(std::move(state.error()));
    }
    // For example, a file with width 300 parses but fails here with "width 300 is outside
    // 480..=16384".
    if (auto usable = with_file_context(check_window_state(*state), FileErrorContext::UnusableWindowState, path);
        !usable) {
        return fail(std::move(usable.error()));
    }
    return std::optional<WindowState>(*state);
}

}  // namespace

std::string window_state_to_json(const WindowState& state) {
    Json json = Json::object();
    json["x"] = optional_i32_json(state.x);
    json["y"] = optional_i32_json(state.y);
    json["width"] = state.width;
    json["height"] = state.height;
    json["maximized"] = state.maximized;
    json["fullscreen"] = state.fullscreen;
    return json.dump(2);
}

Result<WindowState> window_state_from_json(std::string_view text) {
    auto json = parse_json_strict(text);
    if (!json) {
        return fail(std::move(json.error()));
    }
    return controls::read_record<WindowState>(controls::json(*json), kFields, "WindowState",
                                              controls::Wording::SettingsFile);
}

Result<void> check_window_state(const WindowState& state) {
    if (state.width < kWindowMinWidth || state.width > kWindowMaxSize) {
        return fail(fmt::format("width {} is outside {}..={}", state.width, kWindowMinWidth, kWindowMaxSize));
    }
    if (state.height < kWindowMinHeight || state.height > kWindowMaxSize) {
        return fail(fmt::format("height {} is outside {}..={}", state.height, kWindowMinHeight, kWindowMaxSize));
    }
    if (state.x.has_value() != state.y.has_value()) {
        return fail("window position must contain both x and y");
    }
    return {};
}

Result<std::filesystem::path> window_state_path() {
    auto directory = platform::config_directory();
    if (!directory) {
        return fail(std::move(directory.error()).context("no Corvanite configuration directory is available"));
    }
    return *directory / "window-state.json";
}

WindowState load_window_state() {
    // The path lookup and the read fold into one Result, so either failure produces the same
    // single Warn line.
    auto loaded = [&]() -> Result<std::optional<WindowState>> {
        auto path = window_state_path();
        if (!path) {
            return fail(std::move(path.error()));
        }
        return read_window_state_file(*path);
    }();
    if (!loaded) {
        diagnostics::logger("corvanite::window_state").warn("Ignoring saved window state: {:#}", loaded.error());
        return WindowState{};
    }
    // An empty optional (no file) gives the default 1280 by 720 state with no position.
    return loaded->value_or(WindowState{});
}

Result<std::filesystem::path> write_window_state(const WindowState& state) {
    auto path = window_state_path();
    if (!path) {
        return path;
    }
    const std::filesystem::path parent = path->parent_path();
    if (parent.empty()) {
        return fail("window-state path has no parent directory");
    }
    if (auto created = create_directory_tree(parent); !created) {
        return fail(std::move(created.error())
                        .context(platform::file_error_message(FileErrorContext::CreateWindowStateDirectory, parent)));
    }
    // The fallback name applies only to a path without a file name; either way the temporary file
    // sits in the same folder as the target.
    const std::string name = path->has_filename() ? path->filename().string() : std::string("window-state.json");
    const std::filesystem::path temporary = parent / (name + ".tmp");
    std::string bytes;
    // An exception from `dump` becomes an encode error instead of leaving this function.
    try {
        bytes = window_state_to_json(state);
    } catch (const nlohmann::json::exception& e) {
        return fail(Error(json_error_text(e)).context(platform::file_error_message(FileErrorContext::EncodeWindowState)));
    }
    const FlushedWriteContexts contexts{FileErrorContext::WriteWindowState, FileErrorContext::WriteWindowState,
                                        FileErrorContext::WriteWindowState};
    if (auto written = write_flushed_file(temporary, bytes, contexts); !written) {
        return fail(std::move(written.error()));
    }
    // The existing file is replaced only by installing a fully written temporary file, so a failed
    // write leaves it untouched; after a failed install the temporary file is deleted.
    if (auto installed = install_file(temporary, *path); !installed) {
        (void)remove_file(temporary);
        return fail(std::move(installed.error())
                        .context(platform::file_error_message(FileErrorContext::PublishWindowState, *path, temporary)));
    }
    // The folder is synced after the rename, and the path is returned whatever that call does.
    sync_directory(parent);
    return path;
}

void capture_window_state(WindowState& state, const WindowGeometry& window) {
    // Fullscreen returns before `maximized` is touched, so the maximized flag from before
    // fullscreen is kept.
    state.fullscreen = window.fullscreen;
    if (window.fullscreen) {
        return;
    }
    state.maximized = window.maximized;
    // For a maximized 1920 by 1080 window, only `maximized` changes; the normal size and position
    // stay, so restoring the window can bring them back.
    if (window.maximized || window.minimized) {
        return;
    }
    // A client area of 400 by 900 stores no size, but the position below is still stored; 20000 by
    // 800 stores 16384 by 800.
    if (window.client_width >= kWindowMinWidth && window.client_height >= kWindowMinHeight) {
        state.width = std::min(window.client_width, kWindowMaxSize);
        state.height = std::min(window.client_height, kWindowMaxSize);
    }
    state.x = window.outer_x;
    state.y = window.outer_y;
}

// Each change moves the deadline 750 ms past the latest change, so a burst of moves leads to one
// write once the moves stop.
void mark_window_state_changed(WindowStatePersistence& persistence, WindowStateClock::time_point now) {
    persistence.window_state_dirty = true;
    persistence.window_state_save_at = now + kWindowStateSaveDelay;
}

void save_window_state(WindowStatePersistence& persistence, bool force, WindowStateClock::time_point now) {
    if (!persistence.window_state_dirty) {
        return;
    }
    // A dirty state with no deadline is written on the next call.
    if (!force && persistence.window_state_save_at && now < *persistence.window_state_save_at) {
        return;
    }
    auto written = write_window_state(persistence.window_state);
    if (!written) {
        diagnostics::logger("corvanite").warn("Could not save window state: {:#}", written.error());
        // After a failure the state stays dirty, and the next attempt comes at least 5 s later
        // unless a later call forces it.
        persistence.window_state_save_at = now + kWindowStateRetryDelay;
        return;
    }
    diagnostics::logger("corvanite").debug("Saved window state to {}", platform::display_path(*written));
    // Clearing both the flag and the deadline makes further calls do nothing until the next mark.
    persistence.window_state_dirty = false;
    persistence.window_state_save_at.reset();
}

}  // namespace corvanite::settings
