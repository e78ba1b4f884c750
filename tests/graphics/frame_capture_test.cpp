// Frame capture without a GPU: file names, row conversion and PNG writing.

#include <gtest/gtest.h>

#include <png.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "graphics/frame_capture.hpp"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the system temp path, named by process id and a per-process counter so
// each TempDir in a run gets its own name. Anything already at that path is removed first, and the
// whole tree is removed on destruction.
struct TempDir {
    TempDir() {
        path = fs::temp_directory_path() / ("corvanite-capture-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
    // Incremented once per construction and shared by every TempDir in the process.
    static inline int counter = 0;
};

TEST(FrameCapture, SceneIdsBecomeFileNameParts) {
    // The expected rules: letters are lower-cased, each run of other bytes (multi-byte UTF-8
    // included) becomes one hyphen, leading and trailing runs are dropped, hyphens already in the
    // id are kept, and an empty result becomes "scene". The em-dash literal is split so that B is
    // not read as part of the \x94 escape.
    const std::pair<const char*, const char*> cases[] = {
        {"chroma_disk2", "chroma_disk2"}, {"Chroma 2!", "chroma-2"}, {"  H\xc3\xa9llo  World ", "h-llo-world"},
        {"-abc", "-abc"},                 {"!!!", "scene"},          {"", "scene"},
        {"a--b", "a--b"},                 {"A\xe2\x80\x94" "B", "a-b"},
    };
    for (const auto& [id, want] : cases) {
        EXPECT_EQ(sanitize_scene_id(id), want) << id;
    }
}

// Names follow corvanite-<scene>-<W>x<H>-<four digits>.png. Reserving creates the folder. After
// 0001 to 0003 exist the next is 0004, and once 0001 is deleted it becomes the next again, so the
// lowest free number wins rather than one above the highest.
TEST(FrameCapture, NamesCountUpAndReuseTheFirstFreeNumber) {
    TempDir dir;
    const fs::path folder = dir.path / "Pictures" / "Corvanite";
    auto first = reserve_capture_path(folder, "chroma_disk2", 1366, 768);
    ASSERT_TRUE(first.has_value()) << first.error().chain();
    EXPECT_EQ(first->filename(), "corvanite-chroma_disk2-1366x768-0001.png");
    EXPECT_TRUE(fs::is_directory(folder));
    // The test creates each reserved file itself before asking for the next number.
    std::ofstream(*first) << "x";
    auto second = reserve_capture_path(folder, "chroma_disk2", 1366, 768);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->filename(), "corvanite-chroma_disk2-1366x768-0002.png");
    std::ofstream(*second) << "x";
    std::ofstream(folder / "corvanite-chroma_disk2-1366x768-0003.png") << "x";
    EXPECT_EQ(reserve_capture_path(folder, "chroma_disk2", 1366, 768)->filename(),
              "corvanite-chroma_disk2-1366x768-0004.png");
    fs::remove(*first);
    EXPECT_EQ(reserve_capture_path(folder, "chroma_disk2", 1366, 768)->filename(),
              "corvanite-chroma_disk2-1366x768-0001.png");
    // Another size or scene counts on its own.
    EXPECT_EQ(reserve_capture_path(folder, "Chroma 2!", 640, 360)->filename(), "corvanite-chroma-2-640x360-0001.png");
}

// A regular file stands where a directory must be created, so creation fails. The top message
// names the folder, and one further message sits below it in the chain.
TEST(FrameCapture, AFolderThatCannotBeCreatedIsAnError) {
    TempDir dir;
    std::ofstream(dir.path / "file") << "x";
    auto reserved = reserve_capture_path(dir.path / "file" / "sub", "s", 1, 1);
    ASSERT_FALSE(reserved.has_value());
    EXPECT_EQ(reserved.error().message(), "failed to create frame-capture directory " + (dir.path / "file" / "sub").string());
    EXPECT_EQ(reserved.error().messages().size(), 2u);
}

// USERPROFILE wins when it is set and non-empty; an empty value falls through to HOME. Both
// variables are put back or unset afterwards, and EXPECT rather than ASSERT lets that restore code
// run even when a check fails.
TEST(FrameCapture, TheFolderFollowsTheUserProfileThenHome) {
    const char* saved_profile = std::getenv("USERPROFILE");
    const std::string profile = saved_profile ? saved_profile : "";
    const char* saved_home = std::getenv("HOME");
    const std::string home = saved_home ? saved_home : "";
    ::setenv("USERPROFILE", "/tmp/corvanite-profile", 1);
    EXPECT_EQ(capture_folder().value(), fs::path("/tmp/corvanite-profile/Pictures/Corvanite"));
    ::setenv("USERPROFILE", "", 1);
    ::setenv("HOME", "/tmp/corvanite-home", 1);
    EXPECT_EQ(capture_folder().value(), fs::path("/tmp/corvanite-home/Pictures/Corvanite"));
    if (saved_profile) {
        ::setenv("USERPROFILE", profile.c_str(), 1);
    } else {
        ::unsetenv("USERPROFILE");
    }
    if (saved_home) {
        ::setenv("HOME", home.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

TEST(FrameCapture, RowsAreDepaddedTurnedTopFirstAndSwappedForBgra) {
    // Rows of 4 bytes per pixel rounded up to a multiple of 256: 1366 * 4 = 5464 becomes 5632, 64
    // * 4 = 256 stays, and 65 * 4 = 260 becomes 512.
    EXPECT_EQ(padded_row_bytes(1366), 5632u);
    EXPECT_EQ(padded_row_bytes(64), 256u);
    EXPECT_EQ(padded_row_bytes(65), 512u);
    // Two rows of 2 pixels, padded to 256 bytes, bottom row first.
    std::vector<std::byte> mapped(512, std::byte{0});
    auto put = [&](std::size_t row, std::size_t px, std::array<int, 4> v) {
        for (int i = 0; i < 4; ++i) {
            mapped[row * 256 + px * 4 + i] = std::byte(v[i]);
        }
    };
    put(0, 0, {1, 2, 3, 4});  // bottom row
    put(0, 1, {5, 6, 7, 8});
    put(1, 0, {9, 10, 11, 12});  // top row
    put(1, 1, {13, 14, 15, 16});
    // Fifth argument false and sixth true: rows come out in reverse order, so the top row (9..16)
    // comes first, with channels unchanged.
    auto plain = capture_rows_to_rgba(mapped, 2, 2, 256, false, true);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, (std::vector<std::uint8_t>{9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Fifth argument true and sixth false: row order is kept, and bytes 0 and 2 of each pixel swap
    // while alpha stays put.
    auto swapped = capture_rows_to_rgba(mapped, 2, 2, 256, true, false);
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(*swapped, (std::vector<std::uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));

    // Width 2^30 is refused outright. In the next cases 100 pixels need 400 bytes, more than the
    // 256-byte stride, and 3 rows at stride 256 need 768 bytes where the buffer has 512.
    EXPECT_EQ(capture_rows_to_rgba(mapped, 1u << 30, 1, 256, false, false).error().message(),
              "capture width is too large");
    EXPECT_EQ(capture_rows_to_rgba(mapped, 100, 1, 256, false, false).error().message(),
              "capture row stride 256 is smaller than its 400-byte pixel row");
    EXPECT_EQ(capture_rows_to_rgba(mapped, 2, 3, 256, false, false).error().message(),
              "mapped capture buffer is truncated: expected 768 bytes, got 512");
}

// The output folder does not exist yet, so the writer must create it. The image is read back with
// libpng's simplified API to check the size, the alpha, that the colour space is not flagged as
// non-sRGB, and the pixels.
TEST(FrameCapture, PngIsRgbaEightBitWithAnSrgbChunkAndTopRowFirst) {
    TempDir dir;
    const fs::path path = dir.path / "out" / "frame.png";
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40};
    ASSERT_TRUE(write_capture_png(path, 2, 2, rgba).has_value());
    // Writing goes through a path + ".tmp" sibling; after a success none may remain.
    EXPECT_FALSE(fs::exists(dir.path / "out" / "frame.png.tmp"));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
    EXPECT_NE(image.flags & PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB, PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB);
    // Asking for plain RGBA makes the decoded buffer comparable byte for byte with the input; a
    // row stride of 0 means tightly packed rows.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
    EXPECT_EQ(read, rgba);

    // The raw chunks: 8-bit RGBA header and an sRGB chunk with perceptual intent.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // After the 4-byte chunk type, IHDR holds a 4-byte width and a 4-byte height, so the bit depth
    // is at +12 and the colour type at +13.
    const auto ihdr = bytes.find("IHDR");
    ASSERT_NE(ihdr, std::string::npos);
    EXPECT_EQ(bytes[ihdr + 12], 8);  // bit depth
    EXPECT_EQ(bytes[ihdr + 13], 6);  // colour type RGBA
    const auto srgb = bytes.find("sRGB");
    ASSERT_NE(srgb, std::string::npos);
    // The one data byte of the sRGB chunk follows its type directly.
    EXPECT_EQ(bytes[srgb + 4], 0);
}

TEST(FrameCapture, WriteFailuresKeepNoTemporaryFile) {
    TempDir dir;
    // 2 * 2 * 4 = 16 bytes are needed, so 15 is refused.
    EXPECT_EQ(write_capture_png(dir.path / "a.png", 2, 2, std::vector<std::uint8_t>(15)).error().message(),
              "capture contains 15 RGBA bytes; 2x2 requires 16");
    // A bare file name has no parent directory and is refused.
    EXPECT_EQ(write_capture_png("a.png", 1, 1, std::vector<std::uint8_t>(4)).error().message(),
              "capture path a.png has no parent directory");
    // The target is a directory: the rename fails and the temporary file goes away.
    const fs::path target = dir.path / "taken.png";
    // The directory has content, so renaming a file onto it fails.
    fs::create_directories(target / "inside");
    auto failed = write_capture_png(target, 1, 1, std::vector<std::uint8_t>(4, 7));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "failed to publish frame capture " + target.string() + " from " +
                                            (dir.path / "taken.png.tmp").string());
    EXPECT_FALSE(fs::exists(dir.path / "taken.png.tmp"));
}

// A 64 KiB tmpfs mounted over a temporary folder for the test's life (needs the right to
// mount, as root has); `error` says why when it could not be mounted.
struct SmallFilesystem {
    // The TempDir member is built before this body runs, so there is a folder to mount over. On
    // failure the errno text is kept and mounted stays false, which lets the test skip.
    SmallFilesystem() {
        if (::mount("tmpfs", dir.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            error = std::strerror(errno);
            return;
        }
        mounted = true;
    }
    // A detached unmount takes the mount away even while it is busy; this body runs before the
    // members are destroyed, so TempDir then removes an ordinary folder.
    ~SmallFilesystem() {
        if (mounted) {
            ::umount2(dir.path.c_str(), MNT_DETACH);
        }
    }
    TempDir dir;
    bool mounted = false;
    std::string error;
};

// The expected chain is the writer's own message followed by the system's text for ENOSPC; neither
// the target nor its temporary may remain.
TEST(FrameCapture, AFullDiskIsNamedAsTheReason) {
    SmallFilesystem disk;
    if (!disk.mounted) {
        GTEST_SKIP() << "cannot mount a small filesystem here: " << disk.error;
    }
    // 256 x 256 pixels of noise do not compress: far more than the 64 KiB there is room for.
    std::vector<std::uint8_t> rgba(256 * 256 * 4);
    // A fixed seed, so every run writes the same incompressible bytes.
    std::mt19937 random(7);
    for (std::uint8_t& byte : rgba) {
        byte = static_cast<std::uint8_t>(random());
    }
    const fs::path target = disk.dir.path / "full.png";
    auto failed = write_capture_png(target, 256, 256, rgba);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().chain(), "failed to encode PNG pixels: No space left on device");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(disk.dir.path / "full.png.tmp"));

    // A capture that fits still succeeds there.
    auto small = write_capture_png(disk.dir.path / "small.png", 2, 2, std::vector<std::uint8_t>(16, 9));
    EXPECT_TRUE(small.has_value()) << small.error().chain();
}

}  // namespace
}  // namespace corvanite
