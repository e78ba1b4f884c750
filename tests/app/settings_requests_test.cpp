/*
 * Runs settings requests through handle_settings_request with HOME pointed at a temporary folder,
 * so presets and the settings file land under .config/Corvanite there and can be read back from
 * disk. The fixture holds two scenes of a one-control test class, a panel and an optional store.
 * run puts a request on the panel, lets the handler consume it and returns the status line it
 * left. The tests cover name-to-file mapping, replacing, loading, quoting long names, deleting,
 * resetting, a save, load and restart round trip, and refreshing the list.
 */
#include "app/settings_requests.hpp"

#include <gtest/gtest.h>

#include "scene/scene_manager.hpp"
#include "settings/file_test_support.hpp"
#include "settings/presets.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/inert_scene.hpp"

namespace corvanite::app {
namespace {

using settings::SettingsRequest;
using settings::test::put;
using settings::test::slurp;

// A scene with one control, "level" (default 1), that can be told to refuse resets.
class KnobScene : public testing::InertScene {
public:
    explicit KnobScene(std::string id) : InertScene(std::move(id)) {}
    float level = 1.0f;
    bool refuse = false;

    Result<nlohmann::json> serialize_controls() const override { return nlohmann::json{{"level", level}}; }
    // Every load fails while refuse is set, which the reset test uses to get a scene named as
    // refusing. Otherwise a non-object fails, and a missing key gives the default 1.
    Result<void> deserialize_controls(const nlohmann::json& value) override {
        if (refuse) {
            return fail("controls are locked");
        }
        if (!value.is_object()) {
            return fail("not an object");
        }
        level = value.value("level", 1.0f);
        return {};
    }

};

struct Fixture {
    testing::TempDir home;
    // HOME stays pointed at the temporary folder for the fixture's lifetime; the config and
    // presets paths below rely on that.
    testing::ScopedEnv env{{{"HOME", home.path().string()}}};
    std::filesystem::path config = home / ".config/Corvanite";
    std::filesystem::path presets = config / "presets";
    SceneManager scenes = make_scenes();
    ControlPanelState panel = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    // Empty unless a test sets it; without a store, a reset writes no settings file.
    std::optional<SettingsStore> store;

    static SceneManager make_scenes() {
        std::vector<std::unique_ptr<Scene>> list;
        list.push_back(std::make_unique<KnobScene>("knob"));
        list.push_back(std::make_unique<KnobScene>("chroma_disk2"));
        // Index 0 starts active; after a reset the tests expect index 1, the chroma_disk2 scene.
        return SceneManager(std::move(list), 0);
    }
    KnobScene& knob(std::size_t i) { return static_cast<KnobScene&>(*scenes.scenes[i]); }

    std::string run(SettingsRequest request) {
        panel.pending_request = std::move(request);
        handle_settings_request(panel, scenes, store);
        // Every request, refused or not, must be taken off the panel by the handler.
        EXPECT_FALSE(panel.pending_request.has_value());
        return panel.preset_status.value_or("(none)");
    }
    std::string save(const std::string& name, bool replace = false) {
        return run(SettingsRequest::save(name, replace));
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& e : panel.preset_entries) {
            out.push_back(e.name + "@" + e.path.filename().string());
        }
        return out;
    }
    // Every file under the home folder other than the presets.
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        // Walks the whole home folder, so any file a save wrote outside the presets folder shows
        // up here.
        for (const auto& e : std::filesystem::recursive_directory_iterator(home.path())) {
            if (e.is_regular_file() && e.path().parent_path() != presets) {
                out.push_back(e.path().string());
            }
        }
        return out;
    }
};

TEST(SaveRequest, FileNamesFromTypedNames) {
    Fixture f;
    // Typed names become lower case, with each run of other characters turned into one hyphen.
    // Letters outside ASCII leave nothing of their own, so Été becomes t. A name with nothing left
    // becomes preset, or preset-2 once that file exists.
    const struct {
        std::string typed;
        std::string file;
    } cases[] = {
        {"Late Night / Mix 2", "late-night-mix-2.json"},
        {"\xC3\x89t\xC3\xA9", "t.json"},
        {"!!!", "preset.json"},
        {"???", "preset-2.json"},
        {"2024", "2024.json"},
    };
    for (const auto& c : cases) {
        f.panel.preset_name = c.typed;
        EXPECT_EQ(f.save(c.typed), "Saved preset `" + c.typed + "`.");
        EXPECT_EQ(f.panel.selected_preset, f.presets / c.file);
        // A successful save clears the typed name and selects the new file.
        EXPECT_TRUE(f.panel.preset_name.empty());
        auto doc = settings::read_preset_file(f.presets / c.file);
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->name, c.typed);
    }
    // The stored names keep the text as typed, and the list comes out in their byte order.
    EXPECT_EQ(f.listed(), (std::vector<std::string>{"!!!@preset.json", "2024@2024.json", "???@preset-2.json",
                                                    "Late Night / Mix 2@late-night-mix-2.json",
                                                    "\xC3\x89t\xC3\xA9@t.json"}));
}

