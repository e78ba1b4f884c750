/*
 * Drives the tuning-settings layer against an in-memory store and a clock the tests move by hand.
 * persist_tuning_settings debounces panel changes before handing a snapshot to a replaceable save
 * function. apply_persistent_settings clamps stored values and reports scene ids it cannot apply.
 * install_tuning_settings turns each load outcome into a store and panel state.
 */
#include "app/settings_application.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scene/scene_catalog.hpp"
#include "support/log_capture.hpp"

namespace corvanite::app {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    SceneManager scenes = SceneCatalog::build();
    ControlPanelState panel = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    TuningPersistence persistence;
    std::vector<settings::PersistentSettings> written;
    bool fail_writes = false;
    Clock::time_point now{100s};

    Fixture() {
        // The store's last saved document starts equal to the panel's own snapshot, so a poll
        // writes nothing until some control moves away from it.
        persistence.store = SettingsStore{"/nowhere/settings.json", snapshot_persistent_settings(panel, scenes),
                                          std::nullopt, {}};
        persistence.next_tuning_poll = now;
        // Stands in for the file write: with fail_writes set it returns the error text that the
        // warning and log then carry, otherwise it records the document.
        persistence.save = [this](const std::filesystem::path&, const settings::PersistentSettings& doc) -> Result<void> {
            if (fail_writes) {
                return fail("read-only file system");
            }
            written.push_back(doc);
            return {};
        };
    }
    // With force set, a pending change is written on this call instead of after the half-second
    // wait; with nothing changed it still writes nothing.
    void poll(bool force = false) { persist_tuning_settings(persistence, force, now, panel, scenes); }
};

TEST(DebouncedSave, WritesOnceHalfASecondAfterTheLastChangeWasSeen) {
    Fixture f;
    // A slider moving for two seconds, about-to-wait every 16 ms.
    for (int i = 0; i < 125; ++i) {
        // Each poll sees a new value, so the write keeps being put off; the last value, for i =
        // 124, is 1.0 + 1.24 = 2.24, and only that one is written.
        f.panel.global.audio_gain = 1.0f + 0.01f * static_cast<float>(i);
        f.poll();
        f.now += 16ms;
    }
    EXPECT_TRUE(f.written.empty());
    const Clock::time_point released = f.now;
    while (f.written.empty() && f.now < released + 2s) {
        f.poll();
        f.now += 16ms;
    }
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_GE(f.now - released, 500ms);
    EXPECT_LE(f.now - released, 1s);
    EXPECT_FLOAT_EQ(f.written[0].global.audio_gain, 2.24f);
    for (int i = 0; i < 100; ++i) {  // nothing more to write
        f.poll();
        f.now += 16ms;
    }
    EXPECT_EQ(f.written.size(), 1u);
}

TEST(DebouncedSave, AnUndoneChangeIsNeverWrittenAndAForcedSaveWritesAtOnce) {
    Fixture f;
    f.panel.global.screen_phosphor_bloom = 0.5f;
    f.poll();
    f.now += 300ms;
    // Puts the starting value back 300 ms later, so the panel matches the last saved document
    // again and the debounce has nothing left to write.
    f.panel.global.screen_phosphor_bloom = 0.0f;
    f.poll();
    f.now += 2s;
    f.poll();
    EXPECT_TRUE(f.written.empty());

    f.panel.global.screen_phosphor_bleed = 0.25f;
    f.poll();
    f.now += 100ms;
    f.poll(true);  // the window closes
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_FLOAT_EQ(f.written[0].global.screen_phosphor_bleed, 0.25f);
    f.poll(true);  // the loop exits: nothing changed since
    EXPECT_EQ(f.written.size(), 1u);
}

