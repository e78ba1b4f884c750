/*
 * Exercises the settings file lifecycle: the names of the backup and corrupt generations, the
 * start-up load, and saving. On start-up the load either recovers from the backup or falls back to
 * defaults. Saving rotates generations through a temporary file. The SettingsFiles fixture points
 * LOCALAPPDATA at a fresh TempDir, so each test works under its Corvanite folder, and files()
 * snapshots that folder so a test can prove a load changed nothing. The load outcomes include
 * Loaded, Unreadable, Newer and DirectoryUnavailable, each with its own user warning. Log lines
 * are checked separately on the corvanite and corvanite::settings targets.
 */
#include "settings/settings_file.hpp"

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace corvanite::settings {
namespace {

using corvanite::testing::LogCapture;
using corvanite::testing::ScopedEnv;
using corvanite::testing::TempDir;
using namespace test;

// Fixture texts.
const std::string kGood = R"({"format_version": 1, "global": {"audio_gain": 2.5}, "active_scene": "chroma_disk2"})";
// A readable document that differs from kGood, used where recovery must pick the backup over the
// primary.
const std::string kOther = R"({"global": {"audio_gain": 0.5}, "scenes": {"s": {"k": 1}}})";
// Valid JSON, but global must be an object, so this fails as settings at the type check.
const std::string kBadPrimary = R"({"global": 5})";
// scenes must be a map; an array here makes the backup unusable.
const std::string kBadBackup = R"({"scenes": []})";
// A repeated key is an error rather than last-one-wins.
const std::string kDuplicate = R"({"global": {"audio_gain": 1, "audio_gain": 2}})";

class SettingsFiles : public ::testing::Test {
protected:
    TempDir home_;
    // Declared after home_, so the directory exists before the environment refers to it and
    // outlives the override on teardown.
    ScopedEnv env_{{{"LOCALAPPDATA", home_.path().string()}}};
    std::filesystem::path dir() const { return home_.path() / "Corvanite"; }
    std::filesystem::path primary() const { return dir() / "settings.json"; }
    std::filesystem::path backup() const { return dir() / "settings.json.bak"; }
    std::filesystem::path corrupt() const { return dir() / "settings.json.corrupt"; }
    std::string p() const { return primary().string(); }
    std::string b() const { return backup().string(); }

    // Every file of the folder with its content.
    std::map<std::string, std::string> files() const {
        // Sorted by name through std::map, so two snapshots compare equal only if the same names
        // hold the same content.
        std::map<std::string, std::string> all;
        if (std::filesystem::exists(dir())) {
            for (const auto& name : listing(dir())) {
                // A directory is recorded as "(folder)" instead of being read, so a tree holding
                // directories can still be snapshotted.
                all[name] = std::filesystem::is_directory(dir() / name) ? "(folder)" : slurp(dir() / name);
            }
        }
        return all;
    }
};

PersistentSettings parsed(const std::string& text) { return settings_from_text(text).value(); }

// The backup and corrupt names are appended to the whole file name, so an existing extension stays
// and a path with none just gains the suffix. The last row is the exception, where the odd
// extension is replaced instead.
TEST(SettingsPaths, GenerationsFollowTheExtension) {
    EXPECT_EQ(settings_backup_path("/c/settings.json"), "/c/settings.json.bak");
    EXPECT_EQ(settings_corrupt_path("/c/settings.json"), "/c/settings.json.corrupt");
    EXPECT_EQ(settings_backup_path("/c/settings"), "/c/settings.bak");
    EXPECT_EQ(settings_corrupt_path("/c/settings"), "/c/settings.corrupt");
    EXPECT_EQ(settings_backup_path("/c/a.b.json"), "/c/a.b.json.bak");
    EXPECT_EQ(settings_backup_path("/c/settings.\xff"), "/c/settings.bak");
}

// Each row sets up a primary and a backup, either of which may be absent. It then runs the
// start-up load and checks the outcome kind, the document when loaded, and the exact lines on each
// log target. Recovering from the backup logs on corvanite::settings and still reports the primary
// path. Giving up logs one "Could not load" line on corvanite and uses defaults. A newer primary
// beats a good backup, so recovery never replaces a newer document.
TEST_F(SettingsFiles, StartUpLoadFollowsTheRecoveryTable) {
    enum Kind { Loaded, Unreadable, Newer };
    struct Case {
        const char* name;
        std::optional<std::string> primary;
        std::optional<std::string> backup;
        Kind kind;
        std::string loaded;      // the document loaded (Loaded only)
        std::string shell_log;   // target corvanite
        std::string recover_log; // target corvanite::settings
    };
    const std::string could_not = "warning Could not load tuning settings from " + p() + ": ";
    const std::string bad_p = "parse settings file `" + p() + "`: invalid type: number, expected struct GuiSettings";
    const std::string bad_b = "parse settings file `" + b() + "`: invalid type: array, expected a map for field `scenes`";
    // When both files fail, the message gives the backup failure first and the primary failure
    // after it. When the primary is unreadable and the backup is newer, both facts are named.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, Loaded, "{}", "", ""},
        {"backup only", std::nullopt, kGood, Loaded, kGood, "",
         "warning Settings file `" + p() + "` was missing; recovered `" + b() + "`\n"},
        {"unreadable backup only", std::nullopt, kBadBackup, Unreadable, "", could_not + bad_b + "; using defaults\n", ""},
        {"newer backup only", std::nullopt, R"({"format_version": 7})", Newer, "",
         could_not + "settings format 7 is newer than this build supports (1); using defaults\n", ""},
        {"primary only", kGood, std::nullopt, Loaded, kGood, "", ""},
        {"primary and unreadable backup", kGood, kBadBackup, Loaded, kGood, "", ""},
        {"unreadable primary only", kBadPrimary, std::nullopt, Unreadable, "", could_not + bad_p + "; using defaults\n", ""},
        {"unreadable primary, good backup", kBadPrimary, kOther, Loaded, kOther, "",
         "warning Settings file `" + p() + "` was unreadable (" + bad_p + "); recovered `" + b() + "`\n"},
        {"unreadable primary, newer backup", kBadPrimary, R"({"format_version": 3})", Newer, "",
         could_not + "primary settings `" + p() +
             "` were unreadable and the recovery generation is newer: settings format 3 is newer than this build "
             "supports (1); using defaults\n",
         ""},
        {"both unreadable", kBadPrimary, kBadBackup, Unreadable, "",
         could_not + "backup settings `" + b() + "` also failed: " + bad_b + ": " + bad_p + "; using defaults\n", ""},
        {"newer primary, good backup", R"({"format_version": 2})", kGood, Newer, "",
         could_not + "settings format 2 is newer than this build supports (1); using defaults\n", ""},
        {"duplicate key", kDuplicate, std::nullopt, Unreadable, "",
         could_not + "parse settings file `" + p() + "`: duplicate field `audio_gain`; using defaults\n", ""},
        {"array form", R"([0, [3.0], null, {"s": 1}])", std::nullopt, Loaded, R"([0, [3.0], null, {"s": 1}])", "", ""},
        {"version 0 and unknown keys", R"({"format_version": 0, "own": true})", std::nullopt, Loaded,
         R"({"format_version": 0})", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty tree so files from one row cannot leak into the next.
        std::filesystem::remove_all(dir());
        if (c.primary) put(primary(), *c.primary);
        if (c.backup) put(backup(), *c.backup);
        const auto before = files();
        // Two captures are needed because the give-up line and the recovery line go to different
        // targets. Each must match its row exactly, and an empty string means no line at all.
        LogCapture shell("corvanite");
        LogCapture recover("corvanite::settings");
        const TuningSettingsLoad outcome = load_tuning_settings();
        switch (c.kind) {
            case Loaded: {
                ASSERT_TRUE(std::holds_alternative<TuningSettingsLoaded>(outcome));
                const auto& loaded = std::get<TuningSettingsLoaded>(outcome);
                EXPECT_EQ(loaded.path, primary());
                // For the version 0 row the expected text leaves out "own", so unknown keys are
                // dropped on load rather than kept.
                EXPECT_TRUE(loaded.settings == parsed(c.loaded));
                // A successful load, whether recovered or not, shows the user no warning.
                EXPECT_FALSE(tuning_settings_warning(outcome).has_value());
                break;
            }
            case Unreadable:
                ASSERT_TRUE(std::holds_alternative<TuningSettingsUnreadable>(outcome));
                EXPECT_EQ(std::get<TuningSettingsUnreadable>(outcome).path, primary());
                EXPECT_EQ(tuning_settings_warning(outcome),
                          "Saved tuning could not be loaded; defaults are active. New changes will save normally.");
                break;
            case Newer:
                ASSERT_TRUE(std::holds_alternative<TuningSettingsNewer>(outcome));
                EXPECT_EQ(tuning_settings_warning(outcome),
                          "Saved tuning is from a newer Corvanite; defaults are active and saving is disabled to "
                          "protect it.");
                break;
        }
        EXPECT_EQ(shell.text(), c.shell_log);
        EXPECT_EQ(recover.text(), c.recover_log);
        EXPECT_EQ(files(), before);  // reading never changes a file
    }
}

TEST_F(SettingsFiles, UnreadablePrimaryThatIsAFolderIsRecoveredFromTheBackup) {
    // A primary that is a directory fails at the read step, not at parsing, yet still counts as
    // unreadable, so the backup is recovered.
    std::filesystem::create_directories(primary());
    put(backup(), kGood);
    LogCapture recover("corvanite::settings");
    const auto outcome = load_tuning_settings();
    ASSERT_TRUE(std::holds_alternative<TuningSettingsLoaded>(outcome));
    EXPECT_EQ(recover.text(), "warning Settings file `" + p() + "` was unreadable (read settings file `" + p() +
                                  "`: Is a directory); recovered `" + b() + "`\n");
}

TEST_F(SettingsFiles, WithoutAConfigurationDirectoryNothingCanBeSaved) {
    // With the environment cleared, neither variable named in the message is there to build a
    // settings path from.
    ScopedEnv none({});
    LogCapture shell("corvanite");
    const auto outcome = load_tuning_settings();
    EXPECT_TRUE(std::holds_alternative<TuningSettingsDirectoryUnavailable>(outcome));
    EXPECT_EQ(shell.text(),
              "warning Could not determine the tuning settings directory: LOCALAPPDATA and APPDATA are unavailable; "
              "using defaults\n");
    EXPECT_EQ(tuning_settings_warning(outcome),
              "The settings directory is unavailable; defaults are active and tuning cannot be saved.");
}

// The first save creates only the primary, holding exactly what settings_to_text produces. Each
// later save moves the readable previous primary into the backup. After three saves the backup
// holds the second document, the primary holds the third, and no temporary file remains.
TEST_F(SettingsFiles, SavingRotatesReadableGenerationsIntoTheBackup) {
    PersistentSettings first;
    first.global.audio_gain = 1.5f;
    ASSERT_TRUE(save_settings_file(primary(), first).has_value());
    EXPECT_EQ(listing(dir()), std::vector<std::string>{"settings.json"});
    const std::string first_text = slurp(primary());
    EXPECT_EQ(first_text, settings_to_text(first).value());

    PersistentSettings second = first;
    second.active_scene = "chroma_disk2";
    ASSERT_TRUE(save_settings_file(primary(), second).has_value());
    PersistentSettings third = second;
    third.global.audio_gain = 3.0f;
    ASSERT_TRUE(save_settings_file(primary(), third).has_value());
    EXPECT_EQ(slurp(backup()), settings_to_text(second).value());
    EXPECT_TRUE(load_settings_file(primary()).value() == third);
    EXPECT_EQ(listing(dir()), (std::vector<std::string>{"settings.json", "settings.json.bak"}));
}

// An unreadable primary is not rotated into the backup, where it would displace the last usable
// generation. Instead it overwrites the older corrupt copy, and a warning names where it went. The
// backup's content is left as it was, even though it cannot be used either.
TEST_F(SettingsFiles, SavingOverAnUnreadablePrimaryPreservesItAndKeepsTheBackup) {
    put(primary(), kBadPrimary);
    put(backup(), kBadBackup);
    put(corrupt(), "older corrupt");
    LogCapture recover("corvanite::settings");
    ASSERT_TRUE(save_settings_file(primary(), PersistentSettings{}).has_value());
    EXPECT_EQ(recover.text(), "warning Preserved unreadable tuning settings as " + corrupt().string() + "\n");
    EXPECT_EQ(slurp(corrupt()), kBadPrimary);
    EXPECT_EQ(slurp(backup()), kBadBackup);
    EXPECT_TRUE(load_settings_file(primary()).value() == PersistentSettings{});
}

TEST_F(SettingsFiles, ANaNForcedIntoTheDocumentLoadsBackWithDefaults) {
    PersistentSettings settings;
    // JSON has no NaN. The test expects the NaN global to load back as 0, and the NaN scene
    // parameter to be gone while its sibling stays.
    settings.global.screen_phosphor_bloom = std::numeric_limits<float>::quiet_NaN();
    settings.scenes["chroma_disk2"] = Json::parse(R"({"params": {"disk_gain": 0, "base_radius": 0.5}})");
    settings.scenes["chroma_disk2"]["params"]["disk_gain"] = std::nan("");
    ASSERT_TRUE(save_settings_file(primary(), settings).has_value());
    const auto outcome = load_tuning_settings();
    ASSERT_TRUE(std::holds_alternative<TuningSettingsLoaded>(outcome));
    const auto& loaded = std::get<TuningSettingsLoaded>(outcome).settings;
    EXPECT_EQ(loaded.global.screen_phosphor_bloom, 0.0f);
    EXPECT_EQ(loaded.scenes.at("chroma_disk2").dump(), R"({"params":{"base_radius":0.5}})");
}

TEST_F(SettingsFiles, FailedSavesNameTheirStepAndLoseNothing) {
    // The temporary name is the primary's name plus the process id, with a leading dot and a .tmp
    // ending. For pid 1234 that is .settings.json.1234.tmp. The checks below rebuild it to look
    // for what a failure left behind.
    const std::string tmp = "." + std::string("settings.json.") + std::to_string(::getpid()) + ".tmp";
    // No containing directory.
    auto relative = save_settings_file("settings.json", PersistentSettings{});
    // A bare file name has no parent directory, so the save fails before touching the disk.
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().chain(), "settings path `settings.json` has no containing directory");

    // A file where the configuration folder should be.
    put(dir(), "a file");
    auto blocked = save_settings_file(primary(), PersistentSettings{});
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().message(), "create settings directory `" + dir().string() + "`");
    // The file in the folder's place keeps its content; the failed directory step removes nothing.
    EXPECT_EQ(slurp(dir()), "a file");
    std::filesystem::remove(dir());

    // A corrupt copy that cannot be replaced: the save stops before touching the primary,
    // and its temporary file stays behind.
    put(primary(), kBadPrimary);
    // A non-empty folder at the corrupt path cannot be replaced, so the preserve step fails after
    // the temporary file has already been written.
    put(corrupt() / "inside", "x");
    auto stuck = save_settings_file(primary(), PersistentSettings{});
    ASSERT_FALSE(stuck.has_value());
    EXPECT_EQ(stuck.error().message(), "replace preserved corrupt settings `" + corrupt().string() + "`");
    EXPECT_EQ(slurp(primary()), kBadPrimary);
    // The new text is left in the temporary file rather than removed on this failure.
    EXPECT_EQ(slurp(dir() / tmp), settings_to_text(PersistentSettings{}).value());
    std::filesystem::remove_all(corrupt());

    // A temporary file that cannot be created.
    std::filesystem::remove(dir() / tmp);
    // A non-empty directory at the temporary path makes creating the temporary file fail with the
    // directory error shown.
    std::filesystem::create_directories(dir() / tmp / "inside");
    auto no_temp = save_settings_file(primary(), PersistentSettings{});
    ASSERT_FALSE(no_temp.has_value());
    EXPECT_EQ(no_temp.error().chain(), "create temporary settings `" + (dir() / tmp).string() + "`: Is a directory");
    EXPECT_EQ(slurp(primary()), kBadPrimary);
}

