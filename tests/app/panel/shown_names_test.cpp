#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panel/control_panel_state.hpp"
#include "app/panel/shown_text.hpp"

namespace corvanite::app {
namespace {

// Every text of the panel that comes from outside reaches the fonts.
TEST(ShownNames, EveryOutsideTextOfThePanelIsVisited) {
    const auto source = [](std::string label, std::string id) {
        return audio::AudioSource{label,
                                  audio::AudioSourceIdentity{audio::AudioSourceIdentity::ById{
                                      std::move(id), audio::AudioSourceKind::OutputDevice}},
                                  audio::AudioSourceKind::OutputDevice, true};
    };
    ControlPanelState panel = ControlPanelState::create([&] {
        return std::vector<audio::AudioSource>{source("G\xC5\x82o\xC5\x9bniki", "a"), source("Mix ## B", "b")};
    });
    panel.selected_source->label = "Selected (old label)";
    panel.preset_entries = {{"Noc \xC5\x82" "agodny", "/p/noc.json"}};
    panel.preset_name = "typed";
    panel.preset_status = "status";
    panel.settings_warning = "warning /home/\xD0\x94/.config";
    panel.gpu_name = "gpu";
    panel.pending_confirmation = settings::SettingsRequest::remove("/p/\xE3\x82\xB9.json");
    panel.capture_status = audio::CaptureStatus::failed("device \xE3\x82\xB9 gone");
    std::vector<std::string> seen;
    for_each_shown_name(panel, [&](std::string_view text) { seen.emplace_back(text); });
    const std::vector<std::string> expected = {
        "G\xC5\x82o\xC5\x9bniki", "Mix ## B", "Selected (old label)", "Noc \xC5\x82" "agodny", "typed", "status",
        "warning /home/\xD0\x94/.config", "gpu", "", "/p/\xE3\x82\xB9.json", "device \xE3\x82\xB9 gone"};
    EXPECT_EQ(seen, expected);
}

// The fonts get the characters the panel draws of a long text, not the whole text: a name
// of 100,000 distinct characters would otherwise ask the atlas for tens of thousands of glyphs.
TEST(ShownNames, ALongTextIsVisitedAsFarAsThePanelDrawsIt) {
    std::string name;
    for (char32_t c = 0x4E00; name.size() < 300000; ++c) {  // CJK ideographs, three bytes each
        name += static_cast<char>(0xE0 | (c >> 12));
        name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (c & 0x3F));
    }
    ControlPanelState panel = ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    panel.preset_entries = {{name, "/p/long.json"}};
    panel.preset_status = name;
    std::vector<std::string> seen;
    for_each_shown_name(panel, [&](std::string_view text) { seen.emplace_back(text); });
    const std::vector<std::string> expected = {name.substr(0, 3 * kShownNameChars), "",
                                               name.substr(0, 3 * kShownMessageChars), ""};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace corvanite::app
