#pragma once
// The built program running in the background under the test display (Xvfb) and the
// test sound server, driven the way a user drives it: xdotool for keys, screenshots of
// the root window with ImageMagick, signals.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_program.hpp"

namespace corvanite::e2e {

// Output of a shell command line (fixed strings built by the test only).
inline std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

inline bool display_available() { return std::getenv("DISPLAY") != nullptr; }

class GuiProcess {
public:
    // Standard error goes to a file that err() reads, or to `stderr_fd` when one is given
    // (a pipe the test reads and closes; err() is then empty).
    GuiProcess(const std::vector<std::string>& args, const std::filesystem::path& home, int stderr_fd = -1)
        : out_(home / "stdout.txt"), err_(home / "stderr.txt") {
        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            if (entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("HOME=") ||
                entry.starts_with("LOCALAPPDATA=") || entry.starts_with("SPDLOG_LEVEL=")) {
                continue;
            }
            env_strings.push_back(entry);
        }
        env_strings.push_back("HOME=" + home.string());
        env_strings.push_back("LOCALAPPDATA=" + (home / "localappdata").string());
        std::vector<char*> envp;
        for (auto& s : env_strings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argv_strings{CORVANITE_BINARY};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argv_strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (stderr_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        }
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~GuiProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            wait_exit(std::chrono::seconds(10));
        }
    }
    GuiProcess(const GuiProcess&) = delete;
    GuiProcess& operator=(const GuiProcess&) = delete;

    bool running() {
        if (pid_ <= 0 || status_) {
            return false;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }
    // The exit status, or none when it is still running after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    void signal(int sig) {
        if (running()) {
            ::kill(pid_, sig);
        }
    }
    std::string err() const { return read_file(err_); }
    // Waits until standard error holds `text`; false after `limit` or when the program ended.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (err().find(text) != std::string::npos) {
                return true;
            }
            if (!running()) {
                return err().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The X window of the process (by its title), or empty.
    std::string window_id(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && running()) {
            const std::string id = shell("xdotool search --name '^corvanite 0\\.1\\.0' 2>/dev/null | head -n1");
            if (!id.empty()) {
                return id;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }
    pid_t pid() const { return pid_; }

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

inline Geometry window_geometry(const std::string& id) {
    Geometry g;
    const std::string text = shell("xdotool getwindowgeometry --shell " + id);
    std::sscanf(text.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.x, &g.y, &g.width, &g.height);
    return g;
}

// Mean and standard deviation (0..1) of a region of a fresh screenshot of the root window.
struct RegionStats {
    double mean = 0.0;
    double deviation = 0.0;
};

inline RegionStats screenshot_region(const std::filesystem::path& png, const Geometry& region) {
    shell("import -window root " + png.string());
    const std::string text =
        shell("convert " + png.string() + " -crop " + std::to_string(region.width) + "x" +
              std::to_string(region.height) + "+" + std::to_string(region.x) + "+" + std::to_string(region.y) +
              " +repage -format '%[fx:mean] %[fx:standard_deviation]' info:");
    RegionStats s;
    std::sscanf(text.c_str(), "%lf %lf", &s.mean, &s.deviation);
    return s;
}

// Takes screenshots of `region` until `done` holds for one, at most `limit` long; the last one.
inline RegionStats shot_until(const std::filesystem::path& png, const Geometry& region, const std::function<bool(const RegionStats&)>& done,
                       std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    RegionStats s = screenshot_region(png, region);
    while (!done(s) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s = screenshot_region(png, region);
    }
    return s;
}

}  // namespace corvanite::e2e
