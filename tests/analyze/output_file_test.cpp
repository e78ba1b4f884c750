/*
 * Tests the output-file layer. OutputFile writes through a temporary next to the target, and the
 * target changes only at commit. A scratch OutputFile can be appended behind another's buffer.
 * resolve_output_target follows symbolic links name by name, write_output_file replaces a file and
 * decides its permissions, and TemporaryName registers named temporaries for interrupt cleanup.
 * Each test gets a fresh folder, created in SetUp and removed in TearDown, which entries()
 * inspects for leftover temporaries.
 */
#include "analyze/output_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace corvanite::analyze {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id plus a random value keeps concurrent or repeated runs from sharing a
        // folder.
        dir_ = fs::temp_directory_path() /
               ("corvanite-output-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts direct entries, to tell whether a temporary still exists beside the target.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(OutputFileTest, TheTargetChangesOnlyOnInstall) {
    const fs::path target = dir_ / "out.csv";
    { std::ofstream(target) << "previous"; }
    {
        auto file = OutputFile::create(target);
        ASSERT_TRUE(file.has_value());
        // 3 << 20 is 3145728 bytes, enough for write_if_full to write out part of it.
        file->buffer() = std::string(3 << 20, 'a');  // more than one flush
        ASSERT_TRUE(file->write_if_full().has_value());
        EXPECT_EQ(read(target), "previous");
        // finish completes the temporary but does not install it: the target still reads
        // "previous", beside one extra entry.
        ASSERT_TRUE(file->finish().has_value());
        EXPECT_EQ(read(target), "previous");
        EXPECT_EQ(entries(), 2u);  // the finished file has its temporary name
    }  // dropped without install
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(entries(), 1u);

    auto file = OutputFile::create(target);
    ASSERT_TRUE(file.has_value());
    file->buffer() = "new";
    // commit writes and installs in one step, and leaves no temporary behind.
    ASSERT_TRUE(file->commit().has_value());
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, AScratchFileIsAppendedBehindAHeader) {
    const fs::path target = dir_ / "m.csv";
    // The scratch file lives in dir_ without a target name, so it is only a source for
    // append_contents_of.
    auto rows = OutputFile::scratch(dir_);
    auto out = OutputFile::create(target);
    ASSERT_TRUE(rows && out);
    std::string expected_rows;
    for (int i = 0; i < 200000; ++i) {
        const std::string line = std::to_string(i) + ",row\n";
        rows->buffer() += line;
        expected_rows += line;
        ASSERT_TRUE(rows->write_if_full().has_value());
    }
    // write_if_full may leave a tail in the buffer; write_buffer flushes it before the contents
    // are copied.
    ASSERT_TRUE(rows->write_buffer().has_value());
    // The header goes into out's buffer before the append, so it comes first in the result.
    out->buffer() = "header\n";
    ASSERT_TRUE(out->append_contents_of(*rows).has_value());
    ASSERT_TRUE(out->commit().has_value());
    EXPECT_EQ(read(target), "header\n" + expected_rows);
}

TEST_F(OutputFileTest, CreationFailsInAMissingFolder) {
    // The temporary is made in the target's folder, so a missing folder fails at creation, and the
    // error names that folder with the system's error text.
    auto file = OutputFile::create(dir_ / "absent" / "out.csv");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().chain(),
              "create temporary file in `" + (dir_ / "absent").string() + "`: No such file or directory");
}

TEST_F(OutputFileTest, ALinkLeadsToTheFileItNames) {
    fs::create_directories(dir_ / "real");
    // A relative link target is taken from the link's own folder; a dangling link is accepted
    // because the file it names is created later.
    fs::create_symlink("real/out.csv", dir_ / "link.csv");                 // dangling until installed
    fs::create_symlink(dir_ / "link.csv", dir_ / "link2.csv");             // a chain
    auto resolved = resolve_output_target(dir_ / "link2.csv");
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, dir_ / "real/out.csv");
    fs::create_symlink("loop.csv", dir_ / "loop.csv");
    EXPECT_FALSE(resolve_output_target(dir_ / "loop.csv").has_value());
}