TEST(SaveRequest, HostileNamesNeverLeaveThePresetsFolderNorOverwriteAPreset) {
    Fixture f;
    // Files that hold other presets (or nothing readable) under the names a save would pick.
    put(f.presets / "etc-passwd.json", R"({"name": "Someone else", "settings": {}})");
    // x.json holds nothing readable, yet its file name still counts as taken.
    put(f.presets / "x.json", "not a preset");
    const std::string before_other = slurp(f.presets / "etc-passwd.json");
    // Each of these is saved inside the presets folder. ../../etc/passwd and /etc/passwd both
    // reduce to etc-passwd and get -2 and -3 beside the other preset's file, and ..\..\x gives
    // x-2. .. and the 64 dots reduce to nothing and get preset, then preset-2. a/../../b gives
    // a-b.
    const std::string accepted[] = {"../../etc/passwd", "/etc/passwd", "..\\..\\x", "..", "a/../../b",
                                    std::string(64, '.')};
    for (const std::string& name : accepted) {
        EXPECT_EQ(f.save(name), "Saved preset `" + name + "`.") << name;
    }
    // Built with an explicit length so the bytes after the NUL are kept.
    const std::string nul("a\0b", 3);
    // 65 characters pass the 64-character limit. NUL, newline, carriage return and other control
    // characters are refused anywhere in the name. Blanks around a tab count as an empty name.
    const std::pair<std::string, std::string> refused[] = {
        {std::string(65, '/'), "Failed: preset names are limited to 64 characters"},
        {"../\x01", "Failed: preset names cannot contain control characters"},
        {nul, "Failed: preset names cannot contain control characters"},
        {"\n../\nx\r", "Failed: preset names cannot contain control characters"},
        {" \t ", "Failed: a preset needs a name"},
    };
    for (const auto& [name, status] : refused) {
        EXPECT_EQ(f.save(name), status);
    }
    // Neither file that was already there is changed, and the listing holds only the files the
    // accepted saves picked.
    EXPECT_EQ(slurp(f.presets / "etc-passwd.json"), before_other);
    EXPECT_EQ(slurp(f.presets / "x.json"), "not a preset");
    EXPECT_EQ(settings::test::listing(f.presets),
              (std::vector<std::string>{"a-b.json", "etc-passwd-2.json", "etc-passwd-3.json", "etc-passwd.json",
                                        "preset-2.json", "preset.json", "x-2.json", "x.json"}));
    EXPECT_TRUE(f.strays().empty());
}

TEST(SaveRequest, ExistingNameNeedsTheReplaceFlagAndKeepsForeignSceneEntries) {
    Fixture f;
    f.save("Late Night");
    const std::filesystem::path file = f.presets / "late-night.json";
    // An entry of a scene this build does not have, written by another build.
    auto doc = settings::read_preset_file(file);
    // Adds an entry for a scene this build lacks and writes it back through the preset text form.
    doc->settings.scenes.emplace("future_scene", settings::Json::parse(R"({"x": 1})"));
    put(file, *settings::preset_to_text(*doc));

    testing::LogCapture log("corvanite");
    // Names clash without regard to case, and the status quotes the stored name rather than the
    // typed one.
    EXPECT_EQ(f.save("late night"), "Failed: a preset named `Late Night` already exists");
    EXPECT_NE(log.text().find("warning Settings request failed: a preset named `Late Night` already exists"),
              std::string::npos);

    f.panel.global.audio_gain = 3.0f;
    // With replace, the surrounding blanks are dropped and the same file is rewritten with the new
    // name and gain. The unknown scene's entry is carried over beside this build's.
    EXPECT_EQ(f.save("  late night ", true), "Saved preset `late night`.");
    EXPECT_EQ(settings::test::listing(f.presets), std::vector<std::string>{"late-night.json"});
    auto replaced = settings::read_preset_file(file);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->name, "late night");
    EXPECT_FLOAT_EQ(replaced->settings.global.audio_gain, 3.0f);
    EXPECT_TRUE(replaced->settings.scenes.contains("future_scene"));
    EXPECT_TRUE(replaced->settings.scenes.contains("knob"));

    // The replace flag without a preset of that name makes a new file.
    EXPECT_EQ(f.save("Morning", true), "Saved preset `Morning`.");
    EXPECT_TRUE(std::filesystem::exists(f.presets / "morning.json"));
}

