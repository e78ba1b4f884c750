// Reading the configuration files at the largest size read (4 MiB) in the shapes that hold
// the most values per byte: keys of one object, empty objects, small numbers. Start-up
// waits for the settings and window-state files, the panel for every preset file. Then the
// settings document of many entries read and written back, as the first save does.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/file_ops.hpp"
#include "settings/json_fields.hpp"
#include "settings/persistent_settings.hpp"

namespace {

using corvanite::settings::kMaxReadFileBytes;

// `open`, then `item(0)`, `item(1)`, ... separated by commas while the text stays within
// `bytes`, then `close`.
template <typename Item>
std::string filled_to(std::string_view open, Item item, std::string_view close, std::size_t bytes) {
    std::string text(open);
    for (std::size_t i = 0;; ++i) {
        std::string next = (i == 0 ? "" : ",") + item(i);
        if (text.size() + next.size() + close.size() > bytes) {
            break;
        }
        text += next;
    }
    text += close;
    return text;
}

std::string key_and_zero(std::size_t i) { return "\"" + std::to_string(i) + "\":0"; }

std::string keys_in_one_object(std::size_t bytes) { return filled_to("{", key_and_zero, "}", bytes); }
std::string empty_objects(std::size_t bytes) {
    return filled_to("[", [](std::size_t) { return std::string("{}"); }, "]", bytes);
}
std::string small_numbers(std::size_t bytes) {
    return filled_to("[", [](std::size_t i) { return std::to_string(i % 10); }, "]", bytes);
}

void parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto parsed = corvanite::settings::parse_json_strict(text);
        if (!parsed) {
            state.SkipWithError("the text was refused");
            break;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseJsonKeysInOneObject(benchmark::State& state) { parse(state, keys_in_one_object(kMaxReadFileBytes)); }
BENCHMARK(BM_ParseJsonKeysInOneObject)->Unit(benchmark::kMillisecond);

void BM_ParseJsonEmptyObjects(benchmark::State& state) { parse(state, empty_objects(kMaxReadFileBytes)); }
BENCHMARK(BM_ParseJsonEmptyObjects)->Unit(benchmark::kMillisecond);

void BM_ParseJsonSmallNumbers(benchmark::State& state) { parse(state, small_numbers(kMaxReadFileBytes)); }
BENCHMARK(BM_ParseJsonSmallNumbers)->Unit(benchmark::kMillisecond);

// A settings file whose entries fill 4 MiB, read and written back: `range(0)` 0 puts them
// all in "scenes" (entries of scenes this build does not have, kept at every save), 1 in
// one such scene's object.
void BM_SettingsFileOfManyEntries(benchmark::State& state) {
    const std::string text = state.range(0) == 0
                                 ? filled_to(R"({"scenes":{)", key_and_zero, "}}", kMaxReadFileBytes)
                                 : filled_to(R"({"scenes":{"elsewhere":{)", key_and_zero, "}}}", kMaxReadFileBytes);
    for (auto _ : state) {
        auto read = corvanite::settings::settings_from_text(text);
        if (!read) {
            state.SkipWithError("the text was refused");
            break;
        }
        auto written = corvanite::settings::settings_to_text(*read);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_SettingsFileOfManyEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
