// The settings document's JSON work that the debounced saving does at most every 250 ms:
// a snapshot compared with the last saved document, and, after a change, its text.

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "settings/persistent_settings.hpp"

namespace {

using corvanite::settings::Json;
using corvanite::settings::PersistentSettings;

// A document shaped like the Chroma 2 controls: 45 numbers and a fold name in "params",
// 20 numbers in "melodic_current", and the focus name.
PersistentSettings chroma2_like_document(bool reversed_members) {
    Json params = Json::object();
    Json melodic = Json::object();
    for (int i = 0; i < 45; ++i) {
        const int k = reversed_members ? 44 - i : i;
        params["control_" + std::to_string(k)] = static_cast<double>(0.1f * static_cast<float>(k + 1));
    }
    for (int i = 0; i < 20; ++i) {
        const int k = reversed_members ? 19 - i : i;
        melodic["trail_" + std::to_string(k)] = static_cast<double>(0.2f * static_cast<float>(k + 1));
    }
    params["stereo_fold"] = "quadratic_mean";
    params["melodic_current"] = std::move(melodic);
    PersistentSettings settings;
    settings.active_scene = "chroma_disk2";
    settings.scenes["chroma_disk2"] = Json{{"params", std::move(params)}, {"percept_focus", "all"}};
    settings.scenes["chroma_disk"] = Json{{"gain", 1.5}, {"mode", "rings"}};
    return settings;
}

void BM_SettingsSnapshotEquality(benchmark::State& state) {
    const PersistentSettings a = chroma2_like_document(false);
    const PersistentSettings b = chroma2_like_document(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
    }
}
BENCHMARK(BM_SettingsSnapshotEquality);

void BM_SettingsToText(benchmark::State& state) {
    const PersistentSettings settings = chroma2_like_document(false);
    for (auto _ : state) {
        auto text = corvanite::settings::settings_to_text(settings);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SettingsToText);

void BM_SettingsFromText(benchmark::State& state) {
    const std::string text = corvanite::settings::settings_to_text(chroma2_like_document(false)).value();
    for (auto _ : state) {
        auto settings = corvanite::settings::settings_from_text(text);
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(BM_SettingsFromText);

}  // namespace