TEST_F(SettingsFiles, AFailedFinalRenameBringsThePreviousPrimaryBack) {
    put(primary(), kGood);
    // The install hook runs just before the final rename. Deleting its source makes that rename
    // fail, which exercises the rollback path.
    testing::set_install_hook([](const std::filesystem::path& from, const std::filesystem::path&) {
        std::filesystem::remove(from);  // the rename then fails
    });
    auto failed = save_settings_file(primary(), PersistentSettings{});
    // Cleared at once so the hook cannot touch later saves.
    testing::set_install_hook(nullptr);
    ASSERT_FALSE(failed.has_value());
    const std::string tmp = (dir() / ("." + std::string("settings.json.") + std::to_string(::getpid()) + ".tmp")).string();
    EXPECT_EQ(failed.error().chain(),
              "install temporary settings `" + tmp + "` as `" + p() + "`: No such file or directory");
    EXPECT_EQ(slurp(primary()), kGood);
    // No backup remains, so the rotation made for this save was undone along with the failure.
    EXPECT_FALSE(std::filesystem::exists(backup()));
}

TEST_F(SettingsFiles, ASaverKilledBeforeTheRenameLosesNothing) {
    put(primary(), kGood);
    // After a save cut off before its install step, the primary is gone and the previous text is
    // in the backup. The next start-up load therefore reports the primary as missing and recovers
    // the backup.
    run_killed_before_install([&] { (void)save_settings_file(primary(), PersistentSettings{}); });
    // The previous generation sits byte for byte in the backup, and the next start takes it.
    EXPECT_EQ(slurp(backup()), kGood);
    LogCapture recover("corvanite::settings");
    const auto outcome = load_tuning_settings();
    ASSERT_TRUE(std::holds_alternative<TuningSettingsLoaded>(outcome));
    EXPECT_TRUE(std::get<TuningSettingsLoaded>(outcome).settings == parsed(kGood));
    EXPECT_EQ(recover.text(), "warning Settings file `" + p() + "` was missing; recovered `" + b() + "`\n");
}

}  // namespace
}  // namespace corvanite::settings
