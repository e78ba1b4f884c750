/*
 * Tests the panel's audio, presets and analysis-health sections one at a time, together with the
 * text helpers behind them. Each section is drawn in a fixed window named by kWindow. Section owns
 * a HeadlessGui, a ControlPanelState, a health snapshot and a pointer to one of the draw_
 * functions; every frame calls draw, which opens the window and runs that body. Its click, shows
 * and enabled hash a label into the id the widget gets directly in that window and sweep the mouse
 * until the widget is hovered; rows under a pushed index are reached through indexed_id_in
 * instead. Tests change the state between frames, then read back the flags, pending requests and
 * confirmations the sections set.
 */
#include <gtest/gtest.h>

#include "app/panel/analysis_health_view.hpp"
#include "app/panel/audio_section.hpp"
#include "app/panel/headless_gui.hpp"
#include "app/panel/health_format.hpp"
#include "app/panel/presets_section.hpp"
#include "app/panel/shown_text.hpp"

namespace corvanite::app {
namespace {

using settings::SettingsRequest;

// Every id lookup hashes labels against this window's id, so it must match the name passed to
// Begin.
constexpr const char* kWindow = "test";

// One section in a plain window at the top left, as the panel would hold it.
struct Section {
    // The display matches the window's 420 by 720, so the mouse sweep covers the whole window.
    HeadlessGui gui{420.0f, 720.0f};
    ControlPanelState panel = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    AnalysisHealthSnapshot health;
    void (*body)(Section&) = nullptr;

