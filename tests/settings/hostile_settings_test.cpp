// The start-up load and the first save facing hostile or broken settings files: nesting
// deep enough to overflow a recursive reader, files of a hundred megabytes, links that
// lead nowhere or in a circle, a folder that cannot be searched. Each case: the outcome,
// the warning, and the files after the load (unchanged) and after the first save.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "file_test_support.hpp"
#include "settings/json_fields.hpp"
#include "settings/presets.hpp"
#include "settings/settings_file.hpp"
#include "settings/text_excerpt.hpp"
#include "settings/window_state.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace corvanite::settings {
namespace {

using corvanite::testing::LogCapture;
using corvanite::testing::ScopedEnv;
using corvanite::testing::TempDir;
using namespace test;

// The user and group that the child of load_then_save_as switches to. That case runs only when the
// test is root, so the folder it creates belongs to root, not to this account.
constexpr uid_t kOtherUser = 65534;

// A small readable document whose gain differs from the default. Cases compare it byte for byte
// afterwards, so any file holding it must come out of the load and the save unchanged.
const std::string kGood = R"({"global": {"audio_gain": 2.5}, "active_scene": "chroma_disk2"})";

// `levels` arrays, one inside the other, as the controls of scene `s`.
std::string nested_scene(std::size_t levels) {
    // For 3 levels the text is {"scenes": {"s": [[[]]]}}, so the whole document nests levels + 2
    // deep. 250 levels gives 252, inside the 256 the reader allows; 60,000 is far beyond it.
    return R"({"scenes": {"s": )" + std::string(levels, '[') + std::string(levels, ']') + "}}";
}

// A file of `bytes` bytes that begins like a settings document (the rest is sparse).
void put_huge(const std::filesystem::path& path, std::uintmax_t bytes) {
    // Only this prefix is written, and resize_file pads the rest with zero bytes. Nothing past the
    // prefix is valid JSON, so the file can only be refused, and the expected message shows it is
    // refused by its size.
    put(path, R"({"scenes": {"x": [0, 0, 0)");
    std::filesystem::resize_file(path, bytes);
}

// Each entry of a folder: a link as "-> target", a folder as "(folder)", a file by its
// text (or its size when large).
std::map<std::string, std::string> entries(const std::filesystem::path& dir) {
    std::map<std::string, std::string> all;
    for (const auto& name : listing(dir)) {
        const auto path = dir / name;
        // Links are tested first because is_directory and file_size follow them: a dangling or
        // looping link would make file_size throw, and a link to a folder would be shown as a
        // folder.
        if (std::filesystem::is_symlink(path)) {
            all[name] = "-> " + std::filesystem::read_symlink(path).string();
        } else if (std::filesystem::is_directory(path)) {
            all[name] = "(folder)";
        } else if (std::filesystem::file_size(path) > 4096) {
            all[name] = fmt::format("({} bytes)", std::filesystem::file_size(path));
        } else {
            all[name] = slurp(path);
        }
    }
    return all;
}

// What one start-up load followed by one save of the defaults did, as text.
std::string load_then_save() {
    // Both captures run through the load and the save; the summary puts the "corvanite" capture's
    // text before the "corvanite::settings" capture's.
    LogCapture shell("corvanite");
    LogCapture recover("corvanite::settings");
    const TuningSettingsLoad outcome = load_tuning_settings();
    std::string saving;
    // Only the Loaded and Unreadable outcomes carry a path. Any other outcome leaves target empty,
    // so no save is attempted and the summary has no save line.
    std::optional<std::filesystem::path> target;
    if (const auto* loaded = std::get_if<TuningSettingsLoaded>(&outcome)) {
        target = loaded->path;
    } else if (const auto* unreadable = std::get_if<TuningSettingsUnreadable>(&outcome)) {
        target = unreadable->path;
    }
    if (target) {
        // The defaults are saved to the very path the load reported, so each case sees what a
        // first save does to the files the load left behind.
        auto saved = save_settings_file(*target, PersistentSettings{});
        saving = saved ? "saved\n" : "save failed: " + saved.error().chain() + "\n";
    }
    // For a clean load this gives "(loaded)\n", no log lines, then "saved\n", as the 250-level
    // case expects.
    return std::string(tuning_settings_warning(outcome).value_or("(loaded)")) + "\n" + shell.text() + recover.text() +
           saving;
}

// `load_then_save` in a child process that runs as another user; its summary.
std::string load_then_save_as(uid_t user) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    // The child ends with _exit, so it runs no exit handlers and flushes no buffers copied from
    // the parent; its summary comes back through the pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // This stays the summary when the switch fails, so the case fails on its text instead of
        // loading as root.
        std::string summary = "could not change user\n";
        // The group is set first: once setuid has left root, the process can no longer change its
        // group.
        if (::setgid(user) == 0 && ::setuid(user) == 0) {
            summary = load_then_save();
        }
        (void)!::write(pipe_fds[1], summary.data(), summary.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent closed its write end above, so read returns 0 once the child exits and closes its
    // own; with that end still open, the loop would never end.
    std::string summary;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        summary.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    return summary;
}

// home_ is declared before env_, so the folder exists when env_ points LOCALAPPDATA at it. Members
// are destroyed in reverse order, so env_ is undone before the folder goes.
class HostileSettings : public ::testing::Test {
protected:
    TempDir home_;
    ScopedEnv env_{{{"LOCALAPPDATA", home_.path().string()}}};
    std::filesystem::path dir() const { return home_.path() / "Corvanite"; }
    // The expected messages quote p(), so the load looks for its file under LOCALAPPDATA in this
    // folder.
    std::filesystem::path primary() const { return dir() / "settings.json"; }
    std::string p() const { return primary().string(); }
};

TEST_F(HostileSettings, EveryBrokenFileIsWarnedAboutAndPreservedAtTheFirstSave) {
    const std::string unreadable =
        "Saved tuning could not be loaded; defaults are active. New changes will save normally.\n";
    const std::string could_not = "warning Could not load tuning settings from " + p() + ": ";
    // Every save that succeeds leaves settings.json holding exactly this text.
    const std::string defaults = settings_to_text(PersistentSettings{}).value();
    const std::string preserved = "warning Preserved unreadable tuning settings as " + p() + ".corrupt\n";
    // Over 120,000 bytes, so entries lists the moved file by its size.
    const std::string deep = nested_scene(60000);
    const std::string too_deep = "arrays and objects nested deeper than 256 levels";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& dir)> setup;
        bool as_other_user;
        std::string summary;                        // warning, log lines, save result
        std::map<std::string, std::string> after;   // the folder after the save
    };
    // Each case builds the folder and runs one load and one save, then compares the summary and
    // the folder's entries.
    const Case cases[] = {
        {"scene controls nested 60,000 deep",
         [&](const auto& d) { put(d / "settings.json", deep); }, false,
         unreadable + could_not + "parse settings file `" + p() + "`: " + too_deep + "; using defaults\n" + preserved +
             "saved\n",
         {{"settings.json", defaults}, {"settings.json.corrupt", fmt::format("({} bytes)", deep.size())}}},
        {"nested 60,000 deep with a good backup",
         [&](const auto& d) {
             // With a good backup the load succeeds from .bak, so the first line is "(loaded)" and
             // the warning is the recovery's. The primary still becomes .corrupt, and .bak is left
             // as it was.
             put(d / "settings.json", deep);
             put(d / "settings.json.bak", kGood);
         },
         false,
         "(loaded)\nwarning Settings file `" + p() + "` was unreadable (parse settings file `" + p() + "`: " +
             too_deep + "); recovered `" + p() + ".bak`\n" + preserved + "saved\n",
         {{"settings.json", defaults},
          {"settings.json.bak", kGood},
          {"settings.json.corrupt", fmt::format("({} bytes)", deep.size())}}},
        {"nesting of 250 levels still loads",
         [](const auto& d) { put(d / "settings.json", nested_scene(250)); }, false, "(loaded)\nsaved\n",
         {{"settings.json", defaults}, {"settings.json.bak", nested_scene(250)}}},
        {"a file of 100 MB",
         [](const auto& d) { put_huge(d / "settings.json", 100 << 20); }, false,
         unreadable + could_not + "read settings file `" + p() +
             "`: file of 104857600 bytes is larger than the 4194304 bytes a configuration file may hold; using "
             "defaults\n" +
             preserved + "saved\n",
         {{"settings.json", defaults}, {"settings.json.corrupt", "(104857600 bytes)"}}},
        {"a dangling link",
         [](const auto& d) { std::filesystem::create_symlink("elsewhere.json", d / "settings.json"); }, false,
         unreadable + could_not + "read settings file `" + p() + "`: No such file or directory; using defaults\n" +
             preserved + "saved\n",
         {{"settings.json", defaults}, {"settings.json.corrupt", "-> elsewhere.json"}}},
        {"a link loop",
         [](const auto& d) { std::filesystem::create_symlink("settings.json", d / "settings.json"); }, false,
         unreadable + could_not + "read settings file `" + p() +
             "`: Too many levels of symbolic links; using defaults\n" + preserved + "saved\n",
         {{"settings.json", defaults}, {"settings.json.corrupt", "-> settings.json"}}},
        {"a link to a good file keeps working",
         [](const auto& d) {
             // The load reads through the link, but the save does not write through it. Afterwards
             // the link itself sits as settings.json.bak, still pointing at real.json; real.json
             // is unchanged and settings.json is a regular file.
             put(d / "real.json", kGood);
             std::filesystem::create_symlink("real.json", d / "settings.json");
         },
         false, "(loaded)\nsaved\n",
         {{"real.json", kGood}, {"settings.json", defaults}, {"settings.json.bak", "-> real.json"}}},
        // Searching the folder is refused: both generations are unreadable and the save
        // cannot write beside them, so nothing changes.
        {"a folder that cannot be searched",
         [](const auto& d) {
             put(d / "settings.json", kGood);
             put(d / "settings.json.bak", kGood);
             // Mode 0700 on a folder owned by root keeps the other user from reading either file
             // and from creating the save's temporary file, so both files stay.
             std::filesystem::permissions(d, std::filesystem::perms::owner_all);
         },
         true,
         unreadable + could_not + "backup settings `" + p() + ".bak` also failed: read settings file `" + p() +
             ".bak`: Permission denied: read settings file `" + p() + "`: Permission denied; using defaults\n" +
             "save failed: create temporary settings `" + (dir() / ".settings.json.").string() + "{pid}.tmp`: " +
             "Permission denied\n",
         {{"settings.json", kGood}, {"settings.json.bak", kGood}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied and recreated for every case, so a .bak or .corrupt left by one
        // case cannot reach the next.
        std::filesystem::remove_all(dir());
        std::filesystem::create_directories(dir());
        c.setup(dir());
        // The skip comes after setup, so setup still runs. Without root the child cannot switch
        // users, and the test's own user owns the folder and may search it.
        if (c.as_other_user && ::geteuid() != 0) {
            continue;  // needs another user to be refused (root may search any folder)
        }
        // Only the unsearchable-folder case runs in a child; the others run in this process as the
        // user running the tests.
        std::string summary = c.as_other_user ? load_then_save_as(kOtherUser) : load_then_save();
        // The temporary file's name holds the child's pid, which differs on every run. The digits
        // between the last dot before ".tmp`" and ".tmp`" are replaced, so
        // ".settings.json.4321.tmp`" becomes ".settings.json.{pid}.tmp`".
        if (const auto pid = summary.find(".tmp`"); c.as_other_user && pid != std::string::npos) {
            const auto start = summary.rfind('.', pid - 1) + 1;
            summary.replace(start, pid - start, "{pid}");
        }
        EXPECT_EQ(summary, c.summary);
        // The mode is restored before listing, so the entries can be read and the next case's
        // remove_all can clear the folder.
        std::filesystem::permissions(dir(), std::filesystem::perms::owner_all);
        EXPECT_EQ(entries(dir()), c.after);
    }
}

// Reading the 100 MB file must not take its size in memory: the load runs in a child
// whose address space may grow by 64 MB at most.
TEST_F(HostileSettings, AHugeFileIsRefusedWithoutReadingIt) {
    // 104857600 bytes, far over the 4194304-byte limit that the messages of the first test name.
    put_huge(primary(), std::uintmax_t{100} << 20);
    std::ifstream status("/proc/self/status");
    std::uintmax_t vm_kb = 0;
    for (std::string line; std::getline(status, line);) {
        // A line such as "VmSize:  123456 kB": stoull skips the spaces and stops at the unit, so
        // vm_kb holds the size in kB.
        if (line.starts_with("VmSize:")) {
            vm_kb = std::stoull(line.substr(7));
        }
    }
    ASSERT_GT(vm_kb, 0u);
    const pid_t child = ::fork();
    if (child == 0) {
        // The current size in bytes plus 64 MiB; for 123456 kB that is 126418944 + 67108864 =
        // 193527808 bytes.
        const rlim_t limit = (vm_kb << 10) + (rlim_t{64} << 20);
        const rlimit address_space{limit, limit};
        // The code stays 3 when setrlimit fails, which tells "no limit" apart from the load's own
        // outcomes.
        int code = 3;
        if (::setrlimit(RLIMIT_AS, &address_space) == 0) {
            try {
                auto loaded = load_settings_file(primary());
                // 0 only when the load fails with the size message; any other load result gives 1,
                // and running out of memory under the limit gives 2.
                code = !loaded && loaded.error().chain().find("is larger than") != std::string::npos ? 0 : 1;
            } catch (const std::bad_alloc&) {
                code = 2;
            }
        }
        ::_exit(code);
    }
    int status_code = 0;
    ::waitpid(child, &status_code, 0);
    // A child that ends by a signal has no exit status, and the test fails here.
    ASSERT_TRUE(WIFEXITED(status_code));
    EXPECT_EQ(WEXITSTATUS(status_code), 0) << "1: not refused, 2: out of memory, 3: no limit";
}

TEST(JsonNesting, DocumentsNestedBeyondTheLimitAreRefusedWhateverTheirKind) {
    const auto arrays = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // 257 objects, each opened as {"k":, with 1 at the centre: objects alone, one level past the
    // limit.
    std::string objects_257;
    for (int i = 0; i < 257; ++i) {
        objects_257 += R"({"k":)";
    }
    objects_257 += "1" + std::string(257, '}');
    const std::string too_deep = "arrays and objects nested deeper than 256 levels";
    // The limit counts arrays and objects together: {"a": [ + 255 arrays + ]} is 1 + 1 + 255 = 257
    // levels and is refused, while {"a": + 255 arrays} is 256 levels and parses.
    const struct {
        std::string text;
        std::string error;  // empty: parses
    } cases[] = {
        {arrays(256), ""},
        {arrays(257), too_deep},
        {objects_257, too_deep},
        {"[" + arrays(100000) + "]", too_deep},
        {std::string(1000000, '['), too_deep},  // refused before the missing ends are noticed
        // Brackets inside a string are text.
        {"[\"" + std::string(5000, '[') + "\"]", ""},
        {R"({"a": [)" + arrays(255) + "]}", too_deep},
        {R"({"a": )" + arrays(255) + "}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto parsed = parse_json_strict(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.has_value()) << parsed.error().chain();
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error().chain(), c.error);
        }
    }
}

