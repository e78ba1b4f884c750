#include "analyze/output_file.hpp"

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
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(OutputFileTest, TheTargetChangesOnlyOnCommit) {
    const fs::path target = dir_ / "out.csv";
    { std::ofstream(target) << "previous"; }
    {
        auto file = OutputFile::create(target);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->temporary(), dir_ / (".out.csv." + std::to_string(::getpid()) + ".tmp"));
        file->buffer() = std::string(3 << 20, 'a');  // more than one flush
        ASSERT_TRUE(file->write_if_full().has_value());
        EXPECT_EQ(read(target), "previous");
        EXPECT_EQ(entries(), 2u);
    }  // dropped without commit
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(entries(), 1u);

    auto file = OutputFile::create(target);
    ASSERT_TRUE(file.has_value());
    file->buffer() = "new";
    ASSERT_TRUE(file->commit().has_value());
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, AScratchFileIsAppendedBehindAHeader) {
    const fs::path target = dir_ / "m.csv";
    auto rows = OutputFile::create(target, "rows.tmp");
    auto out = OutputFile::create(target);
    ASSERT_TRUE(rows && out);
    std::string expected_rows;
    for (int i = 0; i < 200000; ++i) {
        const std::string line = std::to_string(i) + ",row\n";
        rows->buffer() += line;
        expected_rows += line;
        ASSERT_TRUE(rows->write_if_full().has_value());
    }
    ASSERT_TRUE(rows->write_buffer().has_value());
    out->buffer() = "header\n";
    ASSERT_TRUE(out->append_contents_of(*rows).has_value());
    ASSERT_TRUE(out->commit().has_value());
    EXPECT_EQ(read(target), "header\n" + expected_rows);
}

TEST_F(OutputFileTest, CreationFailsInAMissingFolder) {
    auto file = OutputFile::create(dir_ / "absent" / "out.csv");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().chain(), "create temporary file `" + (dir_ / "absent").string() + "/.out.csv." +
                                        std::to_string(::getpid()) + ".tmp`: No such file or directory");
}

}  // namespace
}  // namespace corvanite::analyze
