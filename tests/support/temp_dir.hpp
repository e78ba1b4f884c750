/*
 * Creates a uniquely named directory under the system temp path on construction and deletes it
 * with everything inside on destruction; path() and operator/ give locations within it.
 */
#pragma once
// A fresh directory under the system's temporary folder, removed on destruction.

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace corvanite::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The process id plus a random number make a clash between parallel test processes, or
        // several instances in one process, unlikely.
        path_ = std::filesystem::temp_directory_path() /
                ("corvanite-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Owner permissions are restored first so a test that made the directory read-only or
        // unsearchable does not block removal; failures go to ec instead of an exception.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace corvanite::testing
