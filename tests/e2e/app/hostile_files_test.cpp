// The program facing hostile or broken files, as a careful user or another local user
// could leave them: settings and presets nested deep enough to overflow a recursive
// reader, files of many megabytes, a settings link that leads nowhere, an output link
// planted in a shared folder. Each case: the exit status, the warning or message, and
// the files afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/app/gui_process.hpp"
#include "support/wav_fixture.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kOtherUser = 65534;
constexpr std::string_view kAnyContent = "(any)";
constexpr std::string_view kKept = "(kept)";
constexpr std::string_view kPreviousSettings = "(the settings.json from before the run)";

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry below `dir` by its path relative to it (the log folder and the GUI's instance
// lock left out): a link as
// "-> target", a folder as "(folder)", a small file by its text, a large one by its size
// and a hash of its bytes.
std::map<std::string, std::string> entries(const fs::path& dir) {
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().lexically_relative(dir).string();  // links not followed
        if (name == "logs" || name.starts_with("logs/") || name == "Corvanite.GuiInstance.v1.lock") {
            continue;
        }
        if (it->is_symlink()) {
            all[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            all[name] = "(folder)";
        } else {
            std::string bytes = read_file(it->path());
            all[name] = bytes.size() <= 1024 ? std::move(bytes)
                                             : fmt::format("({} bytes, hash {:x})", bytes.size(),
                                                           std::hash<std::string>{}(bytes));
        }
    }
    return all;
}

struct HostileCase {
    std::string name;
    // Prepares the configuration folder `config` and the working folder `work`.
    std::function<void(const fs::path& config, const fs::path& work)> setup;
    // Empty: the GUI runs until it shows its window and the warning, then gets SIGTERM.
    // Otherwise `analyze` with these arguments.
    std::function<std::vector<std::string>(const fs::path& work)> analyze = {};
    int exit_status = 0;
    // Text standard error must hold.
    std::function<std::string(const fs::path& config, const fs::path& work)> message;
    // The configuration folder afterwards (or, for analyze, the working folder): each
    // entry's description as `entries` gives it, or kKept (as before the run) or
    // kAnyContent.
    std::map<std::string, std::string_view> files;
    bool needs_root = false;
    // Further checks of the working folder after the run.
    std::function<void(const fs::path& work)> check = {};
};

std::vector<HostileCase> hostile_cases() {
    const auto settings = [](const fs::path& config) { return (config / "settings.json").string(); };
    const std::string too_deep = "arrays and objects nested deeper than 256 levels";
    const std::string deep_settings = R"({"scenes": {"chroma_disk2": )" + nested(60000) + "}}";
    const std::string good = R"({"global": {"audio_gain": 2.5}, "active_scene": "chroma_disk2"})";
    const auto sine = [](const fs::path& wav) {
        corvanite::testing::write_wav(wav, 48000, 2, corvanite::testing::WavEncoding::S16, 48000,
                                      corvanite::testing::sine(0.5, 750.0, 48000));
    };
    // A world-writable sticky folder holding the user's recording and a private folder
    // holding a file of theirs.
    const auto shared_folder = [sine](const fs::path& work) {
        fs::create_directories(work / "shared");
        fs::permissions(work / "shared", fs::perms::all | fs::perms::sticky_bit);
        sine(work / "shared" / "song.wav");
        put(work / "private" / "notes.txt", "the user's notes\n");
    };
    // The two folders as `shared_folder` leaves them, with `more` entries.
    const auto shared_files = [](std::map<std::string, std::string_view> more) {
        more.insert({{"private", "(folder)"},
                     {"private/notes.txt", kKept},
                     {"shared", "(folder)"},
                     {"shared/song.wav", kKept}});
        return more;
    };
    // A link to `target` at `link` that another user owns (giving it that owner needs root).
    const auto plant_link = [](const fs::path& target, const fs::path& link) {
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    };
    // The refusal of the output path `given`, which meets another user's `link` on its way.
    const auto refused_through = [](const fs::path& given, const fs::path& link) {
        return "\nthe output path " + given.string() + " leads through " + link.string() +
               ", a symbolic link that another user owns in a shared sticky folder; it is not followed: choose "
               "another output path\n";
    };
    return {
        // Unreadable and never saved over in this run (nothing changed): kept as it is.
        {.name = "settings nested 60,000 deep",
         .setup = [=](const fs::path& config, const fs::path&) { put(config / "settings.json", deep_settings); },
         .message =
             [=](const fs::path& config, const fs::path&) {
                 return "WARN  corvanite] Could not load tuning settings from " + settings(config) +
                        ": parse settings file `" + settings(config) + "`: " + too_deep + "; using defaults\n";
             },
         .files = {{"settings.json", kKept}, {"window-state.json", kAnyContent}}},
        // The backup is loaded; the save at exit preserves the unreadable primary.
        {.name = "settings nested 60,000 deep with a good backup",
         .setup =
             [=](const fs::path& config, const fs::path&) {
                 put(config / "settings.json", deep_settings);
                 put(config / "settings.json.bak", good);
             },
         .message =
             [=](const fs::path& config, const fs::path&) {
                 return "WARN  corvanite::settings] Settings file `" + settings(config) +
                        "` was unreadable (parse settings file `" + settings(config) + "`: " + too_deep +
                        "); recovered `" + settings(config) + ".bak`\n";
             },
         .files = {{"settings.json", kAnyContent},
                   {"settings.json.bak", kKept},
                   {"settings.json.corrupt", kPreviousSettings},
                   {"window-state.json", kAnyContent}}},
        {.name = "a preset nested 100,000 deep",
         .setup =
             [](const fs::path& config, const fs::path&) {
                 put(config / "presets" / "deep.json",
                     R"({"name": "Deep", "settings": {"scenes": {"chroma_disk2": )" + nested(100000) + "}}}");
             },
         .message =
             [=](const fs::path& config, const fs::path&) {
                 const std::string deep = (config / "presets" / "deep.json").string();
                 return "WARN  corvanite::settings] Ignoring preset `" + deep + "`: parse preset `" + deep +
                        "`: " + too_deep + "\n";
             },
         .files = {{"presets", "(folder)"},
                   {"presets/deep.json", kKept},
                   {"settings.json", kAnyContent},
                   {"window-state.json", kAnyContent}}},
        // Refused before reading: the start takes no longer than without it.
        {.name = "a settings file of 100 MB",
         .setup =
             [](const fs::path& config, const fs::path&) {
                 std::string huge = R"({"scenes": {"unknown": [0)";
                 huge.reserve(100 << 20);
                 while (huge.size() < (100 << 20) - 4) {
                     huge += ",0";
                 }
                 put(config / "settings.json", huge + "]}}");
             },
         .message =
             [=](const fs::path& config, const fs::path&) {
                 return "WARN  corvanite] Could not load tuning settings from " + settings(config) +
                        ": read settings file `" + settings(config) +
                        "`: file of 104857600 bytes is larger than the 4194304 bytes a configuration file may hold; "
                        "using defaults\n";
             },
         .files = {{"settings.json", kKept}, {"window-state.json", kAnyContent}}},
        // Read whole in a moment (the window comes as quickly as without it); its unknown
        // keys are left out at the first save.
        {.name = "a settings file of 4 MB in 390,000 keys",
         .setup =
             [](const fs::path& config, const fs::path&) {
                 std::string text = R"({"global": {"audio_gain": 2.5}, "active_scene": "chroma_disk2")";
                 for (int i = 0; text.size() < (4 << 20) - 16; ++i) {
                     text += ",\"" + std::to_string(i) + "\":0";
                 }
                 put(config / "settings.json", text + "}");
             },
         .message =
             [=](const fs::path& config, const fs::path&) {
                 return "INFO  corvanite] Loaded tuning settings from " + settings(config) + "\n";
             },
         .files = {{"settings.json", kAnyContent},
                   {"settings.json.bak", kPreviousSettings},
                   {"window-state.json", kAnyContent}}},
        {.name = "a settings link that leads nowhere",
         .setup =
             [](const fs::path& config, const fs::path&) {
                 fs::create_directories(config);
                 fs::create_symlink("moved-away.json", config / "settings.json");
             },
         .message =
             [=](const fs::path& config, const fs::path&) {
                 return "WARN  corvanite] Could not load tuning settings from " + settings(config) +
                        ": read settings file `" + settings(config) + "`: No such file or directory; using defaults\n";
             },
         .files = {{"settings.json", kKept}, {"window-state.json", kAnyContent}}},
        // A name of 3 MB read from the file is quoted cut short.
        {.name = "an active scene of 3 MB",
         .setup =
             [](const fs::path& config, const fs::path&) {
                 put(config / "settings.json", R"({"active_scene": ")" + std::string(3000000, 'a') + "\"}");
             },
         .message =
             [](const fs::path&, const fs::path&) {
                 return "WARN  corvanite::settings] Saved scene `" + std::string(200, 'a') +
                        "... (3000000 bytes)` is not available in this build; using `chroma_disk2`\n";
             },
         .files = {{"settings.json", kAnyContent},
                   {"settings.json.bak", kPreviousSettings},
                   {"window-state.json", kAnyContent}}},
        {.name = "a window state of 5 MB",
         .setup =
             [](const fs::path& config, const fs::path&) {
                 put(config / "window-state.json", R"({"width": 800, "height": 600, "pad": ")" +
                                                       std::string(5 << 20, ' ') + "\"}");
             },
         .message =
             [](const fs::path& config, const fs::path&) {
                 return "WARN  corvanite::window_state] Ignoring saved window state: failed to read " +
                        (config / "window-state.json").string() + ": file of " + std::to_string((5 << 20) + 40) +
                        " bytes is larger than the 4194304 bytes a configuration file may hold\n";
             },
         .files = {{"settings.json", kAnyContent}, {"window-state.json", kAnyContent}}},
        // Another user's link named like the default output, leading to the user's notes.
        {.name = "an output link planted by another user",
         .setup =
             [=](const fs::path&, const fs::path& work) {
                 shared_folder(work);
                 plant_link(work / "private" / "notes.txt", work / "shared" / "song.features.csv");
             },
         .analyze = [](const fs::path& work) { return std::vector<std::string>{(work / "shared" / "song.wav").string()}; },
         .exit_status = 1,
         .message =
             [](const fs::path&, const fs::path& work) {
                 return "\nthe output path " + (work / "shared" / "song.features.csv").string() +
                        " is a symbolic link that another user owns in a shared sticky folder; it is not followed: "
                        "choose another output path\n";
             },
         .files = shared_files({{"shared/song.features.csv", kKept}}),
         .needs_root = true},
        // The user's own link in the same folder is followed, as always.
        {.name = "the user's own output link in a shared folder",
         .setup =
             [=](const fs::path&, const fs::path& work) {
                 shared_folder(work);
                 fs::create_symlink(work / "private" / "features.csv", work / "shared" / "song.features.csv");
             },
         .analyze = [](const fs::path& work) { return std::vector<std::string>{(work / "shared" / "song.wav").string()}; },
         .message =
             [](const fs::path&, const fs::path& work) {
                 return "analyze: wrote " + (work / "shared" / "song.features.csv").string() + "\n";
             },
         .files = shared_files({{"private/features.csv", kAnyContent}, {"shared/song.features.csv", kKept}})},
        // Another user's link at a folder of the output path, leading to the user's private
        // folder: refused, nothing written there.
        {.name = "an output folder link planted by another user",
         .setup =
             [=](const fs::path&, const fs::path& work) {
                 shared_folder(work);
                 plant_link(work / "private", work / "shared" / "evil-dir");
             },
         .analyze =
             [](const fs::path& work) {
                 return std::vector<std::string>{(work / "shared" / "song.wav").string(),
                                                 (work / "shared" / "evil-dir" / "notes.txt").string()};
             },
         .exit_status = 1,
         .message =
             [=](const fs::path&, const fs::path& work) {
                 return refused_through(work / "shared" / "evil-dir" / "notes.txt", work / "shared" / "evil-dir");
             },
         .files = shared_files({{"shared/evil-dir", kKept}}),
         .needs_root = true},
        // The same link reached through the user's own link, named by an extra CSV option:
        // no output at all is written.
        {.name = "an extra output through the user's link to another user's folder link",
         .setup =
             [=](const fs::path&, const fs::path& work) {
                 shared_folder(work);
                 plant_link(work / "private", work / "shared" / "evil-dir");
                 fs::create_symlink("shared", work / "mine");
             },
         .analyze =
             [](const fs::path& work) {
                 return std::vector<std::string>{(work / "shared" / "song.wav").string(), (work / "f.csv").string(),
                                                 "--bark-matrix-left-csv",
                                                 (work / "mine" / "evil-dir" / "l.csv").string()};
             },
         .exit_status = 1,
         .message =
             [=](const fs::path&, const fs::path& work) {
                 return refused_through(work / "mine" / "evil-dir" / "l.csv", work / "shared" / "evil-dir");
             },
         .files = shared_files({{"mine", kKept}, {"shared/evil-dir", kKept}}),
         .needs_root = true},
        // The user's own folder link in the shared folder is followed.
        {.name = "the user's own folder link in a shared folder",
         .setup =
             [=](const fs::path&, const fs::path& work) {
                 shared_folder(work);
                 fs::create_symlink(work / "private", work / "shared" / "own-dir");
             },
         .analyze =
             [](const fs::path& work) {
                 return std::vector<std::string>{(work / "shared" / "song.wav").string(),
                                                 (work / "shared" / "own-dir" / "features.csv").string()};
             },
         .message =
             [](const fs::path&, const fs::path& work) {
                 return "analyze: wrote " + (work / "shared" / "own-dir" / "features.csv").string() + "\n";
             },
         .files = shared_files({{"private/features.csv", kAnyContent}, {"shared/own-dir", kKept}})},
        // A file another user left open to all where the result goes: replaced by the
        // user's own file with the usual permissions, not left writable by everyone.
        {.name = "a result over another user's file open to all",
         .setup =
             [=](const fs::path&, const fs::path& work) {
                 shared_folder(work);
                 const fs::path planted = work / "shared" / "song.features.csv";
                 put(planted, "planted\n");
                 fs::permissions(planted, fs::perms::all);
                 ASSERT_EQ(::chown(planted.c_str(), kOtherUser, kOtherUser), 0);
             },
         .analyze = [](const fs::path& work) { return std::vector<std::string>{(work / "shared" / "song.wav").string()}; },
         .message =
             [](const fs::path&, const fs::path& work) {
                 return "analyze: wrote " + (work / "shared" / "song.features.csv").string() + "\n";
             },
         .files = shared_files({{"shared/song.features.csv", kAnyContent}}),
         .needs_root = true,
         .check =
             [](const fs::path& work) {
                 const mode_t mask = ::umask(0);
                 ::umask(mask);
                 struct stat status {};
                 ASSERT_EQ(::stat((work / "shared" / "song.features.csv").c_str(), &status), 0);
                 EXPECT_EQ(status.st_mode & 07777, 0644 & ~mask);
                 EXPECT_EQ(status.st_uid, ::geteuid());
             }},
    };
}

// Runs the GUI until it has shown its window and the expected text, then closes it with
// SIGTERM; the exit status and standard error.
ProgramRun run_gui_until(const fs::path& home, const std::string& message) {
    GuiProcess gui({}, home);
    EXPECT_FALSE(gui.window_id(60s).empty()) << gui.err().substr(0, 4000);
    EXPECT_TRUE(gui.wait_for_log(message, 30s)) << gui.err().substr(0, 4000);
    gui.signal(SIGTERM);
    ProgramRun run;
    run.exit_status = gui.wait_exit(30s).value_or(-1);
    run.err = gui.err();
    return run;
}

TEST(HostileFiles, NoCrashNoHangNoWriteThroughAnotherUsersLink) {
    if (!display_available()) {
        GTEST_SKIP() << "no display";
    }
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) {
            continue;  // giving a link another owner needs root
        }
        TempDir home;
        TempDir work;
        const fs::path config = home / "localappdata" / "Corvanite";
        c.setup(config, work.path());
        const fs::path watched = c.analyze ? work.path() : config;
        const auto before = entries(watched);

        const ProgramRun run = c.analyze ? run_program([&] {
            auto args = c.analyze(work.path());
            args.insert(args.begin(), "analyze");
            return args;
        }(), home.path())
                                         : run_gui_until(home.path(), c.message(config, work.path()));

        EXPECT_EQ(run.exit_status, c.exit_status) << run.err.substr(0, 4000);
        EXPECT_NE(run.err.find(c.message(config, work.path())), std::string::npos) << run.err.substr(0, 4000);
        for (const auto& line : split_lines(run.err)) {
            EXPECT_LT(line.size(), 2000u) << line.substr(0, 300);  // no file's content poured into the log
        }
        const auto after = entries(watched);
        std::map<std::string, std::string> expected;
        for (const auto& [name, description] : c.files) {
            if (description == kKept) {
                expected[name] = before.contains(name) ? before.at(name) : "(missing before the run)";
            } else if (description == kAnyContent) {
                expected[name] = after.contains(name) ? after.at(name) : "(some content)";
            } else if (description == kPreviousSettings) {
                expected[name] = before.at("settings.json");
            } else {
                expected[name] = std::string(description);
            }
        }
        EXPECT_EQ(after, expected);
        if (c.check) {
            c.check(work.path());
        }
    }
}

}  // namespace
}  // namespace corvanite::e2e
