#include "scene/chroma_disk2/chroma2_scene.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace corvanite {

Chroma2Scene::Chroma2Scene()
    : helix(kHelixBins, 0.0f),
      bin_frequencies_hz(kHelixBins),
      audibility_gate_left(kHelixBins, 1.0f),
      audibility_gate_right(kHelixBins, 1.0f) {
    for (std::size_t k = 0; k < kHelixBins; ++k) {
        bin_frequencies_hz[k] = 27.5f * std::pow(2.0f, static_cast<float>(k) / 144.0f);
    }
    roughness_profile_target.fill(1.0f);
}

std::unique_ptr<Scene> Chroma2Scene::boxed() { return std::make_unique<Chroma2Scene>(); }

SceneRequirements Chroma2Scene::build_requirements() {
    using P = AnalysisProduct;
    const auto latest = [](P product) { return AnalysisRequest{Retention::Latest, Retention::None, product}; };
    const auto hops8 = [](P product) { return AnalysisRequest{Retention::Hops(8), Retention::None, product}; };
    const std::array<AnalysisRequest, 12> requests = {
        latest(P::CqtMagnitudeStereo), latest(P::CqtComplexStereo),    latest(P::ExcitationStereo),
        latest(P::TonalityHmsStereo),  latest(P::LoudnessStereo),      latest(P::PitchSalienceStereo),
        latest(P::DissonanceStereo),   latest(P::RoughnessStereo),     latest(P::ModulationStereo),
        latest(P::VibratoStereo),      hops8(P::OnsetEnvelopeStereo),  hops8(P::OnsetFluxSpectrumStereo),
    };
    SceneRequirements requirements;
    requirements.requests = collect_merged_requests(requests);
    requirements.emit_cqt_during_warmup = true;
    requirements.needs_globals = true;
    return requirements;
}

bool Chroma2Scene::set_render_scale(float scale) {
    params.render_scale = sanitize_render_scale(scale);
    return true;
}

Result<nlohmann::json> Chroma2Scene::serialize_controls() const {
    // The invariant keeps every number finite; the writer still never emits null.
    return chroma2_settings_to_json(Chroma2Settings{params, percept_focus});
}

Result<void> Chroma2Scene::deserialize_controls(const nlohmann::json& value) {
    auto read = chroma2_settings_from_json(value);
    if (!read) {
        return std::unexpected(std::move(read.error()).context("deserialize Chroma 2 controls"));
    }
    params = read->params;
    percept_focus = read->percept_focus;
    return {};
}

void Chroma2Scene::reset_analysis_state() {
    std::ranges::fill(helix, 0.0f);
    std::ranges::fill(audibility_gate_left, 1.0f);
    std::ranges::fill(audibility_gate_right, 1.0f);
    last_cqt_sample_index.reset();
    last_onset_sample_index.reset();
    last_dissonance_sample_index.reset();
    last_roughness_sample_index.reset();
    onset_bloom_events.fill(OnsetBloomEvent{});
    onset_mean = 0.0f;
    onset_variance = 0.0f;
    last_bloom_time = -10.0;
    last_current_time = -10.0;
    attack_trace_events.fill(AttackTraceEvent{});
    current_event_memory = CurrentEventMemory{};
    dyad_tracks.fill(DyadTrack{});
    exposure = 1.0f;
    layer_smoothing_state = LayerSmoothingState{};
    roughness_profile_target.fill(1.0f);
    roughness_profile_smoothed.fill(0.0f);
    local_clock = 0.0;
    percept_diagnostics = PerceptDiagnostics{};
}

}  // namespace corvanite
