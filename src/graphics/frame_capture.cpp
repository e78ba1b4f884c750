/*
 * Turns a scene id and frame size into a free numbered PNG path, converts GPU readback rows into
 * tightly packed top-first RGBA, and encodes them with libpng. capture_directory finds the folder
 * and reserves the name. capture_rows_to_rgba strips the row padding and can reverse the row order
 * and swap red with blue. write_capture_png checks the pixel count, writes through a PngSink into
 * "<name>.tmp", and renames that file over the target only after a complete, synced write.
 */
#include "graphics/frame_capture.hpp"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/dirs.hpp"
#include "platform/file_context.hpp"

namespace corvanite {

namespace {

using platform::display_path;

// The OS message of the code becomes the cause, and `message` says which step failed.
Error os_error(std::string message, std::error_code code) {
    return Error::with_cause(code.message(), code).context(std::move(message));
}

// An ASCII-only test on purpose: any byte of a multi-byte character fails it, whatever the locale.
bool is_kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// Worked example: "My Scene!!" keeps "My", lowers it to "my", turns the space into '-', keeps
// "scene", turns the first '!' into '-' and drops the second through the flag, then trims the
// trailing '-': "my-scene".
std::string sanitize_scene_id(std::string_view scene_id) {
    std::string out;
    bool separator = false;
    // Bytes stand in for characters: the bytes of one multi-byte character all fall in
    // the "other" class, and after its first byte the separator flag drops the rest.
    for (char c : scene_id) {
        if (is_kept(c)) {
            out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            separator = false;
        } else if (!out.empty() && !separator) {
            out += '-';
            separator = true;
        }
    }
    while (!out.empty() && out.back() == '-') {
        out.pop_back();
    }
    // An id made only of other characters, such as "!!", leaves nothing and falls back to "scene".
    return out.empty() ? "scene" : out;
}

// The Pictures directory wins when the platform reports one; a missing configuration directory is
// the only error.
Result<std::filesystem::path> capture_folder() {
    if (auto pictures = platform::pictures_capture_directory()) {
        return *pictures;
    }
    auto config = platform::config_directory();
    if (!config) {
        return fail(std::move(config.error()).context("no user Pictures or Corvanite configuration directory is available"));
    }
    return *config / "captures";
}

Result<std::filesystem::path> reserve_capture_path(const std::filesystem::path& folder, std::string_view scene_id,
                                                   std::uint32_t width, std::uint32_t height) {
    std::error_code ec;
    // create_directories succeeds without error when the folder already exists.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return fail(os_error(fmt::format("failed to create frame-capture directory {}", display_path(folder)), ec));
    }
    const std::string name = sanitize_scene_id(scene_id);
    // The names are tried in order, e.g. "corvanite-my-scene-1920x1080-0001.png" first. The first
    // one that does not exist is returned without creating it, so the name is reserved only until
    // something else creates it.
    for (int n = 1; n <= 9999; ++n) {
        auto candidate = folder / fmt::format("corvanite-{}-{}x{}-{:04}.png", name, width, height, n);
        std::error_code exists_ec;
        // symlink_status does not follow links, so a dangling link also counts as a taken name.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, exists_ec))) {
            return candidate;
        }
    }
    return fail(fmt::format("frame-capture directory {} already contains all 9,999 filenames for scene {} at {}x{}",
                            display_path(folder), name, width, height));
}

Result<std::filesystem::path> capture_directory(std::string_view scene_id, std::uint32_t width, std::uint32_t height) {
    auto folder = capture_folder();
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    return reserve_capture_path(*folder, scene_id, width, height);
}

std::uint32_t padded_row_bytes(std::uint32_t width) {
    // The sum is done in 64 bits so that width × 4 + 255 cannot wrap. Example: width 1000 gives
    // 4000 + 255 = 4255, masked down to 4096.
    return std::uint32_t((std::uint64_t(width) * 4 + 255) & ~std::uint64_t(255));
}

Result<std::vector<std::uint8_t>> capture_rows_to_rgba(std::span<const std::byte> mapped, std::uint32_t width,
                                                       std::uint32_t height, std::uint32_t padded_row,
                                                       bool swap_red_blue, bool bottom_up) {
    // This keeps width × 4 below 2^32, so a pixel row always fits the 32-bit stride it is compared
    // with.
    if (width > (1u << 30) - 1) {
        return fail("capture width is too large");
    }
    const std::size_t row = std::size_t(width) * 4;
    if (padded_row < row) {
        return fail(fmt::format("capture row stride {} is smaller than its {}-byte pixel row", padded_row, row));
    }
    // Checks the whole mapping once, so the loop below never reads past it: 1080 rows at a
    // 4096-byte stride need 4,423,680 bytes.
    const std::size_t expected = std::size_t(padded_row) * height;
    if (mapped.size() < expected) {
        return fail(fmt::format("mapped capture buffer is truncated: expected {} bytes, got {}", expected, mapped.size()));
    }
    std::vector<std::uint8_t> out(row * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // With `bottom_up`, output row 0 comes from the last mapped row, height - 1.
        const std::uint32_t source_row = bottom_up ? height - 1 - y : y;
        // Each source row starts at a multiple of the padded stride, and only its first `row`
        // bytes are read, so the padding is dropped.
        const auto* src = reinterpret_cast<const std::uint8_t*>(mapped.data()) + std::size_t(source_row) * padded_row;
        std::uint8_t* dst = out.data() + std::size_t(y) * row;
        if (swap_red_blue) {
            // Bytes 0 and 2 of each pixel trade places, and green and alpha stay where they are.
            for (std::size_t i = 0; i < row; i += 4) {
                dst[i] = src[i + 2];
                dst[i + 1] = src[i + 1];
                dst[i + 2] = src[i];
                dst[i + 3] = src[i + 3];
            }
        } else {
            std::memcpy(dst, src, row);
        }
    }
    return out;
}

