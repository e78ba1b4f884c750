#pragma once
// Runs the built program as a real process with a chosen environment and captures its
// standard output, standard error and exit status. Header-only, shared by the e2e tests.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace corvanite::e2e {

struct ProgramRun {
    int exit_status = -1;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using TempDir = testing::TempDir;

// The diagnostic log of a program started with `home` (LOCALAPPDATA inside it).
inline std::filesystem::path log_file_in(const std::filesystem::path& home) {
    return home / "localappdata" / "Corvanite" / "logs" / "corvanite.log";
}

// Environment changes: a value sets the variable, std::nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A started program whose output goes to files until `finish` collects it.
struct StartedProgram {
    pid_t pid = -1;
    std::filesystem::path out_path;
    std::filesystem::path err_path;
};

// Starts `binary` with `args` (see run_program for the environment), with SIGINT and
// SIGTERM at their default action whatever the test process does with them. The standard
// descriptors named in `closed` are closed in the program, as by `>&-`.
inline StartedProgram start_program_at(const std::string& binary, const std::vector<std::string>& args,
                                       const std::filesystem::path& home, const EnvChanges& env = {},
                                       const std::vector<int>& closed = {}) {
    std::map<std::string, std::optional<std::string>> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    vars["HOME"] = home.string();
    vars["LOCALAPPDATA"] = (home / "localappdata").string();
    for (const char* name : {"APPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "DISPLAY",
                             "WAYLAND_DISPLAY", "SPDLOG_LEVEL", "NO_COLOR", "CLICOLOR_FORCE"}) {
        vars.erase(name);
    }
    vars["SDL_VIDEODRIVER"] = "offscreen";
    for (const auto& [name, value] : env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : vars) {
        if (value) {
            env_strings.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    for (auto& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings;
    argv_strings.push_back(binary);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    static int counter = 0;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    StartedProgram started;
    started.out_path = std::filesystem::temp_directory_path() / ("corvanite-e2e-out-" + tag);
    started.err_path = std::filesystem::temp_directory_path() / ("corvanite-e2e-err-" + tag);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    for (const int fd : closed) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&started.pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
        started.pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Starts CORVANITE_BINARY with `args` (see start_program_at).
inline StartedProgram start_program(const std::vector<std::string>& args, const std::filesystem::path& home,
                                    const EnvChanges& env = {}, const std::vector<int>& closed = {}) {
    return start_program_at(CORVANITE_BINARY, args, home, env, closed);
}

// Waits for the program; the exit status is 128 + the signal's number when a signal
// ended it.
inline ProgramRun finish_program(const StartedProgram& started) {
    ProgramRun run;
    if (started.pid > 0) {
        int status = 0;
        while (waitpid(started.pid, &status, 0) < 0) {
        }
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = read_file(started.out_path);
    run.err = read_file(started.err_path);
    std::filesystem::remove(started.out_path);
    std::filesystem::remove(started.err_path);
    return run;
}

// Runs CORVANITE_BINARY with `args`. The environment is the test's own with
// LOCALAPPDATA pointing into `home` unless `env` says otherwise, HOME set to `home`,
// the XDG and display variables removed and SDL_VIDEODRIVER=offscreen, so no message
// box can block and nothing touches the developer's directories.
inline ProgramRun run_program(const std::vector<std::string>& args, const std::filesystem::path& home,
                              const EnvChanges& env = {}) {
    return finish_program(start_program(args, home, env));
}

// The run's result, or none when it is still running after `guard` (a generous limit for
// a run that should end by itself: a blocked open, or a second GUI that was not refused);
// the program is then killed.
inline std::optional<ProgramRun> finish_program_within(const StartedProgram& started, std::chrono::seconds guard) {
    const auto end = std::chrono::steady_clock::now() + guard;
    int status = 0;
    while (started.pid > 0 && ::waitpid(started.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(started.pid, SIGKILL);
            finish_program(started);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reaped above: collect the output with the status already known.
    ProgramRun run = finish_program(StartedProgram{-1, started.out_path, started.err_path});
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// What follows the log records on standard error: the fatal report. Records start with
// "[" and their continuation lines with four blanks; report lines never do.
inline std::string after_log_records(const std::string& err) {
    std::size_t pos = 0;
    std::size_t report_start = 0;
    while (pos < err.size()) {
        std::size_t end = err.find('\n', pos);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string_view line(err.data() + pos, end - pos);
        if (line.starts_with("[20") || line.starts_with("    ")) {
            report_start = end;
        } else {
            break;
        }
        pos = end;
    }
    return err.substr(report_start);
}

}  // namespace corvanite::e2e