    // One frame is drawn at once so the window exists; id_in and indexed_id_in return 0 for a
    // window not yet created.
    explicit Section(void (*draw)(Section&)) : body(draw) { frame(); }
    void draw() {
        // Always-conditions keep the window fixed across frames, so a point found in one frame
        // still hits the widget in later ones.
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(420, 720), ImGuiCond_Always);
        ImGui::Begin(kWindow, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        body(*this);
        ImGui::End();
    }
    void frame() {
        gui.frame([&] { draw(); });
    }
    // False when no drawn widget has the label's id; nothing is clicked then.
    bool click(const char* label) {
        return gui.click_id(HeadlessGui::id_in(kWindow, label), [&] { draw(); });
    }
    bool shows(const char* label) {
        return gui.find(HeadlessGui::id_in(kWindow, label), [&] { draw(); }).has_value();
    }
    // found_disabled describes the widget the last find hovered, so it is read right after shows.
    bool enabled(const char* label) { return shows(label) && !gui.found_disabled; }
};

void draw_audio(Section& s) { audio_section(s.panel, {}); }
void draw_presets(Section& s) { presets_section(s.panel, {}); }
void draw_health(Section& s) { analysis_health_view(s.health, {}); }

// Builds an available source whose identity is its id and kind; the label is copied in, the id
// moved.
audio::AudioSource source(std::string label, audio::AudioSourceKind kind, std::string id) {
    return audio::AudioSource{label, audio::AudioSourceIdentity{audio::AudioSourceIdentity::ById{std::move(id), kind}},
                              kind, true};
}

TEST(HealthFormat, DurationsRatesAndCounts) {
    using std::chrono::milliseconds;
    const std::pair<std::optional<std::chrono::nanoseconds>, const char*> durations[] = {
        {std::nullopt, "--"}, {milliseconds(250), "250 ms"}, {milliseconds(2345), "2.3 s"},
        {milliseconds(12600), "13 s"}, {milliseconds(0), "0 ms"}};
    for (const auto& [age, text] : durations) {
        EXPECT_EQ(format_duration(age), text);
    }
    const std::pair<float, const char*> rates[] = {
        {std::numeric_limits<float>::quiet_NaN(), "--"}, {std::numeric_limits<float>::infinity(), "--"},
        {-3.0f, "0"}, {999.4f, "999"}, {999.5f, "1.0k"}, {1500.0f, "1.5k"}, {2500000.0f, "2.5M"}};
    for (const auto& [rate, text] : rates) {
        EXPECT_EQ(format_rate(rate), text) << rate;
    }
    const std::pair<std::uint64_t, const char*> counts[] = {
        {0, "0"}, {999, "999"}, {1000, "1.0k"}, {999499, "999.5k"}, {999500, "1.0M"}, {2500000, "2.5M"}};
    for (const auto& [count, text] : counts) {
        EXPECT_EQ(format_count(count), text) << count;
    }
}

TEST(AudioSection, CalibrationAndInputLines) {
    const std::pair<CalibrationState, const char*> states[] = {
        {CalibrationState::Default, "Calibration: default"},
        {CalibrationState::Applied, "Calibration: listener estimate"},
        {CalibrationState::StaleGainChanged, "Calibration: stale (analysis gain changed)"},
        {CalibrationState::StaleDeviceChanged, "Calibration: stale (capture device changed)"},
        {CalibrationState::StaleStreamChanged, "Calibration: stale (capture stream changed)"},
    };
    for (const auto& [state, text] : states) {
        EXPECT_EQ(calibration_text(state), text);
    }
    // A fresh state reports no capture until estimate_input_state is set.
    ControlPanelState p = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    EXPECT_EQ(estimate_input_text(p), "Input: no fresh capture");
    p.estimate_input_state = ProgramLevelStatus::NoSignal;
    EXPECT_EQ(estimate_input_text(p), "Input: waiting for usable audio");
    p.estimate_input_state = ProgramLevelStatus::Warming;
    p.estimate_settle_seconds = 1.25f;
    // With 1.25 s of settling done the line shows 1.8 s left; at 4.0 s it shows 0.0, not a
    // negative time.
    EXPECT_EQ(estimate_input_text(p), "Input: settling (1.8 s remaining)");
    p.estimate_settle_seconds = 4.0f;
    EXPECT_EQ(estimate_input_text(p), "Input: settling (0.0 s remaining)");
    p.estimate_input_state = ProgramLevelStatus::Ready;
    EXPECT_EQ(estimate_input_text(p), "Input: ready");
    // A successful estimate leaves the line at ready; only an error changes it, appending the
    // error's message.
    p.estimate_result = EstimateResult(VirtualSplAnchor{90.0f});
    EXPECT_EQ(estimate_input_text(p), "Input: ready");
    const VirtualSplAnchorError error{VirtualSplAnchorError::NoUsableProgramSignal, {}};
    p.estimate_result = EstimateResult(std::unexpected(error));
    EXPECT_EQ(estimate_input_text(p), "Input: estimate unavailable (" + error.message() + ")");
}

TEST(AudioSection, ComboTextFollowsTheSelection) {
    ControlPanelState p = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    // With nothing selected the combo face says so; otherwise it shows the selection's label,
    // marked when that source is unavailable.
    EXPECT_EQ(source_combo_text(p), "No audio sources");
    p.selected_source = source("Speakers", audio::AudioSourceKind::OutputDevice, "s");
    EXPECT_EQ(source_combo_text(p), "Speakers");
    p.selected_source->available = false;
    EXPECT_EQ(source_combo_text(p), "Speakers (unavailable)");
}

TEST(AudioSection, ButtonsRaiseOneShotRequestsAndApplyWaitsForAUsableEstimate) {
    Section s(draw_audio);
    // Reset raises a flag in the state for the caller to act on.
    ASSERT_TRUE(s.click("Reset"));
    EXPECT_TRUE(s.panel.reset_calibration_requested);

    s.panel.estimate_usable = true;
    // The button's point is found while it is enabled, so the same point can be clicked while it
    // is disabled.
    const auto at = s.gui.find(HeadlessGui::id_in(kWindow, "Apply estimate"), [&] { s.draw(); });
    ASSERT_TRUE(at.has_value());
    EXPECT_TRUE(s.gui.found_disabled == false);
    s.panel.estimate_usable = false;  // settling, or the estimate has an error: greyed out
    EXPECT_FALSE(s.enabled("Apply estimate"));
    // A click on the greyed-out button raises nothing; the same click once the estimate is usable
    // raises the apply request.
    s.gui.click(*at, [&] { s.draw(); });
    EXPECT_FALSE(s.panel.apply_estimate_requested);
    s.panel.estimate_usable = true;
    s.gui.click(*at, [&] { s.draw(); });
    EXPECT_TRUE(s.panel.apply_estimate_requested);
}

TEST(AudioSection, SlidersNeverLeaveTheirRanges) {
    Section s(draw_audio);
    // Values from outside (a typed number, a stored value) are clamped when the slider edits
    // them; dragging far past either end stops at the bounds.
    const auto drag = [&](const char* label, float dx) {
        const auto at = s.gui.find(HeadlessGui::id_in(kWindow, label), [&] { s.draw(); });
        ASSERT_TRUE(at.has_value()) << label;
        // Press over the slider, move 2000 points away while held, hold for another frame, then
        // release.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = *at;
        s.frame();
        io.MouseDown[0] = true;
        s.frame();
        io.MousePos = ImVec2(at->x + dx, at->y);
        s.frame();
        s.frame();
        io.MouseDown[0] = false;
        s.frame();
    };
    drag("Gain", 2000.0f);
    // Gain stops at 5.0 and 0.1, the declared listening level at 100 and 25 dB SPL.
    EXPECT_FLOAT_EQ(s.panel.global.audio_gain, 5.0f);
    drag("Gain", -2000.0f);
    EXPECT_FLOAT_EQ(s.panel.global.audio_gain, 0.1f);
    drag("Declared", 2000.0f);
    EXPECT_FLOAT_EQ(s.panel.global.declared_listening_level_db_spl, 100.0f);
    drag("Declared", -2000.0f);
    EXPECT_FLOAT_EQ(s.panel.global.declared_listening_level_db_spl, 25.0f);
}

TEST(AudioSection, PickerGroupsByKindAndSelectsACopyOfTheRow) {
    Section s(draw_audio);
    s.panel.sources = {source("Mic", audio::AudioSourceKind::InputDevice, "mic"),
                       source("Speakers", audio::AudioSourceKind::OutputDevice, "spk"),
                       source("Line in", audio::AudioSourceKind::InputDevice, "line")};
    s.panel.selected_source = s.panel.sources[1];
    // Changing the copy's label checks that the selected row is matched by identity.
    s.panel.selected_source->label = "Old speakers label";  // only the identity decides the selected row
    ASSERT_TRUE(s.click("##audio_source"));
    // ##Combo_00 is Dear ImGui's window name for the first combo popup.
    ImGuiWindow* popup = HeadlessGui::drawn("##Combo_00");
    ASSERT_NE(popup, nullptr);
    // Rows are listed under their group, "Output devices" before "Input devices".
    const ImGuiID line = HeadlessGui::indexed_id_in("##Combo_00", 2, "##name");
    const ImGuiID speakers = HeadlessGui::indexed_id_in("##Combo_00", 1, "##name");
    const auto speakers_at = s.gui.find(speakers, [&] { s.draw(); });
    const auto line_at = s.gui.find(line, [&] { s.draw(); });
    ASSERT_TRUE(speakers_at && line_at);
    EXPECT_LT(speakers_at->y, line_at->y);
    s.gui.click(*line_at, [&] { s.draw(); });
    ASSERT_TRUE(s.panel.selected_source.has_value());
    EXPECT_EQ(s.panel.selected_source->label, "Line in");
    // The selection is a copy of the clicked row, label included, with the same identity.
    EXPECT_TRUE(s.panel.selected_source->identity == s.panel.sources[2].identity);
    EXPECT_EQ(HeadlessGui::drawn("##Combo_00"), nullptr);  // the popup closed
}

TEST(PresetsSection, WithoutPersistenceOnlyTheNoteIsShown) {
    Section s(draw_presets);
    // Without persistence the reset button, the name field and the picker are all absent, even
    // with a preset listed.
    s.panel.persistence_available = false;
    s.panel.preset_entries = {{"A", "/p/a.json"}};
    EXPECT_FALSE(s.shows("Reset everything"));
    EXPECT_FALSE(s.shows("##preset_name"));
    EXPECT_FALSE(s.shows("##tuning_preset"));
    s.panel.persistence_available = true;
    EXPECT_TRUE(s.shows("Reset everything"));
}

TEST(PresetsSection, ResetAsksFirstAndCancelLeavesEverythingAsItWas) {
    Section s(draw_presets);
    s.panel.preset_status = "Saved preset `A`.";
    ASSERT_TRUE(s.click("Reset everything"));
    // The first click only stores a confirmation; no request is queued until Confirm.
    EXPECT_EQ(s.panel.pending_confirmation, SettingsRequest::reset());
    EXPECT_FALSE(s.panel.pending_request.has_value());
    EXPECT_EQ(confirmation_question(s.panel, *s.panel.pending_confirmation),
              "Reset every control to its default and discard the saved settings?");
    EXPECT_FALSE(s.shows("Reset everything"));  // the prompt stands in its place
    ASSERT_TRUE(s.click("Cancel"));
    EXPECT_FALSE(s.panel.pending_confirmation.has_value());
    EXPECT_FALSE(s.panel.pending_request.has_value());
    // Cancel drops the confirmation and leaves the earlier status untouched.
    EXPECT_EQ(s.panel.preset_status, "Saved preset `A`.");

    ASSERT_TRUE(s.click("Reset everything"));
    ASSERT_TRUE(s.click("Confirm"));
    // Confirm queues exactly the request that was awaiting confirmation and clears the status.
    EXPECT_EQ(s.panel.pending_request, SettingsRequest::reset());
    EXPECT_FALSE(s.panel.pending_confirmation.has_value());
    EXPECT_FALSE(s.panel.preset_status.has_value());
}

TEST(PresetsSection, SaveQueuesAtOnceAndAnExistingNameInAnotherCaseAsksToReplace) {
    Section s(draw_presets);
    s.panel.preset_entries = {{"Late Night", "/p/late-night.json"}};
    // A name of blanks counts as blank, so Save is drawn but disabled.
    s.panel.preset_name = "   ";
    EXPECT_TRUE(s.shows("Reset everything"));
    EXPECT_TRUE(s.shows("Save"));
    EXPECT_FALSE(s.enabled("Save"));  // a blank name leaves the button disabled
    s.panel.preset_name = "  Morning ";
    s.panel.preset_status = "old";
    ASSERT_TRUE(s.click("Save"));
    // The name is trimmed to Morning, the save is queued at once without replace, and the old
    // status is cleared.
    EXPECT_EQ(s.panel.pending_request, SettingsRequest::save("Morning", false));
    EXPECT_FALSE(s.panel.preset_status.has_value());

    s.panel.pending_request.reset();
    // Names match ignoring case, so late NIGHT finds Late Night: Replace takes Save's place and
    // asks first, and the request keeps the name as typed with replace set.
    s.panel.preset_name = "late NIGHT";
    EXPECT_FALSE(s.shows("Save"));
    EXPECT_TRUE(s.enabled("Replace"));
    ASSERT_TRUE(s.click("Replace"));
    EXPECT_FALSE(s.panel.pending_request.has_value());
    ASSERT_EQ(s.panel.pending_confirmation, SettingsRequest::save("late NIGHT", true));
    EXPECT_EQ(confirmation_question(s.panel, *s.panel.pending_confirmation),
              "Replace preset `late NIGHT` with the current tuning?");
    ASSERT_TRUE(s.click("Confirm"));
    EXPECT_EQ(s.panel.pending_request, SettingsRequest::save("late NIGHT", true));
}

TEST(PresetsSection, TheNameFieldHoldsAtMost64Characters) {
    Section s(draw_presets);
    ASSERT_TRUE(s.click("##preset_name"));
    std::string typed;
    // 70 two-byte characters are 140 bytes; the field keeps the first 64 characters, which are 128
    // bytes.
    for (int i = 0; i < 70; ++i) {
        typed += "\xC3\xA9";  // é: two bytes, one character
    }
    ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
    // The focused field takes the queued characters in over these frames.
    s.frame();
    s.frame();
    EXPECT_EQ(s.panel.preset_name, typed.substr(0, 128));
    // A name at the full length can still be saved.
    EXPECT_TRUE(s.enabled("Save"));
}

TEST(PresetsSection, LoadAndDeleteNeedAListedSelection) {
    Section s(draw_presets);
    // Without presets neither the picker nor Load is drawn.
    EXPECT_FALSE(s.shows("Load"));  // "No presets saved yet." instead of the picker
    s.panel.preset_entries = {{"Late Night", "/p/late-night.json"}, {"Other", "/p/other.json"}};
    EXPECT_TRUE(s.shows("Load"));
    EXPECT_FALSE(s.enabled("Load"));  // nothing selected: disabled
    s.panel.selected_preset = "/p/gone.json";
    // A selected path that is no longer listed disables both Delete and Load.
    EXPECT_FALSE(s.enabled("Delete"));  // a selection no longer listed
    EXPECT_FALSE(s.enabled("Load"));
    s.panel.selected_preset = "/p/late-night.json";
    ASSERT_TRUE(s.click("Delete"));
    ASSERT_EQ(s.panel.pending_confirmation, SettingsRequest::remove("/p/late-night.json"));
    // The question names the preset by its listed name, found through the selected path.
    EXPECT_EQ(confirmation_question(s.panel, *s.panel.pending_confirmation), "Delete preset `Late Night`?");
    // Load does not wait for the pending confirmation: it cancels it.
    s.panel.preset_status = "old";
    // Load queues its request at once, drops the pending delete and clears the status.
    ASSERT_TRUE(s.click("Load"));
    EXPECT_EQ(s.panel.pending_request, SettingsRequest::load("/p/late-night.json"));
    EXPECT_FALSE(s.panel.pending_confirmation.has_value());
    EXPECT_FALSE(s.panel.preset_status.has_value());
}

TEST(PresetsSection, PickerSelectsThePathOfTheRow) {
    Section s(draw_presets);
    s.panel.preset_entries = {{"Late Night", "/p/late-night.json"}, {"Other", "/p/other.json"}};
    ASSERT_TRUE(s.click("##tuning_preset"));
    ASSERT_TRUE(s.gui.click_id(HeadlessGui::indexed_id_in("##Combo_00", 1, "##name"), [&] { s.draw(); }));
    // Clicking row 1 selects that row's path, not its name.
    EXPECT_EQ(s.panel.selected_preset, std::filesystem::path("/p/other.json"));
}

// A preset file may name its preset with any number of characters. The section lists,
// selects, loads and deletes such a preset; it draws the name cut short (the toolkit aborts
// when a window's vertices overflow its 16-bit indices), while the list, the selection and
// the requests keep the name and the path whole.
TEST(PresetsSection, AHundredThousandCharacterNameIsListedSelectedLoadedAndDeleted) {
    Section s(draw_presets);
    std::string name;
    for (int i = 0; name.size() < 100000; ++i) {
        // At least 100,000 letters with a blank in every seventh place, so the name can wrap.
        name += i % 7 == 0 ? ' ' : static_cast<char>('a' + i % 26);
    }
    // The name as the question shows it: the first kShownNameChars characters and an ellipsis.
    const std::string shown = name.substr(0, kShownNameChars) + "\u2026";
    s.panel.preset_entries = {{"Late Night", "/p/late-night.json"}, {name, "/p/long.json"}};
    const auto vertices = [] { return HeadlessGui::drawn(kWindow)->DrawList->VtxBuffer.Size; };
    s.frame();
    // Vertices with the long name listed; the later count is measured against this baseline.
    const int listed = vertices();

    ASSERT_TRUE(s.click("##tuning_preset"));
    // Row 1 is the long preset.
    ASSERT_TRUE(s.gui.click_id(HeadlessGui::indexed_id_in("##Combo_00", 1, "##name"), [&] { s.draw(); }));
    EXPECT_EQ(s.panel.selected_preset, std::filesystem::path("/p/long.json"));
    ASSERT_TRUE(s.click("Load"));
    EXPECT_EQ(s.panel.pending_request, SettingsRequest::load("/p/long.json"));
    s.panel.pending_request.reset();
    // The status holds the whole name, yet its drawing must still be cut.
    s.panel.preset_status = "Loaded preset `" + name + "`.";  // a status may quote it whole
    ASSERT_TRUE(s.click("Delete"));
    ASSERT_EQ(s.panel.pending_confirmation, SettingsRequest::remove("/p/long.json"));
    EXPECT_EQ(confirmation_question(s.panel, *s.panel.pending_confirmation), "Delete preset `" + shown + "`?");
    s.frame();
    // The question and the status add a few hundred characters' worth of quads, not 100,000.
    EXPECT_LT(vertices() - listed, 4 * 2 * static_cast<int>(kShownMessageChars));
    ASSERT_TRUE(s.click("Confirm"));
    EXPECT_EQ(s.panel.pending_request, SettingsRequest::remove("/p/long.json"));
    // The listed entry keeps its whole name.
    EXPECT_EQ(s.panel.preset_entries[1].name, name);
}

TEST(AnalysisHealthView, StageGridOnlyWithRows) {
    Section s(draw_health);
    const auto table = [] {
        ImGuiWindow* w = ImGui::FindWindowByName(kWindow);
        // Each table is found by its name hashed with the window's id.
        return std::pair{ImGui::TableFindByID(ImHashStr("analysis_health_counters", 0, w->ID)),
                         ImGui::TableFindByID(ImHashStr("analysis_health_nodes", 0, w->ID))};
    };
    auto [counters, nodes] = table();
    ASSERT_NE(counters, nullptr);
    // The counters table is always drawn, three columns wide.
    EXPECT_EQ(counters->ColumnsCount, 3);
    EXPECT_EQ(nodes, nullptr);  // "--" in its place
    // One stage row makes the per-stage table appear, four columns wide.
    s.health.stage_rates = {StageRateRow{"stft_views", 40, 0.25f, 1.5f, 160.0f}};
    s.frame();
    std::tie(counters, nodes) = table();
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes->ColumnsCount, 4);
}

}  // namespace
}  // namespace corvanite::app
