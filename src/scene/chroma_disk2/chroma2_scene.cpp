/*
 * Sets up the Chroma 2 scene's fixed analysis requests and its control handling. The requirements
 * are built once, when each scene is constructed, and returned by reference afterwards; controls
 * round-trip through Chroma2Settings, which pairs params with percept_focus.
 */
#include "scene/chroma_disk2/chroma2_scene.hpp"

#include <nlohmann/json.hpp>

namespace corvanite {

Chroma2Scene::Chroma2Scene() = default;

std::unique_ptr<Scene> Chroma2Scene::boxed() { return std::make_unique<Chroma2Scene>(); }

SceneRequirements Chroma2Scene::build_requirements() {
    using P = AnalysisProduct;
    const auto latest = [](P product) { return AnalysisRequest{Retention::Latest, Retention::None, product}; };
    const auto hops8 = [](P product) { return AnalysisRequest{Retention::Hops(8), Retention::None, product}; };
    // Ten products keep only their latest item and the two onset products keep eight hops, all
    // without GPU retention.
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
    // Both fields are assigned only after the read succeeded, so the early return leaves them
    // unchanged.
    params = read->params;
    percept_focus = read->percept_focus;
    return {};
}

void Chroma2Scene::reset_analysis_state() {
    heard.reset();
    // A default PerceptLayerState brings back each layer's start values, such as the flat
    // roughness target of 1.0 and the -10 s bloom and current times.
    layers = PerceptLayerState{};
    local_clock = 0.0;
    percept_diagnostics = PerceptDiagnostics{};
}

}  // namespace corvanite
