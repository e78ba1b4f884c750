#pragma once
// Helpers for tests against a real PulseAudio server (PulseAudio itself or PipeWire's): sinks of
// their own on the shared server, a private server for destructive tests, WAV fixtures, playback.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

extern char** environ;

namespace corvanite::test {

// Runs a command line through the shell and returns its standard output (trimmed) and status.
inline std::pair<std::string, int> run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return {"", -1};
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    const int status = pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return {out, status};
}

// Polls `done` every 10 ms until it holds or `limit` passed; returns whether it held.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string unique_name(const std::string& stem) {
    return stem + "_" + std::to_string(getpid());
}

// A 48 kHz null sink of the test's own on the current server; unloaded on destruction.
class TestSink {
public:
    TestSink(std::string name, std::string description) : name_(std::move(name)), description_(std::move(description)) {
        auto [index, status] = run_command("pactl load-module module-null-sink sink_name=" + name_ +
                                           " rate=48000 channels=2 sink_properties=device.description=" + description_);
        if (status == 0 && !index.empty()) {
            module_ = index;
        }
    }
    ~TestSink() { unload(); }
    TestSink(const TestSink&) = delete;
    TestSink& operator=(const TestSink&) = delete;

    bool loaded() const { return module_.has_value(); }
    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    bool unload() {
        if (!module_) {
            return false;
        }
        const auto [out, status] = run_command("pactl unload-module " + *module_);
        module_.reset();
        return status == 0;
    }

private:
    std::string name_;
    std::string description_;
    std::optional<std::string> module_;
};

// A stereo 48 kHz 16-bit WAV of `left(t)` and `right(t)` written with libsndfile.
inline bool write_wav(const std::filesystem::path& path, double seconds, const std::function<double(double)>& left,
                      const std::function<double(double)>& right) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const auto frames = static_cast<std::size_t>(seconds * 48000.0);
    std::vector<double> data(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        data[2 * i] = left(t);
        data[2 * i + 1] = right(t);
    }
    const bool ok = sf_writef_double(file, data.data(), static_cast<sf_count_t>(frames)) ==
                    static_cast<sf_count_t>(frames);
    sf_close(file);
    return ok;
}

// A stereo 48 kHz 16-bit WAV of two sines (left and right).
inline bool write_tone_wav(const std::filesystem::path& path, double seconds, double left_hz, double left_amplitude,
                           double right_hz, double right_amplitude) {
    return write_wav(
        path, seconds, [&](double t) { return left_amplitude * std::sin(2.0 * M_PI * left_hz * t); },
        [&](double t) { return right_amplitude * std::sin(2.0 * M_PI * right_hz * t); });
}

// A child process started without a shell; killed (SIGTERM) and reaped on destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { kill_and_wait(SIGTERM); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void kill_and_wait(int signal_number) {
        if (pid_ > 0) {
            ::kill(pid_, signal_number);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    // Waits for the child to end on its own.
    int wait() {
        int status = 0;
        if (pid_ > 0) {
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }

private:
    pid_t pid_ = -1;
};

// Whether the run's sound server is PipeWire's PulseAudio server (scripts/test sets
// CORVANITE_TEST_SOUND_SERVER=pipewire for that run) rather than PulseAudio itself.
inline bool pipewire_run() {
    const char* server = std::getenv("CORVANITE_TEST_SOUND_SERVER");
    return server != nullptr && std::string(server) == "pipewire";
}

// A sound server of the test's own, of the kind the run uses, with a 48 kHz null sink
// `private_null` as default. While it lives, PULSE_SERVER points at it (the previous value
// comes back afterwards).
class PrivateServer {
public:
    PrivateServer() {
        char pattern[] = "/tmp/corvanite-pulse.XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::create_directories(dir_ / "runtime");
        std::filesystem::create_directories(dir_ / "state");
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
        if (const char* old = std::getenv("PULSE_SERVER")) {
            saved_server_ = old;
        }
        const std::string runtime = (dir_ / "runtime").string();
        const std::string state = (dir_ / "state").string();
        if (pipewire_run()) {
            start_pipewire(runtime, state);
        } else {
            start_pulseaudio(runtime, state);
        }
        setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
        ready_ = wait_until([] { return run_command("pactl info").second == 0; }, std::chrono::seconds(10));
        failure_ = ready_ ? "" : "the server did not answer within 10 s";
        if (ready_ && pipewire_run()) {
            // PipeWire answers before its graph and session manager are complete; the sink and
            // the default may take a few tries.
            ready_ = wait_until(
                         [] {
                             return run_command("pactl load-module module-null-sink sink_name=private_null rate=48000 "
                                                "channels=2 sink_properties=device.description=Private_Null_Sink")
                                        .second == 0;
                         },
                         std::chrono::seconds(10)) &&
                     wait_until(
                         [] {
                             run_command("pactl set-default-sink private_null");
                             return run_command("pactl get-default-sink").first == "private_null";
                         },
                         std::chrono::seconds(10));
            failure_ = ready_ ? "" : "the null sink did not become the default within 10 s";
        }
    }
    ~PrivateServer() {
        // The PulseAudio server first, then what it runs on.
        while (!processes_.empty()) {
            processes_.pop_back();
        }
        if (saved_server_) {
            setenv("PULSE_SERVER", saved_server_->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool ready() const { return ready_; }
    // Why the server is not ready (empty when it is).
    const std::string& failure() const { return failure_; }
    // Kills the server the clients talk to (pulseaudio or pipewire-pulse) without warning.
    void kill_server() { processes_.back()->kill_and_wait(SIGKILL); }
    const std::filesystem::path& dir() const { return dir_; }

private:
    void start_pulseaudio(const std::string& runtime, const std::string& state) {
        {
            std::ofstream pa(dir_ / "server.pa");
            pa << "load-module module-native-protocol-unix auth-anonymous=1\n"
               << "load-module module-null-sink sink_name=private_null rate=48000 channels=2 "
                  "sink_properties=device.description=Private_Null_Sink\n"
               << "set-default-sink private_null\n";
        }
        processes_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
            "env", "XDG_RUNTIME_DIR=" + runtime, "PULSE_STATE_PATH=" + state, "pulseaudio", "-n", "-F",
            (dir_ / "server.pa").string(), "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
            "--realtime=no", "--high-priority=no"}));
    }

    // A session bus, pipewire, wireplumber and pipewire-pulse, all in the private folders.
    void start_pipewire(const std::string& runtime, const std::string& state) {
        const std::string bus = "unix:path=" + runtime + "/bus";
        const std::vector<std::string> env = {"env", "XDG_RUNTIME_DIR=" + runtime, "PIPEWIRE_RUNTIME_DIR=" + runtime,
                                              "XDG_STATE_HOME=" + state, "DBUS_SESSION_BUS_ADDRESS=" + bus};
        auto start = [&](std::vector<std::string> command) {
            command.insert(command.begin(), env.begin(), env.end());
            processes_.push_back(std::make_unique<ChildProcess>(command));
        };
        start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
        wait_until([&] { return std::filesystem::exists(runtime + "/bus"); }, std::chrono::seconds(10));
        start({"pipewire"});
        start({"wireplumber"});
        start({"pipewire-pulse"});
    }

    std::filesystem::path dir_;
    std::optional<std::string> saved_server_;
    std::vector<std::unique_ptr<ChildProcess>> processes_;  // the PulseAudio server last
    bool ready_ = false;
    std::string failure_;
};

}  // namespace corvanite::test
