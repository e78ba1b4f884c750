// The panel's own sections drawn in one GUI frame (layout and draw lists, no GPU): the
// Audio section with a dozen sources, the Presets section with its picker, and the
// analysis health view with every stage row.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include "app/panel/analysis_health_view.hpp"
#include "app/panel/audio_section.hpp"
#include "app/panel/presets_section.hpp"

namespace {

using namespace corvanite;

// One ImGui context serves the whole run, and each iteration builds one complete GUI frame with
// the three sections inside a single window.
void BM_PanelSectionsFrame(benchmark::State& state) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A null ini name stops ImGui from reading or writing a layout file between runs.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Fetching the texture data builds the font atlas, which ImGui needs before the first
    // `NewFrame`.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    // The source-listing callback returns nothing. The twelve sources are filled in by hand below,
    // alternating between output and input devices.
    app::ControlPanelState panel = app::ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    for (int i = 0; i < 12; ++i) {
        const auto kind = i % 2 == 0 ? audio::AudioSourceKind::OutputDevice : audio::AudioSourceKind::InputDevice;
        panel.sources.push_back(audio::AudioSource{
            "Device " + std::to_string(i),
            audio::AudioSourceIdentity{audio::AudioSourceIdentity::ById{"id" + std::to_string(i), kind}}, kind, true});
    }
    panel.selected_source = panel.sources.front();
    for (int i = 0; i < 20; ++i) {
        panel.preset_entries.push_back({"Preset " + std::to_string(i), "/p/preset-" + std::to_string(i) + ".json"});
    }
    // Selects the fourth preset so the picker shows a selection.
    panel.selected_preset = panel.preset_entries[3].path;
    panel.program_level = 71.5f;
    app::AnalysisHealthSnapshot health;
    for (const char* stage : {"stft_views", "onset", "cqt_views", "spectral_peaks", "pitch_salience", "short_power",
                              "excitation", "loudness", "dissonance", "tonality_hms", "modulation", "roughness",
                              "partial_tracks", "vibrato"}) {
        // Every stage row carries the same numbers, so the view's cost depends only on the row
        // count.
        health.stage_rates.push_back(app::StageRateRow{stage, 23, 0.25f, 3.5f, 93.75f});
    }
    health.last_publish_age = std::chrono::milliseconds(12);
    const GuiFonts fonts;
    for (auto _ : state) {
        ImGui::NewFrame();
        // A fixed window size keeps the layout identical from frame to frame.
        ImGui::SetNextWindowSize(ImVec2(280, 720));
        ImGui::Begin("configuration");
        app::analysis_health_view(health, fonts);
        app::audio_section(panel, fonts);
        app::presets_section(panel, fonts);
        ImGui::End();
        // `Render` finalizes the draw lists. Nothing is submitted to a GPU.
        ImGui::Render();
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_PanelSectionsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