TEST(TextExcerpt, LongTextIsCutAtACharacterBoundary) {
    EXPECT_EQ(text_excerpt("scene"), "scene");
    EXPECT_EQ(text_excerpt(std::string(200, 'a')), std::string(200, 'a'));
    // A 100,000,000-byte text keeps its first 200 bytes and gains "... (100000000 bytes)", the
    // size of the whole text.
    EXPECT_EQ(text_excerpt(std::string(100000000, 'a')), std::string(200, 'a') + "... (100000000 bytes)");
    // "é" is two bytes: the one that would straddle byte 200 is left out whole.
    std::string accents;
    // "x" and 150 two-byte "é" make 301 bytes. Byte 200 would fall inside the hundredth "é", so
    // only 99 of them, 198 bytes, follow "x".
    for (int i = 0; i < 150; ++i) {
        accents += "\xC3\xA9";
    }
    EXPECT_EQ(text_excerpt("x" + accents), "x" + accents.substr(0, 198) + "... (301 bytes)");
    // The JSON reader's message quotes the text read; it is cut the same way.
    auto bad = parse_json_strict("[\"" + std::string(1000000, 'a'));
    // The reader's message quotes the unterminated string of a million 'a', yet the whole chain
    // stays under 300 bytes.
    ASSERT_FALSE(bad.has_value());
    EXPECT_LT(bad.error().chain().size(), 300u) << bad.error().chain().substr(0, 400);
    // Two identical 5000-byte keys: the duplicate message quotes the key cut to 200 bytes,
    // followed by its full size.
    auto repeated = parse_json_strict("{\"" + std::string(5000, 'k') + "\": 1, \"" + std::string(5000, 'k') + "\": 2}");
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error().chain(), "duplicate field `" + std::string(200, 'k') + "... (5000 bytes)`");
}

// Only a name that does not exist, or a name below a folder that does not exist, counts as absent.
// A link counts as present even when its target is missing or it leads in a circle.
TEST(FilePresence, OnlyAMissingNameIsAbsent) {
    TempDir dir;
    put(dir / "file", "x");
    std::filesystem::create_symlink("nowhere", dir / "dangling");
    // A link named loop that points at loop, which is itself.
    std::filesystem::create_symlink("loop", dir / "loop");
    EXPECT_TRUE(path_absent(dir / "missing"));
    EXPECT_TRUE(path_absent(dir / "missing" / "below"));
    EXPECT_FALSE(path_absent(dir / "file"));
    EXPECT_FALSE(path_absent(dir / "dangling"));
    EXPECT_FALSE(path_absent(dir / "loop"));
    EXPECT_FALSE(path_absent(dir / "loop" / "below"));  // a loop on the way
    EXPECT_FALSE(path_absent(dir / "file" / "below"));  // a file where a folder should be
    // The free-name search still takes a name that cannot be checked as free.
    EXPECT_FALSE(path_present(dir / "dangling"));
}

// A preset nested 100,000 deep and one of 5 MB are left out of the list with their
// warnings; both files stay.
TEST(HostilePresets, DeepAndHugePresetsAreSkippedWithAWarning) {
    TempDir dir;
    put(dir / "good.json", R"({"name": "Good", "settings": {}})");
    const std::string deep = R"({"name": "Deep", "settings": {"scenes": {"s": )" + std::string(100000, '[') +
                             std::string(100000, ']') + "}}}";
    put(dir / "deep.json", deep);
    put(dir / "huge.json", R"({"name": "Huge", "settings": {"scenes": {"s": [0, 0)");
    // 5242880 bytes, over the 4194304-byte limit that the expected warning names.
    std::filesystem::resize_file(dir / "huge.json", 5 << 20);
    LogCapture log("corvanite::settings");
    // Reading the folder succeeds as a whole; each bad preset drops only its own entry.
    auto listed = read_preset_directory(dir.path());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "Good");
    const std::string d = (dir / "deep.json").string();
    const std::string h = (dir / "huge.json").string();
    const std::string text = log.text();
    // Each warning is searched for on its own, so the test holds whatever order the presets are
    // read in and whatever else is logged.
    EXPECT_NE(text.find("warning Ignoring preset `" + d + "`: parse preset `" + d +
                        "`: arrays and objects nested deeper than 256 levels\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("warning Ignoring preset `" + h + "`: read preset `" + h +
                        "`: file of 5242880 bytes is larger than the 4194304 bytes a configuration file may hold\n"),
              std::string::npos)
        << text;
    // Ignoring a preset leaves its file as it was.
    EXPECT_EQ(slurp(dir / "deep.json"), deep);
    EXPECT_EQ(std::filesystem::file_size(dir / "huge.json"), 5u << 20);
}

TEST_F(HostileSettings, AHugeOrDeepWindowStateGivesTheDefaultsWithOneWarning) {
    const std::filesystem::path file = dir() / "window-state.json";
    const std::string f = file.string();
    // Each case writes window-state.json over the previous one and expects the defaults with
    // exactly one warning.
    const struct {
        std::function<void()> setup;
        std::string log;
    } cases[] = {
        {[&] {
             put(file, R"({"width": 800, "height": 600})");
             std::filesystem::resize_file(file, 5 << 20);
         },
         "warning Ignoring saved window state: failed to read " + f +
             ": file of 5242880 bytes is larger than the 4194304 bytes a configuration file may hold\n"},
        {[&] { put(file, R"({"width": 800, "x": )" + std::string(60000, '[') + std::string(60000, ']') + "}"); },
         "warning Ignoring saved window state: failed to parse " + f +
             ": arrays and objects nested deeper than 256 levels\n"},
    };
    for (const auto& c : cases) {
        c.setup();
        // A fresh capture for each case, so each case compares only its own warning.
        LogCapture log("corvanite::window_state");
        EXPECT_EQ(load_window_state(), WindowState{});
        EXPECT_EQ(log.text(), c.log);
    }
}

}  // namespace
}  // namespace corvanite::settings
