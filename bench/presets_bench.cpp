// The preset work the panel waits for between two frames: listing the presets folder
// (every file read, parsed and sorted by its lower-cased name), which runs at start-up
// and after every save or delete, and the name rules of one save.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "app/panel/control_panel_state.hpp"
#include "app/settings_application.hpp"
#include "scene/scene_catalog.hpp"
#include "settings/presets.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvanite;

// A folder of `count` presets, each holding the whole tuning of this build's scenes.
fs::path preset_folder(int count) {
    const fs::path dir = fs::temp_directory_path() / ("corvanite-bench-presets-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(count));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SceneManager scenes = SceneCatalog::build();
    const app::ControlPanelState panel =
        app::ControlPanelState::create([] { return std::vector<audio::AudioSource>{}; });
    settings::PresetDocument doc{{}, app::snapshot_persistent_settings(panel, scenes)};
    for (int i = 0; i < count; ++i) {
        doc.name = "Preset \xC3\x89t\xC3\xA9 " + std::to_string((i * 7919) % count);
        std::ofstream(dir / ("preset-" + std::to_string(i) + ".json")) << settings::preset_to_text(doc).value();
    }
    return dir;
}

void BM_ReadPresetDirectory(benchmark::State& state) {
    const fs::path dir = preset_folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto listed = settings::read_preset_directory(dir);
        benchmark::DoNotOptimize(listed);
    }
    fs::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadPresetDirectory)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_PresetNameRules(benchmark::State& state) {
    const std::string typed = "  Late Night \xE2\x80\x94 \xC3\x89t\xC3\xA9 / Mix 2\xC2\xA0";
    for (auto _ : state) {
        auto name = settings::checked_preset_name(typed);
        auto stem = settings::preset_file_stem(*name);
        auto lower = settings::unicode_lowercase(*name);
        benchmark::DoNotOptimize(stem);
        benchmark::DoNotOptimize(lower);
    }
}
BENCHMARK(BM_PresetNameRules);

}  // namespace