TEST(LoadRequest, AppliesTheTuningAndNamesWhatItCannotApply) {
    Fixture f;
    // club.json sets a gain and a listening level of 200 that loads clamped to 100. It also makes
    // chroma_disk2 (index 1) active, sets knob's level to 4, and has one entry for a scene this
    // build lacks, which the status counts and names.
    put(f.presets / "club.json", R"({"name": "Club", "settings": {"global": {"audio_gain": 2.5,
        "declared_listening_level_db_spl": 200}, "active_scene": "chroma_disk2",
        "scenes": {"knob": {"level": 4}, "no_such_scene": {}}}})");
    put(f.presets / "plain.json", R"({"name": "Plain", "settings": {"scenes": {"knob": {"level": 2}}}})");
    refresh_preset_list(f.panel);
    f.panel.selected_preset = f.presets / "club.json";
    EXPECT_EQ(f.run(SettingsRequest::load(f.presets / "club.json")),
              "Loaded preset `Club`, except 1 entry(s) this build cannot apply: no_such_scene.");
    EXPECT_FLOAT_EQ(f.panel.global.audio_gain, 2.5f);
    EXPECT_FLOAT_EQ(f.panel.global.declared_listening_level_db_spl, 100.0f);  // clamped
    EXPECT_FLOAT_EQ(f.knob(0).level, 4.0f);
    EXPECT_EQ(f.scenes.active, 1u);
    EXPECT_EQ(f.panel.selected_preset, f.presets / "club.json");
    EXPECT_EQ(f.listed().size(), 2u);
    EXPECT_EQ(f.run(SettingsRequest::load(f.presets / "plain.json")), "Loaded preset `Plain`.");
    EXPECT_FLOAT_EQ(f.knob(0).level, 2.0f);

    testing::LogCapture log("corvanite");
    // The status names only the action and path; the operating system's reason appears only in the
    // log line.
    EXPECT_EQ(f.run(SettingsRequest::load(f.presets / "gone.json")),
              "Failed: read preset `" + (f.presets / "gone.json").string() + "`");
    EXPECT_NE(log.text().find("Settings request failed: read preset `" + (f.presets / "gone.json").string() +
                              "`: No such file or directory"),
              std::string::npos)
        << log.text();
}

// A name and scene ids of many kilobytes read from a preset are quoted cut short in the
// result line and the log.
TEST(LoadRequest, LongNamesFromAPresetFileAreQuotedCutShort) {
    Fixture f;
    std::string scenes;
    // Each id is unknown_scene_ plus four digits, 18 characters. Joined with two-character
    // separators, the thousand ids make 1000 × 18 + 999 × 2 = 19998 bytes, the 1000 * 20 - 2 in
    // the expected status.
    for (int i = 0; i < 1000; ++i) {
        scenes += (i == 0 ? "" : ", ") + std::string("\"unknown_scene_") + std::to_string(1000 + i) + "\": {}";
    }
    put(f.presets / "long.json",
        R"({"name": ")" + std::string(100000, 'n') + R"(", "settings": {"scenes": {)" + scenes + "}}}");
    refresh_preset_list(f.panel);
    testing::LogCapture log("corvanite");
    std::string ids;
    // Builds the joined ids only until they pass 200 characters, enough for the part the status
    // shows.
    for (int i = 0; ids.size() < 200; ++i) {
        ids += (i == 0 ? "" : ", ") + std::string("unknown_scene_") + std::to_string(1000 + i);
    }
    // Each long text is cut to its first 200 characters, then an ellipsis and its full byte
    // length.
    EXPECT_EQ(f.run(SettingsRequest::load(f.presets / "long.json")),
              "Loaded preset `" + std::string(200, 'n') + "... (100000 bytes)`, except 1000 entry(s) this build "
              "cannot apply: " + ids.substr(0, 200) + "... (" + std::to_string(1000 * 20 - 2) + " bytes).");
    // The log stays under a kilobyte even with a 100,000-byte name.
    EXPECT_LT(log.text().size(), 1000u);
}

