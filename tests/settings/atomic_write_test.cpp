/*
 * Tests atomic_write_file, which writes content to a hidden temporary file in the target's folder,
 * named after the target and the process id, and then renames it over the target. The tests cover
 * folder creation, reuse of a leftover temporary, refusal of paths without a parent or a name,
 * errors that name their failing step while earlier files stay intact, and a child process killed
 * by SIGKILL between the write and the rename through an install hook.
 */
#include "settings/atomic_write.hpp"

#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "support/temp_dir.hpp"

namespace corvanite::settings {
namespace {

using corvanite::testing::TempDir;
using namespace test;

// Rebuilds the temporary name, e.g. "preset.json" with pid 1234 becomes ".preset.json.1234.tmp";
// the pid defaults to this process.
std::string tmp_name(const std::string& file, pid_t pid = ::getpid()) {
    return "." + file + "." + std::to_string(pid) + ".tmp";
}

TEST(AtomicWrite, CreatesFoldersReplacesTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto target = dir / "a" / "b" / "preset.json";
    ASSERT_TRUE(atomic_write_file(target, "first").has_value());
    EXPECT_EQ(slurp(target), "first");
    // A leftover of an earlier failure of this process is truncated and reused.
    put(dir / "a" / "b" / tmp_name("preset.json"), "a much longer leftover text");
    ASSERT_TRUE(atomic_write_file(target, "second").has_value());
    EXPECT_EQ(slurp(target), "second");
    EXPECT_EQ(listing(dir / "a" / "b"), std::vector<std::string>{"preset.json"});
}

TEST(AtomicWrite, RefusesPathsWithoutFolderOrNameBeforeCreatingAnything) {
    TempDir dir;
    // A bare relative name has no parent path and is refused, and nothing is created.
    auto no_parent = atomic_write_file("preset.json", "x");
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error().chain(), "path `preset.json` has no containing directory");
    EXPECT_FALSE(std::filesystem::exists("preset.json"));

    // A trailing slash leaves an empty file name; the subfolder is not created, so the path checks
    // run before any directories are made.
    auto no_name = atomic_write_file(dir / "sub/", "x");
    ASSERT_FALSE(no_name.has_value());
    EXPECT_EQ(no_name.error().chain(), "path `" + (dir / "sub/").string() + "` has no file name");
    EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
}

TEST(AtomicWrite, FailuresNameTheirStepAndKeepThePreviousFile) {
    TempDir dir;
    // A file where the folder should be.
    put(dir / "blocker", "not a folder");
    auto blocked = atomic_write_file(dir / "blocker" / "x.json", "new");
    ASSERT_FALSE(blocked.has_value());
    // Two messages: the step that failed, then the system's reason.
    ASSERT_EQ(blocked.error().messages().size(), 2u);
    EXPECT_EQ(blocked.error().message(), "create directory `" + (dir / "blocker").string() + "`");
    EXPECT_EQ(slurp(dir / "blocker"), "not a folder");

    // A rename that fails: the target is a folder that holds a file.
    put(dir / "taken" / "inside", "kept");
    // The target is a non-empty folder, so the rename fails; the error names the install step, and
    // the listing shows no temporary was left behind.
    auto refused = atomic_write_file(dir / "taken", "new");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "install `" + (dir / "taken").string() + "`");
    EXPECT_EQ(refused.error().messages().size(), 2u);  // then the system's message
    EXPECT_EQ(slurp(dir / "taken" / "inside"), "kept");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"blocker", "taken"}));
}

TEST(AtomicWrite, WriterKilledBeforeTheRenameLeavesThePreviousFileByteForByte) {
    TempDir dir;
    const auto target = dir / "preset.json";
    const std::string previous = "{\n  \"previous\": true\n}\n";
    put(target, previous);
    const std::string replacement(100000, 'n');
    // A 100000-byte replacement; the returned child pid gives the name of the temporary the child
    // left behind.
    const pid_t child = run_killed_before_install([&] { (void)atomic_write_file(target, replacement); });
    EXPECT_EQ(slurp(target), previous);
    // The new content was complete on the disk, only not yet renamed.
    EXPECT_EQ(slurp(dir / tmp_name("preset.json", child)), replacement);
}

}  // namespace
}  // namespace corvanite::settings
