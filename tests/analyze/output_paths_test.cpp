#include "analyze/output_paths.hpp"

#include <unistd.h>

#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace corvanite::analyze {
namespace {

namespace fs = std::filesystem;

TEST(OutputPaths, SameFileSeesThroughLinksAndDotSegments) {
    const fs::path dir = fs::temp_directory_path() /
                         ("corvanite-paths-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "sub");
    { std::ofstream(dir / "in.wav") << "x"; }
    fs::create_symlink(dir / "in.wav", dir / "link.wav");
    fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
    EXPECT_TRUE(same_file(dir / "in.wav", dir / "sub" / ".." / "in.wav"));
    EXPECT_TRUE(same_file(dir / "in.wav", dir / "link.wav"));
    EXPECT_TRUE(same_file(dir / "in.wav", dir / "hard.wav"));
    EXPECT_TRUE(same_file(dir / "new.csv", dir / "sub" / ".." / "new.csv"));  // neither exists
    EXPECT_FALSE(same_file(dir / "in.wav", dir / "in.csv"));

    EXPECT_TRUE(check_output_paths(dir / "in.wav", {dir / "a.csv", dir / "b.csv"}).has_value());
    auto over_input = check_output_paths(dir / "in.wav", {dir / "a.csv", dir / "link.wav"});
    ASSERT_FALSE(over_input.has_value());
    EXPECT_EQ(over_input.error().message(),
              "the output path " + (dir / "link.wav").string() + " is the input file; choose another output path");
    auto twice = check_output_paths(dir / "in.wav", {dir / "a.csv", dir / "b.csv", dir / "sub" / ".." / "a.csv"});
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message(), "the output paths " + (dir / "a.csv").string() + " and " +
                                           (dir / "sub" / ".." / "a.csv").string() +
                                           " name the same file; give each output its own path");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanite::analyze