TEST(DeleteRequest, DeletesOrReportsItAlreadyGone) {
    Fixture f;
    f.save("Late Night");
    f.save("Other");
    const std::filesystem::path late = f.presets / "late-night.json";
    f.panel.selected_preset = late;
    // The status uses the preset's listed name; the file goes, the selection on it is cleared and
    // the list is refreshed.
    EXPECT_EQ(f.run(SettingsRequest::remove(late)), "Deleted preset `Late Night`.");
    EXPECT_FALSE(std::filesystem::exists(late));
    EXPECT_FALSE(f.panel.selected_preset.has_value());
    EXPECT_EQ(f.listed(), std::vector<std::string>{"Other@other.json"});

    // Another program removes it while the panel still lists it.
    const std::filesystem::path other = f.presets / "other.json";
    f.panel.selected_preset = other;
    std::filesystem::remove(other);
    // A file already gone gets its own status, but the selection is still cleared and the list
    // refreshed, here to empty.
    EXPECT_EQ(f.run(SettingsRequest::remove(other)), "Preset `Other` was already gone.");
    EXPECT_FALSE(f.panel.selected_preset.has_value());
    EXPECT_TRUE(f.panel.preset_entries.empty());
}

TEST(ResetRequest, DefaultsEverywhereAndTheSettingsFileWithoutItsGenerations) {
    Fixture f;
    const std::filesystem::path primary = f.config / "settings.json";
    // The primary, backup and corrupt files all exist, so the test can see the reset remove the
    // last two.
    put(primary, "{}\n");
    put(settings::settings_backup_path(primary), "{}\n");
    put(settings::settings_corrupt_path(primary), "garbage");
    f.save("Kept");
    f.store = SettingsStore{primary, settings::PersistentSettings{}, settings::PersistentSettings{}, {}};
    f.panel.global.audio_gain = 4.0f;
    f.panel.global.screen_phosphor_enabled = false;
    f.panel.global.screen_phosphor_strength = 0.9f;
    f.panel.global.screen_phosphor_decay_ms = 300.0f;
    f.panel.global.screen_phosphor_bloom = 0.5f;
    f.panel.global.screen_phosphor_bleed = 0.5f;
    f.panel.global.declared_listening_level_db_spl = 90.0f;
    f.panel.settings_warning = "old warning";
    f.knob(0).level = 7.0f;

    // Beyond the controls, the reset requests a calibration reset and clears the warning. It also
    // makes the store's last saved document the defaults, with nothing pending, and rewrites the
    // primary file from them.
    EXPECT_EQ(f.run(SettingsRequest::reset()), "Reset every control to its default.");
    EXPECT_EQ(f.panel.global.audio_gain, 1.0f);
    EXPECT_TRUE(f.panel.global.screen_phosphor_enabled);
    EXPECT_EQ(f.panel.global.screen_phosphor_strength, 0.3f);
    EXPECT_EQ(f.panel.global.screen_phosphor_decay_ms, 80.0f);
    EXPECT_EQ(f.panel.global.screen_phosphor_bloom, 0.0f);
    EXPECT_EQ(f.panel.global.screen_phosphor_bleed, 0.0f);
    EXPECT_EQ(f.panel.global.declared_listening_level_db_spl, 75.0f);
    EXPECT_EQ(f.knob(0).level, 1.0f);
    EXPECT_EQ(f.scenes.active, 1u);  // chroma_disk2
    EXPECT_TRUE(f.panel.reset_calibration_requested);
    EXPECT_FALSE(f.panel.settings_warning.has_value());
    EXPECT_FALSE(f.store->pending.has_value());
    EXPECT_TRUE(f.store->last_saved == settings::PersistentSettings{});
    EXPECT_EQ(slurp(primary), *settings::settings_to_text(settings::PersistentSettings{}));
    EXPECT_FALSE(std::filesystem::exists(settings::settings_backup_path(primary)));
    EXPECT_FALSE(std::filesystem::exists(settings::settings_corrupt_path(primary)));
    EXPECT_TRUE(std::filesystem::exists(f.presets / "kept.json"));  // presets are kept
}