TEST(DebouncedSave, AFailedWriteWarnsAndIsRetriedFiveSecondsLater) {
    testing::LogCapture log("corvanite");
    Fixture f;
    f.panel.settings_warning = "Saved tuning could not be loaded; defaults are active. New changes will save normally.";
    f.fail_writes = true;
    f.panel.global.declared_listening_level_db_spl = 80.0f;
    f.poll();
    // 600 ms is past the half-second wait, so this poll tries the write, which fails and replaces
    // the earlier load warning with the save-failure one.
    f.now += 600ms;
    f.poll();
    EXPECT_EQ(f.panel.settings_warning, kTuningSaveFailedWarning);
    EXPECT_NE(log.text().find("warning Could not save tuning settings: read-only file system"), std::string::npos);
    f.fail_writes = false;
    // The retry counts five seconds from the failed attempt: 4.6 s after it nothing is tried, and
    // at 5.6 s the write goes through and the warning is cleared.
    f.now += 4s;
    f.poll();
    EXPECT_TRUE(f.written.empty());  // 4.6 s after the failure
    f.now += 1s;
    f.poll();
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_FALSE(f.panel.settings_warning);
}

TEST(ApplySettings, ClampsGlobalsAndKeepsTheActiveSceneWhenItIsUnknown) {
    testing::LogCapture log("corvanite::settings");
    Fixture f;
    settings::PersistentSettings doc;
    // NaN gain falls back to 1.0, a 5000 ms decay clamps to 2500 and 10 dB SPL clamps up to 25,
    // while the false toggle is kept as given.
    doc.global.audio_gain = NAN;
    doc.global.screen_phosphor_decay_ms = 5000.0f;
    doc.global.declared_listening_level_db_spl = 10.0f;
    doc.global.screen_phosphor_enabled = false;
    doc.active_scene = "retired_scene";
    const auto not_applied = apply_persistent_settings(doc, f.panel, f.scenes);
    EXPECT_EQ(f.panel.global.audio_gain, 1.0f);
    EXPECT_EQ(f.panel.global.screen_phosphor_decay_ms, 2500.0f);
    EXPECT_EQ(f.panel.global.declared_listening_level_db_spl, 25.0f);
    EXPECT_FALSE(f.panel.global.screen_phosphor_enabled);
    EXPECT_EQ(f.scenes.active_scene().id(), "chroma_disk2");
    EXPECT_EQ(not_applied, std::vector<std::string>{"retired_scene"});
    EXPECT_NE(log.text().find("Saved scene `retired_scene` is not available in this build; using `chroma_disk2`"),
              std::string::npos);

    doc.active_scene = "chroma_disk";
    apply_persistent_settings(doc, f.panel, f.scenes);
    EXPECT_EQ(f.scenes.active_scene().id(), "chroma_disk");
}

TEST(ApplySettings, EntriesOfScenesThisBuildLacksSurviveEverySave) {
    Fixture f;
    // Seeds the last saved document with an entry for a scene the catalog lacks; the save must
    // carry it beside the catalog's own entries.
    f.persistence.store->last_saved.scenes.emplace("retired_scene", settings::Json{{"k", 1}});
    f.panel.global.audio_gain = 2.0f;
    f.poll(true);
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_TRUE(f.written[0].scenes.contains("retired_scene"));
    EXPECT_TRUE(f.written[0].scenes.contains("chroma_disk2"));
    EXPECT_EQ(f.written[0].active_scene, "chroma_disk2");
}

TEST(InstallSettings, OutcomesSetTheStoreAndTheWarning) {
    Fixture f;
    settings::PersistentSettings doc;
    doc.global.audio_gain = 3.0f;
    // A loaded document is applied, makes persistence available and leaves nothing pending. A
    // newer-format outcome gives no store, turns persistence off and sets a warning. An unreadable
    // file gives a store whose last saved document is the panel's current snapshot.
    auto loaded = install_tuning_settings(settings::TuningSettingsLoaded{doc, "/c/settings.json"}, f.panel, f.scenes);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(f.panel.global.audio_gain, 3.0f);
    EXPECT_TRUE(f.panel.persistence_available);
    EXPECT_FALSE(loaded->pending);
    auto newer = install_tuning_settings(settings::TuningSettingsNewer{}, f.panel, f.scenes);
    EXPECT_FALSE(newer);
    EXPECT_FALSE(f.panel.persistence_available);
    EXPECT_TRUE(f.panel.settings_warning);
    auto unreadable =
        install_tuning_settings(settings::TuningSettingsUnreadable{"/c/settings.json"}, f.panel, f.scenes);
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->last_saved, snapshot_persistent_settings(f.panel, f.scenes));
}

}  // namespace
}  // namespace corvanite::app