namespace {

// Where libpng's output goes: the buffered file, and the errno of the first failed write or
// flush, so that a full disk is reported as such rather than as an encoder failure.
struct PngSink {
    // Not owned: write_capture_png opens and closes it.
    std::FILE* file = nullptr;
    int error = 0;
};

void write_to_sink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // errno is cleared first so a value left by an earlier call is not taken for this write's
    // cause. A failure that sets no errno is reported as EIO.
    errno = 0;
    if (std::fwrite(data, 1, length, sink->file) != length) {
        sink->error = errno != 0 ? errno : EIO;
        // png_error does not return. It longjmps to the setjmp in encode_png.
        png_error(png, "Write Error");
    }
}

void flush_sink(png_structp png) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fflush(sink->file) != 0) {
        sink->error = errno != 0 ? errno : EIO;
        png_error(png, "Write Error");
    }
}

// Encodes into the sink's open file; each failure names its stage. The sink lives outside
// this function: the write functions change it between setjmp and longjmp.
Result<void> encode_png(PngSink& sink, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return fail(Error("could not create the PNG encoder").context("failed to write PNG header"));
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return fail(Error("could not create the PNG encoder").context("failed to write PNG header"));
    }
    // libpng reports errors by longjmp; `stage` says which step was running.
    const char* volatile stage = "failed to write PNG header";
    // Both the first return and the return from a png_error land here. A recorded sink errno makes
    // the failure an OS error; otherwise it is reported as an encoder failure with the current
    // stage.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (sink.error != 0) {
            return fail(os_error(stage, std::error_code(sink.error, std::generic_category())));
        }
        return fail(Error("the PNG encoder failed").context(stage));
    }
    png_set_write_fn(png, &sink, &write_to_sink, &flush_sink);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // Each change of stage comes after the previous step completed, so a longjmp reports the step
    // that was running.
    stage = "failed to encode PNG pixels";
    const std::size_t row = std::size_t(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        // libpng takes a non-const row pointer. Each row is the packed width × 4 bytes at offset y
        // × row.
        png_write_row(png, const_cast<png_bytep>(rgba.data() + y * row));
    }
    stage = "failed to finish PNG file";
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The stdio buffer is flushed and the data synced to disk before the caller renames the file,
    // so a rename never publishes bytes still held in memory.
    if (std::fflush(sink.file) != 0 || ::fsync(fileno(sink.file)) != 0) {
        return fail(os_error("failed to finish PNG file", std::error_code(errno, std::generic_category())));
    }
    return {};
}

}  // namespace

Result<void> write_capture_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                               std::span<const std::uint8_t> rgba) {
    // The product is taken in 128 bits because width × height can exceed 64 bits. The 2^62 - 1
    // limit keeps × 4 in range: 1920 × 1080 needs 8,294,400 bytes.
    const unsigned __int128 pixels = (unsigned __int128)width * height;
    if (pixels > ((unsigned __int128)1 << 62) - 1) {
        return fail("capture dimensions are too large");
    }
    const std::uint64_t expected = std::uint64_t(pixels) * 4;
    if (rgba.size() != expected) {
        return fail(fmt::format("capture contains {} RGBA bytes; {}x{} requires {}", rgba.size(), width, height,
                                expected));
    }
    const auto folder = path.parent_path();
    // A bare file name has an empty parent, and it is rejected rather than written to the working
    // directory.
    if (folder.empty()) {
        return fail(fmt::format("capture path {} has no parent directory", display_path(path)));
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return fail(os_error(fmt::format("failed to create capture directory {}", display_path(folder)), ec));
    }
    // The temporary file sits beside the target, in the same folder, so the final rename stays
    // within one directory.
    const std::string file_name = path.has_filename() ? path.filename().string() : "corvanite-capture.png";
    const auto temporary = folder / (file_name + ".tmp");
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return fail(os_error(fmt::format("failed to create temporary capture {}", display_path(temporary)),
                             std::error_code(errno, std::generic_category())));
    }
    char buffer[8192];
    // The stack buffer lives until fclose below, which runs before this function returns, as
    // setvbuf requires.
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    PngSink sink{file, 0};
    auto encoded = encode_png(sink, width, height, rgba);
    // The file is closed on every path. A close error is reported only when encoding had
    // succeeded, so an earlier, more specific error is kept.
    const bool closed = std::fclose(file) == 0;
    if (encoded && !closed) {
        encoded = fail(os_error("failed to finish PNG file", std::error_code(errno, std::generic_category())));
    }
    if (encoded) {
        // The rename replaces any file already at `path`.
        std::filesystem::rename(temporary, path, ec);
        if (ec) {
            encoded = fail(os_error(fmt::format("failed to publish frame capture {} from {}", display_path(path),
                                                display_path(temporary)),
                                    ec));
        }
    }
    if (!encoded) {
        std::error_code ignored;
        // Any failure, including a failed rename, removes the temporary file. An error from the
        // removal is ignored so the first error is the one returned.
        std::filesystem::remove(temporary, ignored);
    }
    return encoded;
}

}  // namespace corvanite
