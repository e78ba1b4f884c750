// One GUI frame of the Chroma 2 settings panel in a headless Dear ImGui context, with every
// section closed (the usual case) and with every section open (sliders, tuning sections and
// both diagnostics grids formatted).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "graphics/gui/gui_fonts.hpp"
#include "scene/chroma_disk2/chroma2_scene.hpp"

namespace corvanite {
namespace {

void panel_frame(Chroma2Scene& scene) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoSavedSettings);
    scene.settings_ui();
    ImGui::End();
    ImGui::Render();
}

void run(benchmark::State& state, bool open) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(480.0f, 9000.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    load_gui_fonts(*io.Fonts);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    Chroma2Scene scene;
    panel_frame(scene);
    if (open) {
        // Every collapsing header keeps its open state under its title in the panel window.
        ImGuiWindow* window = ImGui::FindWindowByName("panel");
        for (const char* title : {"Calibration", "Melodic current tuning", "Detection & selection", "Shape", "Motion",
                                  "Color & material", "Onset bloom tuning", "Percept calibration",
                                  "Percept diagnostics"}) {
            window->StateStorage.SetInt(window->GetID(title), 1);
        }
    }
    for (auto _ : state) {
        panel_frame(scene);
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    ImGui::DestroyContext(context);
}

void BM_Chroma2PanelFrameClosed(benchmark::State& state) { run(state, false); }
void BM_Chroma2PanelFrameAllOpen(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_Chroma2PanelFrameClosed);
BENCHMARK(BM_Chroma2PanelFrameAllOpen);

}  // namespace
}  // namespace corvanite
