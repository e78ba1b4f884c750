/*
 * Tests SceneManager and the SceneCatalog that builds it: the catalog yields a manager with the
 * two chroma scenes, the second active, and the manager looks scenes up by id, merges their
 * analysis requests, snapshots, applies and resets per-scene settings keyed by scene id, and shuts
 * scenes down before destroying them. Settings are round-tripped by snapshotting one built manager
 * and applying the map to a fresh one. Failure paths use RecordingScene, whose serialized controls
 * can be an error, a null or an object, to check which ids come back and what the manager's log
 * channel receives.
 */
#include "scene/scene_manager.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/contract.hpp"
#include "scene/chroma_disk/chroma_scene.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"
#include "scene/scene_catalog.hpp"
#include "support/log_capture.hpp"
#include "support/inert_scene.hpp"

namespace corvanite {
namespace {

using nlohmann::json;
using P = AnalysisProduct;

// Downcasts by position: these helpers assume index 0 holds the Chroma scene and index 1 Chroma 2,
// and the dynamic_cast on a reference throws std::bad_cast if that order changes.
ChromaScene& chroma(SceneManager& m) { return dynamic_cast<ChromaScene&>(*m.scenes.at(0)); }
Chroma2Scene& chroma2(SceneManager& m) { return dynamic_cast<Chroma2Scene&>(*m.scenes.at(1)); }

TEST(SceneCatalog, BuildsBothScenesInOrderWithChroma2Active) {
    SceneManager manager = SceneCatalog::build();
    EXPECT_EQ(manager.scene_ids(), (std::vector<std::string_view>{"chroma_disk", "chroma_disk2"}));
    EXPECT_EQ(manager.active, 1u);
    EXPECT_EQ(manager.active_scene().id(), "chroma_disk2");
    EXPECT_EQ(manager.active_scene().display_name(), "Chroma 2");
    EXPECT_EQ(manager.scenes[0]->display_name(), "Chroma");

    // Index 2 is one past the two scenes, so active_scene_mut is expected to throw ContractStop
    // with the fixed text; reaching FAIL means it returned normally.
    manager.active = 2;
    try {
        (void)manager.active_scene_mut();
        FAIL() << "no stop";
    } catch (const ContractStop& stop) {
        EXPECT_STREQ(stop.what(), "active scene must exist");
    }
}

TEST(SceneManager, FindGivesTheFirstSceneWithTheIdOrNone) {
    std::vector<std::unique_ptr<Scene>> scenes;
    // Id "a" sits at both 0 and 2, so find must return 0, the first match; the lookup is
    // case-sensitive ("A" is not found) and the empty id matches nothing.
    for (const char* id : {"a", "b", "a"}) {
        scenes.push_back(std::make_unique<testing::InertScene>(id));
    }
    const SceneManager manager(std::move(scenes), 0);
    EXPECT_EQ(manager.find("a"), 0u);
    EXPECT_EQ(manager.find("b"), 1u);
    EXPECT_EQ(manager.find("c"), std::nullopt);
    EXPECT_EQ(manager.find(""), std::nullopt);
    EXPECT_EQ(manager.find("A"), std::nullopt);
}

TEST(SceneManager, MergedRequestsHoldEachProductOnceWithBothFlags) {
    const SceneManager manager = SceneCatalog::build();
    // Both flags come out true for the built catalog, and requests keep the order they were first
    // seen in, so Chroma's come before Chroma 2's.
    const SceneRequirements merged = manager.merged_requests();
    EXPECT_TRUE(merged.emit_cqt_during_warmup);
    EXPECT_TRUE(merged.needs_globals);
    // Chroma's two requests first, then Chroma 2's eleven others, each product once.
    ASSERT_EQ(merged.requests.size(), 13u);
    EXPECT_EQ(merged.requests[0], (AnalysisRequest{Retention::Latest, Retention::Latest, P::CqtMagnitudeStereo}));
    EXPECT_EQ(merged.requests[1], (AnalysisRequest{Retention::Hops(8), Retention::Latest, P::CqtOctaveFoldStereo}));
    EXPECT_EQ(merged.requests[2], (AnalysisRequest{Retention::Latest, Retention::None, P::CqtComplexStereo}));
    EXPECT_EQ(merged.requests[12], (AnalysisRequest{Retention::Hops(8), Retention::None, P::OnsetFluxSpectrumStereo}));
    // Pairwise check over all 13 requests that no product appears twice in the merged list.
    for (std::size_t i = 0; i < merged.requests.size(); ++i) {
        for (std::size_t j = i + 1; j < merged.requests.size(); ++j) {
            EXPECT_NE(merged.requests[i].product, merged.requests[j].product);
        }
    }
}

TEST(SceneManager, SnapshotHasOneEntryPerSceneAndRoundTripsEveryKindOfValue) {
    SceneManager manager = SceneCatalog::build();
    // Changes one value of each kind, a float, an enum parameter, a nested struct field and a
    // scene field outside params, so the round trip covers each.
    chroma(manager).params.disk_gain = 200.0f;
    chroma2(manager).params.edge_softness = 0.03f;
    chroma2(manager).params.stereo_fold = StereoFold::BetterEar;
    chroma2(manager).params.melodic_current.twist = 4.0f;
    chroma2(manager).percept_focus = PerceptFocus::RoughnessTremor;

    const SceneSettingsMap snapshot = manager.snapshot_settings();
    ASSERT_EQ(snapshot.size(), 2u);
    // The map is ordered by key, so the two ids come out sorted, which here is also catalog order.
    EXPECT_EQ(snapshot.begin()->first, "chroma_disk");
    EXPECT_EQ(std::next(snapshot.begin())->first, "chroma_disk2");

    SceneManager other = SceneCatalog::build();
    // An empty result means every id was applied; the final comparison of a fresh snapshot with
    // the first also checks that serialization is stable.
    EXPECT_TRUE(other.apply_settings(snapshot).empty());
    EXPECT_EQ(chroma(other).params, chroma(manager).params);
    EXPECT_EQ(chroma2(other).params, chroma2(manager).params);
    EXPECT_EQ(chroma2(other).percept_focus, PerceptFocus::RoughnessTremor);
    EXPECT_EQ(other.snapshot_settings(), snapshot);
}

TEST(SceneManager, ApplySettingsReportsWhatWasNotApplied) {
    SceneManager manager = SceneCatalog::build();
    chroma2(manager).params.disk_gain = 50.0f;
    testing::LogCapture log("corvanite::scene::manager");

    // An empty map applies nothing and leaves the earlier value, 50, in place.
    EXPECT_TRUE(manager.apply_settings({}).empty());
    EXPECT_EQ(chroma2(manager).params.disk_gain, 50.0f);

    // Two unknown ids, a Chroma 2 entry whose disk_gain is a string, and a Chroma entry whose 1000
    // is out of range.
    const SceneSettingsMap settings = {
        {"zz_unknown", json::object()},
        {"chroma_disk2", json::parse(R"({"params": {"disk_gain": "loud"}})")},
        {"chroma_disk", json::parse(R"({"disk_gain": 1000})")},
        {"aa_unknown", 3},
    };
    // Unapplied ids come back in key order, not in the order they were written; the out-of-range
    // Chroma value counts as applied.
    EXPECT_EQ(manager.apply_settings(settings), (std::vector<std::string>{"aa_unknown", "chroma_disk2", "zz_unknown"}));
    EXPECT_EQ(chroma(manager).params.disk_gain, 512.0f);    // clamped, applied
    EXPECT_EQ(chroma2(manager).params.disk_gain, 50.0f);    // refused, kept
    const std::string text = log.text();
    EXPECT_NE(text.find("warning Ignoring invalid settings for scene `chroma_disk2`: deserialize Chroma 2 controls: "),
              std::string::npos)
        << text;
    // Unknown ids are reported but never logged; only the invalid Chroma 2 entry writes a warning,
    // so the capture holds exactly one line.
    EXPECT_EQ(text.find("unknown"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(SceneManager, ResetRestoresEveryDefault) {
    SceneManager manager = SceneCatalog::build();
    // The first reset on a freshly built manager reports no failures, so the snapshot taken after
    // it is the baseline of defaults.
    EXPECT_TRUE(manager.reset_all_settings().empty());
    const SceneSettingsMap defaults = manager.snapshot_settings();
    chroma(manager).params.glow_strength = 0.5f;
    chroma2(manager).params.pulse_depth = 0.1f;
    chroma2(manager).percept_focus = PerceptFocus::None;
    EXPECT_TRUE(manager.reset_all_settings().empty());
    EXPECT_EQ(chroma(manager).params, ChromaDiskParams{});
    EXPECT_EQ(chroma2(manager).params, Chroma2Params{});
    // Reset also restores fields outside params; the default focus is All.
    EXPECT_EQ(chroma2(manager).percept_focus, PerceptFocus::All);
    EXPECT_EQ(manager.snapshot_settings(), defaults);
}

// A scene that records what happens to it, for the manager's own duties.
struct RecordingScene final : testing::InertScene {
    // serialize_controls returns the stored controls as they are; deserialize_controls fails with
    // the same error when they hold one and otherwise accepts any input. The event list is shared
    // so the test can read it after the manager and its scenes are gone.
    RecordingScene(std::string name, std::shared_ptr<std::vector<std::string>> events, Result<json> controls)
        : InertScene(std::move(name)), events(std::move(events)), controls(std::move(controls)) {}
    // Logging in the destructor as well as in shutdown lets the ordering test see both steps.
    ~RecordingScene() override { events->push_back("destroy " + id_); }
    Result<json> serialize_controls() const override { return controls; }
    Result<void> deserialize_controls(const json&) override {
        if (!controls) return std::unexpected(controls.error());
        return {};
    }
    void shutdown() override { events->push_back("shutdown " + id_); }

    std::shared_ptr<std::vector<std::string>> events;
    Result<json> controls;
};

// When the scope closes both managers are destroyed; the expected list shows every shutdown
// happens before any destruction, each scene shuts down once although two managers existed, and
// the active index 1 does not change the vector order.
TEST(SceneManager, DestructionShutsEverySceneDownOnceBeforeDestroyingThemInOrder) {
    auto events = std::make_shared<std::vector<std::string>>();
    {
        std::vector<std::unique_ptr<Scene>> scenes;
        scenes.push_back(std::make_unique<RecordingScene>("a", events, json::object()));
        scenes.push_back(std::make_unique<RecordingScene>("b", events, json::object()));
        SceneManager manager(std::move(scenes), 1);
        SceneManager moved = std::move(manager);  // the moved-from manager shuts nothing down
    }
    EXPECT_EQ(*events, (std::vector<std::string>{"shutdown a", "shutdown b", "destroy a", "destroy b"}));
}

TEST(SceneManager, SnapshotLeavesOutFailedAndNullScenesAndResetReportsFailures) {
    auto events = std::make_shared<std::vector<std::string>>();
    std::vector<std::unique_ptr<Scene>> scenes;
    // Three cases: serialization fails, yields a null, or yields an object.
    scenes.push_back(std::make_unique<RecordingScene>("broken", events, std::unexpected(Error("no value"))));
    scenes.push_back(std::make_unique<RecordingScene>("empty", events, json()));
    scenes.push_back(std::make_unique<RecordingScene>("fine", events, json::object({{"x", 1}})));
    SceneManager manager(std::move(scenes), 0);
    testing::LogCapture log("corvanite::scene::manager");

    const SceneSettingsMap snapshot = manager.snapshot_settings();
    // Only the object survives in the snapshot: the null is dropped silently, since no log line
    // names `empty`, while the error is logged.
    EXPECT_EQ(snapshot, (SceneSettingsMap{{"fine", json::object({{"x", 1}})}}));
    // Reset reports only the scene whose controls hold an error; the null-controls scene counts as
    // reset.
    EXPECT_EQ(manager.reset_all_settings(), (std::vector<std::string>{"broken"}));
    const std::string text = log.text();
    EXPECT_NE(text.find("warning Could not snapshot settings for scene `broken`: no value"), std::string::npos) << text;
    EXPECT_NE(text.find("warning Could not reset settings for scene `broken`: no value"), std::string::npos) << text;
    EXPECT_EQ(text.find("`empty`"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvanite
