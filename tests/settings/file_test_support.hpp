#pragma once
// Small file helpers shared by the settings tests.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/file_ops.hpp"

namespace corvanite::settings::test {

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a directory, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void kill_self_before_install(const std::filesystem::path&, const std::filesystem::path&) {
    ::raise(SIGKILL);
}

// Runs `write` in a child process that is killed with SIGKILL between its flushed write
// of the temporary file and the rename over the target. Returns the child's pid, so the
// test can find its temporary file; fails the test unless the child died by SIGKILL.
inline pid_t run_killed_before_install(const std::function<void()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        testing::set_install_hook(&kill_self_before_install);
        write();
        ::_exit(0);  // not reached when the write got as far as the rename
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return child;
}

}  // namespace corvanite::settings::test