TEST(ResetRequest, WithoutAStoreWritesNothingAndNamesRefusingScenes) {
    Fixture f;
    f.knob(0).refuse = true;
    f.knob(0).level = 5.0f;
    // A scene that refuses keeps its value and is named in the status.
    EXPECT_EQ(f.run(SettingsRequest::reset()), "Reset to defaults, except 1 scene(s) that refused: knob.");
    EXPECT_EQ(f.knob(0).level, 5.0f);
    f.knob(0).refuse = false;
    EXPECT_EQ(f.run(SettingsRequest::reset()), "Reset every control to its default.");
    // Without a store the reset creates no config folder at all.
    EXPECT_FALSE(std::filesystem::exists(f.config));
}

TEST(ResetRequest, AFailedWriteFailsTheRequestAfterResettingTheControls) {
    Fixture f;
    // A regular file where the settings folder must go makes the write fail.
    put(f.config / "blocker", "a file where the settings folder should be");
    f.store = SettingsStore{f.config / "blocker" / "settings.json", {}, std::nullopt, {}};
    f.panel.global.audio_gain = 4.0f;
    f.panel.settings_warning = "old warning";
    // The controls and warning are reset before the write is tried, so they stay reset though the
    // status reports the failure.
    const std::string status = f.run(SettingsRequest::reset());
    EXPECT_EQ(status.rfind("Failed: ", 0), 0u) << status;
    EXPECT_EQ(f.panel.global.audio_gain, 1.0f);
    EXPECT_FALSE(f.panel.settings_warning.has_value());
}

TEST(PresetRoundTrip, AStartAfterAPresetLoadReadsTheSameValuesBack) {
    Fixture f;
    f.panel.global.audio_gain = 2.0f;
    f.panel.global.screen_phosphor_decay_ms = 500.0f;
    f.panel.global.declared_listening_level_db_spl = 82.5f;
    f.knob(0).level = 3.5f;
    f.scenes.active = 1;
    f.save("Evening");
    // Everything changes, then the preset comes back.
    f.panel.global.audio_gain = 1.0f;
    f.panel.global.screen_phosphor_decay_ms = 80.0f;
    f.knob(0).level = 1.0f;
    f.scenes.active = 0;
    EXPECT_EQ(f.run(SettingsRequest::load(f.presets / "evening.json")), "Loaded preset `Evening`.");

    TuningPersistence persistence;
    persistence.store = SettingsStore{f.config / "settings.json", settings::PersistentSettings{}, std::nullopt, {}};
    // Forced, so the loaded tuning is written to settings.json on this call whatever time is
    // passed.
    persist_tuning_settings(persistence, true, Clock::time_point{}, f.panel, f.scenes);

    // The next start.
    const settings::TuningSettingsLoad loaded = settings::load_tuning_settings();
    // Finds the file through HOME, which still points at the fixture's folder.
    const auto* outcome = std::get_if<settings::TuningSettingsLoaded>(&loaded);
    ASSERT_NE(outcome, nullptr);
    SceneManager scenes = Fixture::make_scenes();
    ControlPanelState panel = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    (void)install_tuning_settings(loaded, panel, scenes);
    // A fresh panel and scene set read back the preset's values from the settings file.
    EXPECT_FLOAT_EQ(panel.global.audio_gain, 2.0f);
    EXPECT_FLOAT_EQ(panel.global.screen_phosphor_decay_ms, 500.0f);
    EXPECT_FLOAT_EQ(panel.global.declared_listening_level_db_spl, 82.5f);
    EXPECT_FLOAT_EQ(static_cast<KnobScene&>(*scenes.scenes[0]).level, 3.5f);
    EXPECT_EQ(scenes.active, 1u);
    ASSERT_EQ(panel.preset_entries.size(), 1u);  // listed at start-up
    EXPECT_EQ(panel.preset_entries[0].name, "Evening");
}

TEST(RefreshPresetList, ForgetsASelectionNoLongerListedAndSurvivesAFailure) {
    Fixture f;
    f.save("A");
    f.panel.selected_preset = f.presets / "gone.json";
    refresh_preset_list(f.panel);
    EXPECT_FALSE(f.panel.selected_preset.has_value());
    EXPECT_EQ(f.listed(), std::vector<std::string>{"A@a.json"});

    // With every variable cleared there is no configuration directory to find, so refreshing logs
    // a warning and leaves the list empty.
    testing::ScopedEnv no_dirs{testing::EnvVars{}};  // no configuration directory at all
    testing::LogCapture log("corvanite");
    refresh_preset_list(f.panel);
    EXPECT_TRUE(f.panel.preset_entries.empty());
    EXPECT_NE(log.text().find("warning Could not list tuning presets: "), std::string::npos);
}

}  // namespace
}  // namespace corvanite::app
