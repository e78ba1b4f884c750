// profile-run as the benchmark of the whole program: the redraw-attempt rate, the main
// thread's CPU time per frame (GUI shown and hidden), and with live audio whether the
// analysis kept up (its backlog counter). Needs a display (Xvfb) and, for live audio, a
// sound server; skipped otherwise.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

// Declared so the child can be spawned with a copy of this process's environment.
extern char** environ;

namespace {

// Reads a whole file into one string, so a file that cannot be opened yields an empty string.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// utime + stime of the process's main thread, in seconds.
double main_thread_cpu_s(pid_t pid) {
    const std::string stat = read_all("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    // The command name in field 2 is wrapped in parentheses and may itself hold spaces or ')', so
    // the last ')' is where the numeric fields begin.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1.0;
    }
    // Skipping ") " puts the stream at field 3, which is why the loop counts from 3. Fields 14 and
    // 15 are utime and stime in clock ticks.
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Ticks become seconds. For example, 250 ticks at 100 ticks per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void profile_run(benchmark::State& state, int width, int height, bool gui, bool live) {
    // Live audio also needs PULSE_SERVER, while a hidden or shown GUI needs only DISPLAY.
    if (std::getenv("DISPLAY") == nullptr || (live && std::getenv("PULSE_SERVER") == nullptr)) {
        state.SkipWithError("needs a display (and a sound server for live audio)");
        return;
    }
    // The folder is per process, and the child is pointed at it through LOCALAPPDATA, so its files
    // stay apart from the user's.
    const auto dir = std::filesystem::temp_directory_path() / ("corvanite-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto err_path = dir / "stderr.txt";
    for (auto _ : state) {
        // The 2 s warmup plus the 6 s duration make up the 8 s reported by SetIterationTime below.
        std::vector<std::string> args = {"./corvanite", "profile-run", "--refresh-hz", "60",
                                         "--width",     std::to_string(width), "--height", std::to_string(height),
                                         "--warmup",    "2", "--duration", "6", "--gui", gui ? "shown" : "hidden",
                                         "--audio",     live ? "live" : "disabled"};
        // argv and envp point into the strings of args and env, so those vectors must stay alive
        // and unchanged until the spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        // The inherited SPDLOG_LEVEL and LOCALAPPDATA are dropped and set again below. The debug
        // level for corvanite is what makes the child log the lines parsed after it exits.
        for (char** e = environ; *e != nullptr; ++e) {
            if (!std::string(*e).starts_with("SPDLOG_LEVEL=") && !std::string(*e).starts_with("LOCALAPPDATA=")) {
                env.emplace_back(*e);
            }
        }
        env.push_back("SPDLOG_LEVEL=info,corvanite=debug");
        env.push_back("LOCALAPPDATA=" + dir.string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stderr goes to a file that is truncated on each iteration, so the parsing
        // only sees this run's log.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        // posix_spawn does not search PATH, so the relative ./corvanite must exist in the working
        // directory.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("cannot start ./corvanite (run from the build folder)");
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        // cpu_at_measure stays negative until the start marker appears. cpu_last keeps the last
        // readable sample, because the /proc entry vanishes once the child exits.
        double cpu_at_measure = -1.0, cpu_last = 0.0;
        int status = 0;
        // The loop polls every 20 ms without blocking, sampling the main thread's CPU time while
        // the child still runs.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            const double cpu = main_thread_cpu_s(pid);
            if (cpu >= 0.0) {
                cpu_last = cpu;
            }
            // The CPU time at the start of measuring is the last sample taken when the marker is
            // first seen, so it can be up to about 20 ms late.
            if (cpu_at_measure < 0.0 && read_all(err_path).find("Profile measured interval started") != std::string::npos) {
                cpu_at_measure = cpu_last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string err = read_all(err_path);
        std::smatch m;
        // Without this summary line the child exited before finishing its profile.
        if (!std::regex_search(err, m, std::regex(R"(redraw_attempts=(\d+), redraw_attempt_rate=([\d.]+)/s)"))) {
            state.SkipWithError("profile-run did not complete");
            return;
        }
        const double attempts = std::stod(m[1].str());
        state.counters["redraw_rate_per_s"] = std::stod(m[2].str());
        // For example, 0.36 s of main-thread CPU over 360 attempts gives 1 ms per frame.
        state.counters["main_cpu_ms_per_frame"] = attempts > 0 ? (cpu_last - cpu_at_measure) * 1000.0 / attempts : 0.0;
        // The overrun and backlog line is optional, and its counters are only set when it is
        // found.
        if (std::regex_search(err, m, std::regex(R"(overrun_samples=(\d+), backlog_samples=(\d+))"))) {
            state.counters["overrun_samples"] = std::stod(m[1].str());
            state.counters["backlog_samples"] = std::stod(m[2].str());
        }
        state.SetIterationTime(8.0);
    }
    std::filesystem::remove_all(dir);
}

void register_runs() {
    // The three loops register 2 sizes × 2 audio modes × 2 GUI states, which is 8 benchmarks with
    // names like ProfileRun/640x360/live/gui.
    for (const auto& [w, h] : {std::pair{640, 360}, std::pair{1280, 720}}) {
        for (bool live : {false, true}) {
            for (bool gui : {false, true}) {
                const std::string name = "ProfileRun/" + std::to_string(w) + "x" + std::to_string(h) +
                                         (live ? "/live" : "/disabled") + (gui ? "/gui" : "/hidden");
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { profile_run(s, w, h, gui, live); })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond);
            }
        }
    }
}

// Runs during static initialization, so the benchmarks exist before the benchmark main lists them.
const bool registered = (register_runs(), true);

}  // namespace
