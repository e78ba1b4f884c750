#pragma once
// Frame capture to PNG, and the short status message the overlays show.
//
// A request reserves a numbered file name; the next render draws its frame into an
// offscreen texture, shows it through a blit, copies it into a mappable buffer, waits
// for the GPU, turns the rows into top-first RGBA and writes the file through a temporary
// file in the same folder that is renamed over the target (a failed write never leaves a
// partial PNG under the final name).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace corvanite {

using MonotonicClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kStatusMessageDuration{8};

struct StatusMessage {
    std::string text;
    MonotonicClock::time_point deadline;
    bool is_error = false;
};

// The form the overlays receive (borrowed for the GUI frame).
struct OverlayStatus {
    std::string_view text;
    bool is_error = false;
};

// The scene id as a file-name part: ASCII letters (lowered), digits, '-' and '_' kept,
// every run of other characters one '-' (none at the start), trailing '-' removed;
// "scene" when nothing is left.
std::string sanitize_scene_id(std::string_view scene_id);

// The folder for captures: $USERPROFILE/Pictures/Corvanite, else the configuration
// directory's `captures`.
Result<std::filesystem::path> capture_folder();

// Creates the folder and reserves the first free "corvanite-{id}-{w}x{h}-{nnnn}.png"
// (n from 1 to 9999). Errors: no folder available, the folder cannot be created, or all
// 9999 names exist.
Result<std::filesystem::path> capture_directory(std::string_view scene_id, std::uint32_t width, std::uint32_t height);

// The same, in a given folder.
Result<std::filesystem::path> reserve_capture_path(const std::filesystem::path& folder, std::string_view scene_id,
                                                   std::uint32_t width, std::uint32_t height);

// width x 4 rounded up to a multiple of 256.
std::uint32_t padded_row_bytes(std::uint32_t width);

// The mapped readback rows as tightly packed RGBA, top row first. `bottom_up`: the mapped
// rows run bottom first (GL's order), so they are taken in reverse. `swap_red_blue`: BGRA
// pixels become RGBA. Errors: width beyond 2^30 - 1, a stride shorter than a pixel row,
// a truncated mapping.
Result<std::vector<std::uint8_t>> capture_rows_to_rgba(std::span<const std::byte> mapped, std::uint32_t width,
                                                       std::uint32_t height, std::uint32_t padded_row_bytes,
                                                       bool swap_red_blue, bool bottom_up);

// An 8-bit RGBA PNG (sRGB chunk, perceptual intent; deflate level 6, adaptive filters),
// written to "<name>.tmp" beside the target and renamed over it.
Result<void> write_capture_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                               std::span<const std::uint8_t> rgba);

}  // namespace corvanite