// Links at folders of the path are resolved as the system resolves them: ".." after a link
// leads to the parent of the folder it names, and a path the system would refuse is kept
// as given. The result names no link.
TEST_F(OutputFileTest, LinksAtFoldersAreResolvedNameByName) {
    // canonical removes any links in the temporary folder itself, so the expected paths can be
    // compared as strings.
    const fs::path d = fs::canonical(dir_);
    fs::create_directories(d / "a" / "b");
    { std::ofstream(d / "file.txt") << "x"; }
    fs::create_symlink("a", d / "la");
    fs::create_symlink("b", d / "a" / "lb");
    fs::create_symlink(d / "a" / "b", d / "abs");
    fs::create_symlink("a/b/..", d / "lup");
    fs::create_symlink("la/lb/x.csv", d / "chain.csv");
    fs::create_symlink("file.txt", d / "lfile");
    // ".." after a link climbs from where the link leads (abs/.. gives a, la/.. gives d). "." and
    // empty names inside a path drop out, but a trailing one stays. A path through a missing
    // folder or through a file is kept as given.
    const struct {
        fs::path given;
        fs::path resolved;
    } cases[] = {
        {d / "la" / "b" / "x.csv", d / "a" / "b" / "x.csv"},
        {d / "la" / "lb" / "x.csv", d / "a" / "b" / "x.csv"},
        {d / "chain.csv", d / "a" / "b" / "x.csv"},
        {d / "abs" / ".." / "x.csv", d / "a" / "x.csv"},
        {d / "la" / ".." / "x.csv", d / "x.csv"},
        {d / "lup" / "x.csv", d / "a" / "x.csv"},
        {d / "a" / "." / "b" / "" / "x.csv", d / "a" / "b" / "x.csv"},
        {d / "la" / "new" / "", d / "a" / "new" / ""},
        {d / "la" / ".", d / "a" / "."},
        {d / "missing" / ".." / "x.csv", d / "missing" / ".." / "x.csv"},
        {d / "file.txt" / "x.csv", d / "file.txt" / "x.csv"},
        {d / "lfile", d / "file.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.string());
        auto resolved = resolve_output_target(c.given);
        ASSERT_TRUE(resolved.has_value()) << resolved.error().chain();
        EXPECT_EQ(resolved->string(), c.resolved.string());
    }
    // Relative paths stay relative to the working folder.
    const fs::path previous = fs::current_path();
    // EXPECT rather than ASSERT is used while the working folder is changed, so the restore below
    // always runs.
    fs::current_path(d);
    const fs::path up = fs::path("..") / d.filename();
    EXPECT_EQ(resolve_output_target("x.csv").value_or("?"), "x.csv");
    EXPECT_EQ(resolve_output_target("la/lb/x.csv").value_or("?"), "a/b/x.csv");
    EXPECT_EQ(resolve_output_target(up / "la" / "x.csv").value_or("?"), up / "a" / "x.csv");
    EXPECT_EQ(resolve_output_target("la/../../x.csv").value_or("?"), "../x.csv");
    fs::current_path(previous);
    // A loop through folders ends like a loop at the end.
    fs::create_symlink("l2/x", d / "l1");
    fs::create_symlink("l1/y", d / "l2");
    auto loop = resolve_output_target(d / "l1" / "out.csv");
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().chain(),
              "follow symbolic link `" + (d / "l1" / "out.csv").string() + "`: Too many levels of symbolic links");
}

// A replaced result keeps its permission bits only when it is the user's: a file that
// another user left, even at 0777, is replaced by one with the usual bits and owner (needs
// root to give a file another owner).
TEST_F(OutputFileTest, OnlyTheUsersOwnFileGivesItsPermissions) {
    ASSERT_TRUE(write_output_file(dir_ / "fresh.csv", "new").has_value());
    // A freshly created file shows the usual bits, the expected result when another user's file is
    // replaced.
    const fs::perms usual = fs::status(dir_ / "fresh.csv").permissions();
    constexpr uid_t kOther = 65534;
    const struct {
        const char* name;
        bool others;
        fs::perms before;
        fs::perms after;
    } cases[] = {
        {"my private file", false, fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_write},
        {"my file open to all", false, fs::perms::all, fs::perms::all},
        {"another user's file open to all", true, fs::perms::all, usual},
        {"another user's private file", true, fs::perms::owner_read | fs::perms::owner_write, usual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir_ / (std::string(c.name) + ".csv");
        { std::ofstream(target) << "previous"; }
        fs::permissions(target, c.before);
        // Giving a file another owner needs privileges; without them the test skips from this case
        // on, after the own-file cases have run.
        if (c.others && ::chown(target.c_str(), kOther, kOther) != 0) {
            GTEST_SKIP() << "cannot give a file another owner here (needs root)";
        }
        ASSERT_TRUE(write_output_file(target, "new").has_value());
        EXPECT_EQ(read(target), "new");
        EXPECT_EQ(fs::status(target).permissions(), c.after);
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        // The replacement is always owned by the effective user, whoever owned the old file.
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
}

// A named temporary file (the fallback where unnamed ones are not available) is removed
// by the interrupt cleanup while registered, and left alone once its entry is gone.
TEST_F(OutputFileTest, RegisteredTemporariesAreRemovedOnInterrupt) {
    const fs::path a = dir_ / ".a.tmp";
    const fs::path b = dir_ / ".b.tmp";
    { std::ofstream(a) << "a"; }
    { std::ofstream(b) << "b"; }
    TemporaryName name_a;
    ASSERT_TRUE(name_a.set(a));
    {
        TemporaryName name_b;
        // name_b is registered only inside this scope; its destructor drops the entry, so cleanup
        // below leaves b in place.
        ASSERT_TRUE(name_b.set(b));
    }
    // Only a is still registered, so exactly one file is removed.
    EXPECT_EQ(remove_registered_temporaries(), 1u);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    // After clear, a has no entry, so the next cleanup removes nothing.
    name_a.clear();
    EXPECT_EQ(remove_registered_temporaries(), 0u);
}

}  // namespace
}  // namespace corvanite::analyze
