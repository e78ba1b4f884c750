/*
 * Tests the checks that decide where output files may be written. same_file must treat dot
 * segments, symbolic links and hard links as one file. check_output_paths must refuse an output
 * that names the input or another output. may_follow_link, check_output_paths,
 * resolve_output_target and write_output_file must refuse a symbolic link that another user owns
 * in a world-writable sticky folder. Each filesystem test builds its own folder under the temp
 * directory, named from the process id and a random number, and removes it at the end. The tests
 * that plant a foreign link have to change a link's owner, and they skip themselves when lchown is
 * refused.
 */
#include "analyze/output_paths.hpp"

#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "analyze/output_file.hpp"

namespace corvanite::analyze {
namespace {

namespace fs = std::filesystem;

TEST(OutputPaths, SameFileSeesThroughLinksAndDotSegments) {
    // The pid and a random number keep concurrent or repeated runs from sharing a folder.
    const fs::path dir = fs::temp_directory_path() /
                         ("corvanite-paths-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "sub");
    { std::ofstream(dir / "in.wav") << "x"; }
    // in.wav is reached three other ways: through sub/.., through this symbolic link, and through
    // the hard link below, which shares its inode.
    fs::create_symlink(dir / "in.wav", dir / "link.wav");
    fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
    EXPECT_TRUE(same_file(dir / "in.wav", dir / "sub" / ".." / "in.wav"));
    EXPECT_TRUE(same_file(dir / "in.wav", dir / "link.wav"));
    EXPECT_TRUE(same_file(dir / "in.wav", dir / "hard.wav"));
    // With no file to look up, the two spellings still count as one file once sub/.. is resolved.
    EXPECT_TRUE(same_file(dir / "new.csv", dir / "sub" / ".." / "new.csv"));  // neither exists
    EXPECT_FALSE(same_file(dir / "in.wav", dir / "in.csv"));

    // Two distinct outputs, both different from the input, pass the check.
    EXPECT_TRUE(check_output_paths(dir / "in.wav", {dir / "a.csv", dir / "b.csv"}).has_value());
    // link.wav resolves to the input, and the refusal names the path as given, not the file it
    // leads to.
    auto over_input = check_output_paths(dir / "in.wav", {dir / "a.csv", dir / "link.wav"});
    ASSERT_FALSE(over_input.has_value());
    EXPECT_EQ(over_input.error().message(),
              "the output path " + (dir / "link.wav").string() + " is the input file; choose another output path");
    // a.csv and its sub/.. spelling collide; the message names both spellings in the order given,
    // first and third, and leaves out b.csv.
    auto twice = check_output_paths(dir / "in.wav", {dir / "a.csv", dir / "b.csv", dir / "sub" / ".." / "a.csv"});
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message(), "the output paths " + (dir / "a.csv").string() + " and " +
                                           (dir / "sub" / ".." / "a.csv").string() +
                                           " name the same file; give each output its own path");
    fs::remove_all(dir);
}

// The kernel's rule for protected links, with the owners as given.
TEST(OutputLinks, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
    // Plain user ids: kMe follows the link, kOther owns the link in most cases, and kRoot owns the
    // folder.
    constexpr uid_t kMe = 1000;
    constexpr uid_t kOther = 1001;
    constexpr uid_t kRoot = 0;
    // Each placement lists the link's owner, the folder's owner and the folder's mode. Only the
    // first case is refused: a link owned by neither the follower nor the folder's owner, in a
    // sticky world-writable folder.
    const struct {
        const char* name;
        LinkPlacement link;
        bool followed;
    } cases[] = {
        {"another user's link in /tmp", {kOther, kRoot, S_IFDIR | 01777}, false},
        {"my own link in /tmp", {kMe, kRoot, S_IFDIR | 01777}, true},
        {"the folder owner's link in a shared folder", {kOther, kOther, S_IFDIR | 01777}, true},
        {"another user's link in a folder without the sticky bit", {kOther, kRoot, S_IFDIR | 0777}, true},
        {"another user's link in a sticky folder others cannot write", {kOther, kRoot, S_IFDIR | 01775}, true},
        {"another user's link in a private folder", {kOther, kMe, S_IFDIR | 0700}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(may_follow_link(c.link, kMe), c.followed);
    }
    EXPECT_FALSE(may_follow_link({kOther, kMe, S_IFDIR | 01777}, kRoot));  // root is protected too
}

// A real planted link (needs root to give it another owner): refused before anything is
// written, directly and at the end of the user's own link; the file it names stays.
TEST(OutputLinks, APlantedLinkIsRefusedAndItsTargetKept) {
    const fs::path dir = fs::temp_directory_path() /
                         ("corvanite-links-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "shared");
    // all plus sticky_bit gives mode 01777, the world-writable sticky folder the rule protects.
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    { std::ofstream(dir / "notes.txt") << "victim"; }
    // The link in the shared folder points at notes.txt and is given another owner below; mine.csv
    // is the user's own link that leads to it.
    fs::create_symlink(dir / "notes.txt", dir / "shared" / "song.features.csv");
    fs::create_symlink(dir / "shared" / "song.features.csv", dir / "mine.csv");
    // lchown changes the owner of the link itself, not of notes.txt; it fails without privilege,
    // so the folder is removed before skipping.
    if (::lchown((dir / "shared" / "song.features.csv").c_str(), 65534, 65534) != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "cannot give a link another owner here (needs root)";
    }
    const fs::path planted = dir / "shared" / "song.features.csv";
    // A direct refusal: the message names the path and the foreign-link rule, with no "leads
    // through" part.
    auto refused = check_output_paths(dir / "song.wav", {planted});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().chain(), "the output path " + planted.string() +
                                           " is a symbolic link that another user owns in a shared sticky folder; "
                                           "it is not followed: choose another output path");
    // Reached through mine.csv, the refusal names both the given path and the planted link it
    // passes; the acceptable a.csv before it does not hide it.
    auto through = check_output_paths(dir / "song.wav", {dir / "a.csv", dir / "mine.csv"});
    ASSERT_FALSE(through.has_value());
    EXPECT_EQ(through.error().chain(), "the output path " + (dir / "mine.csv").string() + " leads through " +
                                           planted.string() +
                                           ", a symbolic link that another user owns in a shared sticky folder; it is "
                                           "not followed: choose another output path");
    // The writer refuses it too, should the link appear after the check.
    EXPECT_FALSE(write_output_file(planted, "overwritten").has_value());
    // getline reads the first line; if it still says victim, neither the check nor the write
    // changed the target.
    std::string kept;
    std::getline(std::ifstream(dir / "notes.txt"), kept);
    EXPECT_EQ(kept, "victim");
    EXPECT_TRUE(fs::is_symlink(planted));
    // My own link in the same folder is followed as before.
    fs::create_symlink(dir / "mine-target.csv", dir / "shared" / "own.csv");
    EXPECT_TRUE(check_output_paths(dir / "song.wav", {dir / "shared" / "own.csv"}).has_value());
    // resolve_output_target returns the link's target path, here a file not yet created.
    EXPECT_EQ(resolve_output_target(dir / "shared" / "own.csv").value(), dir / "mine-target.csv");
    fs::remove_all(dir);
}

// Another user's link at a folder of the path, in a shared sticky folder, leading to a
// folder of the user's: refused wherever it is met (directly, through the user's own link,
// inside another link's text, for any of the outputs), and nothing is written there. The
// user's own folder links and other links elsewhere are followed as before.
TEST(OutputLinks, APlantedFolderLinkIsRefusedWhereverItIsMet) {
    // Building dir from the canonical temp folder lets the expected targets below compare equal
    // with the fully resolved paths resolve_output_target returns.
    const fs::path dir = fs::canonical(fs::temp_directory_path()) /
                         ("corvanite-folder-links-" + std::to_string(::getpid()) + "-" +
                          std::to_string(std::random_device{}()));
    const fs::path shared = dir / "shared";
    const fs::path victim = dir / "victim";
    fs::create_directories(shared);
    fs::create_directories(victim);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    { std::ofstream(victim / "out.csv") << "victim"; }
    // evil-dir points at victim by absolute path and evil-rel by the relative ../victim, read from
    // the shared folder; both get another owner below.
    fs::create_symlink(victim, shared / "evil-dir");
    fs::create_symlink("../victim", shared / "evil-rel");
    fs::create_symlink(victim, dir / "elsewhere");  // another user's, but not in a shared folder
    // All three links must change owner; if any lchown fails, the test removes the folder and
    // skips.
    if (::lchown((shared / "evil-dir").c_str(), 65534, 65534) != 0 ||
        ::lchown((shared / "evil-rel").c_str(), 65534, 65534) != 0 ||
        ::lchown((dir / "elsewhere").c_str(), 65534, 65534) != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "cannot give a link another owner here (needs root)";
    }
    // These links are made after the ownership changes, so they belong to the running user: mine
    // leads to shared, hop.csv's text passes through evil-dir, and own-dir leads to victim.
    fs::create_symlink("shared", dir / "mine");                                    // the user's own links
    fs::create_symlink("evil-dir/out.csv", shared / "hop.csv");
    fs::create_symlink(victim, shared / "own-dir");
    // Builds the expected refusal for an output reached through a foreign link.
    const auto refusal = [](const fs::path& given, const fs::path& link) {
        return "the output path " + given.string() + " leads through " + link.string() +
               ", a symbolic link that another user owns in a shared sticky folder; it is not followed: choose "
               "another output path";
    };
    // The first five cases are refused: the foreign link directly, its relative form, dot segments
    // after it, the foreign link reached through the user's own link, and a link whose text names
    // it. The last three are followed to files in victim.
    const struct {
        fs::path given;
        fs::path link;  // the refused link, or empty when the path is followed
        // resolved defaults to empty so the refused cases can leave it out.
        fs::path resolved = {};
    } cases[] = {
        {shared / "evil-dir" / "out.csv", shared / "evil-dir"},
        {shared / "evil-rel" / "out.csv", shared / "evil-rel"},
        {shared / "evil-dir" / "sub" / ".." / "out.csv", shared / "evil-dir"},
        {dir / "mine" / "evil-dir" / "out.csv", shared / "evil-dir"},
        {shared / "hop.csv", shared / "evil-dir"},
        {shared / "own-dir" / "out.csv", {}, victim / "out.csv"},
        {dir / "elsewhere" / "out.csv", {}, victim / "out.csv"},
        {dir / "mine" / "own-dir" / "new.csv", {}, victim / "new.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.string());
        auto resolved = resolve_output_target(c.given);
        // The foreign path is the second output, so the check must look past an acceptable first
        // one.
        auto checked = check_output_paths(dir / "song.wav", {dir / "f.csv", c.given});
        if (c.link.empty()) {
            // value_or turns a wrong refusal into a readable mismatch instead of an exception from
            // value().
            EXPECT_EQ(resolved.value_or("(refused)"), c.resolved);
            EXPECT_TRUE(checked.has_value()) << checked.error().chain();
            continue;
        }
        ASSERT_FALSE(resolved.has_value());
        // cause_as finds the ForeignOutputLink in the error's chain. Its link is the refused link
        // where it is met once earlier components resolve, so dir/mine/evil-dir reports
        // shared/evil-dir.
        ASSERT_NE(resolved.error().cause_as<ForeignOutputLink>(), nullptr);
        EXPECT_EQ(resolved.error().cause_as<ForeignOutputLink>()->link, c.link);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().chain(), refusal(c.given, c.link));
        // The writer refuses it too, should the link appear after the check.
        auto written = write_output_file(c.given, "overwritten");
        // write_output_file repeats the check itself and fails with the same message as
        // check_output_paths.
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().chain(), refusal(c.given, c.link));
    }
    std::string kept;
    std::getline(std::ifstream(victim / "out.csv"), kept);
    EXPECT_EQ(kept, "victim");
    // victim still holds only out.csv: new.csv was only resolved, never created, and no write got
    // through.
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), {}), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanite::analyze
