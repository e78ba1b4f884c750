/*
 * Tests Chroma2Scene: its fixed identity and analysis requests, the values a newly built scene
 * starts with, and reset_analysis_state. The reset test puts a non-start value into a sample of
 * each state group, including heard spectra, layer trackers, clocks and diagnostics, and also
 * changes the controls, bin tables, seen run and freeze state. It then calls the reset and
 * compares the first set against a fresh scene and the second against what was stored. Shared
 * pointers are compared by identity, so the reset must keep the same objects rather than rebuild
 * equal ones.
 */
#include "scene/chroma_disk2/chroma2_scene.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

using P = AnalysisProduct;

TEST(Chroma2Scene, FreshSceneReportsItsIdentityAndRequests) {
    const Chroma2Scene scene;
    EXPECT_EQ(scene.id(), "chroma_disk2");
    EXPECT_EQ(scene.display_name(), "Chroma 2");
    EXPECT_EQ(scene.render_scale(), 0.8f);
    EXPECT_TRUE(scene.uses_post_processing());
    // A fresh scene asks for no GPU history rows: the value equals a default FeatureRingRows.
    EXPECT_EQ(scene.required_gpu_history_rows(), FeatureRingRows{});

    // Twelve products in a fixed order, none of them kept on the GPU.
    const SceneRequirements requirements = scene.analysis_subscriptions();
    EXPECT_TRUE(requirements.emit_cqt_during_warmup);
    EXPECT_TRUE(requirements.needs_globals);
    const P expected[] = {P::CqtMagnitudeStereo, P::CqtComplexStereo,    P::ExcitationStereo,
                          P::TonalityHmsStereo,  P::LoudnessStereo,      P::PitchSalienceStereo,
                          P::DissonanceStereo,   P::RoughnessStereo,     P::ModulationStereo,
                          P::VibratoStereo,      P::OnsetEnvelopeStereo, P::OnsetFluxSpectrumStereo};
    ASSERT_EQ(requirements.requests.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        const AnalysisRequest& r = requirements.requests[i];
        EXPECT_EQ(r.product, expected[i]) << i;
        EXPECT_EQ(r.gpu_retention, Retention::None) << i;
        // The first ten products keep only their latest value on the CPU; the onset envelope and
        // flux spectrum at indexes 10 and 11 keep eight hops.
        EXPECT_EQ(r.cpu_retention, i < 10 ? Retention::Latest : Retention::Hops(8)) << i;
    }
    // Asked anew at every use: the same value every time.
    EXPECT_EQ(scene.analysis_subscriptions(), requirements);
}

TEST(Chroma2Scene, StartValues) {
    const Chroma2Scene scene;
    // Bins run 144 per octave up from 27.5 Hz: bin 144 is one octave up at 55 Hz and bin 1152 is
    // eight octaves up at 27.5 × 256 = 7040 Hz. Bin 1295 is not an exact power of two, so it is
    // checked to within 0.01 Hz.
    ASSERT_EQ(scene.bin_tables.bin_frequencies_hz.size(), kHelixBins);
    EXPECT_EQ(scene.bin_tables.bin_frequencies_hz[0], 27.5f);
    EXPECT_EQ(scene.bin_tables.bin_frequencies_hz[144], 55.0f);
    EXPECT_EQ(scene.bin_tables.bin_frequencies_hz[1152], 7040.0f);
    EXPECT_NEAR(scene.bin_tables.bin_frequencies_hz[1295], 27.5 * std::pow(2.0, 1295.0 / 144.0), 0.01);
    EXPECT_TRUE(std::ranges::is_sorted(scene.bin_tables.bin_frequencies_hz));
    // The helix starts silent while both audibility gates start fully open at 1.0.
    EXPECT_EQ(scene.heard.helix, std::vector<float>(kHelixBins, 0.0f));
    EXPECT_EQ(scene.heard.audibility_gate_left, std::vector<float>(kHelixBins, 1.0f));
    EXPECT_EQ(scene.heard.audibility_gate_right, std::vector<float>(kHelixBins, 1.0f));
    // The STFT positions, gate coefficients and tonality bands all start empty.
    EXPECT_TRUE(scene.bin_tables.bin_stft_positions.empty());
    EXPECT_TRUE(scene.bin_tables.gate_coefficients.empty());
    EXPECT_TRUE(scene.bin_tables.bin_tonality_bands.empty());
    EXPECT_EQ(scene.params, Chroma2Params{});
    EXPECT_EQ(scene.percept_focus, PerceptFocus::All);
    for (const AttackTraceEvent& e : scene.layers.current.attack_trace_events) {
        EXPECT_FALSE(e.active);
        // Inactive trace events hold -1 in both link fields.
        EXPECT_EQ(e.link_strength, -1.0f);
        EXPECT_EQ(e.link_gap, -1.0f);
    }
    // Both launch times start at -10.
    EXPECT_EQ(scene.layers.current.last_current_time, -10.0f);
    EXPECT_EQ(scene.layers.blooms.last_bloom_time, -10.0f);
    EXPECT_EQ(scene.layers.exposure.exposure, 1.0f);
    // The roughness profile target starts at 1 in every slot while the smoothed profile starts at
    // 0.
    EXPECT_TRUE(std::ranges::all_of(scene.layers.tremor.roughness_profile_target, [](float v) { return v == 1.0f; }));
    EXPECT_TRUE(std::ranges::all_of(scene.layers.tremor.roughness_profile_smoothed, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(scene.freeze.capture_frame_rate, 60.0f);
    EXPECT_FALSE(scene.seen_run.seen_generation.has_value());
    EXPECT_FALSE(scene.gpu.has_value());
}

TEST(Chroma2Scene, ResetRestoresAnalysisStateAndKeepsControlsTablesAndFreeze) {
    Chroma2Scene scene;
    // Everything the update would have changed.
    std::ranges::fill(scene.heard.helix, 0.7f);
    std::ranges::fill(scene.heard.audibility_gate_left, 0.2f);
    std::ranges::fill(scene.heard.audibility_gate_right, 0.3f);
    scene.heard.last_cqt_sample_index = 512;
    scene.layers.onsets.last_onset_sample_index = 1024;
    scene.layers.braces.last_dissonance_sample_index = 1536;
    scene.layers.tremor.last_roughness_sample_index = 2048;
    scene.layers.blooms.onset_bloom_events[3].active = true;
    scene.layers.blooms.onset_bloom_events[3].profile[10] = {1, 2, 3, 4};
    scene.layers.current.attack_trace_events[5] = AttackTraceEvent{{}, 2, 1.0f, 0.5f, 1.0f, 0.4f, 0.3f, 0.2f, true};
    scene.layers.current.current_event_memory.transition_memory[2][3] = 0.5f;
    scene.layers.current.current_event_memory.has_previous_event = true;
    scene.layers.braces.dyad_tracks[15].active = true;
    scene.layers.braces.dyad_tracks[15].beat_phase = 3.14f;
    scene.layers.onsets.onset_mean = 0.4f;
    scene.layers.onsets.onset_variance = 0.1f;
    scene.layers.blooms.last_bloom_time = 4.0f;
    scene.layers.current.last_current_time = 5.0f;
    scene.layers.exposure.exposure = 2.5f;
    scene.layers.pulse.pulse_phase = 1.0f;
    scene.layers.twinkle.grain_clock = 100.0f;
    scene.layers.tremor.roughness_profile_target.fill(0.5f);
    scene.layers.tremor.roughness_profile_smoothed.fill(0.5f);
    scene.local_clock = 12.0f;
    scene.percept_diagnostics.helix.raw_sum = 3.0f;
    scene.percept_diagnostics.onsets.bloom_triggered = true;
    // Everything the reset must keep.
    scene.params.disk_gain = 77.0f;
    scene.percept_focus = PerceptFocus::PitchRays;
    scene.bin_tables.bin_stft_positions.assign(kHelixBins, 1.5f);
    scene.bin_tables.gate_coefficients.assign(kHelixBins, 0.25f);
    scene.bin_tables.tables_sample_rate = 44100.0f;
    scene.bin_tables.tables_hop = 512;
    scene.bin_tables.bin_tonality_bands.assign(kHelixBins, BinBandPosition{3, 0.5f});
    scene.bin_tables.tables_band_list = std::make_shared<const std::vector<float>>(53, 100.0f);
    scene.seen_run.seen_generation = 4;
    scene.seen_run.seen_sample_rate = 44100.0f;
    scene.freeze.freeze_analysis = true;
    scene.freeze.recapture_pending = true;
    scene.freeze.capture_frame_rate = 30.0f;
    // Kept as pointers so the checks after the reset can show the reset leaves these same shared
    // objects in place.
    scene.freeze.frozen_snapshot = std::make_shared<const ProductHistories>(ProductHistories::create(48000.0f));
    const auto band_list = scene.bin_tables.tables_band_list;
    const auto frozen = scene.freeze.frozen_snapshot;

    scene.reset_analysis_state();

    const Chroma2Scene fresh;
    EXPECT_EQ(scene.heard.helix, fresh.heard.helix);
    EXPECT_EQ(scene.heard.audibility_gate_left, fresh.heard.audibility_gate_left);
    EXPECT_EQ(scene.heard.audibility_gate_right, fresh.heard.audibility_gate_right);
    // All four last-seen sample indexes must be cleared by the reset.
    EXPECT_FALSE(scene.heard.last_cqt_sample_index || scene.layers.onsets.last_onset_sample_index ||
                 scene.layers.braces.last_dissonance_sample_index || scene.layers.tremor.last_roughness_sample_index);
    for (std::size_t i = 0; i < kOnsetBloomSlots; ++i) {
        EXPECT_FALSE(scene.layers.blooms.onset_bloom_events[i].active);
        EXPECT_EQ(scene.layers.blooms.onset_bloom_events[i].profile, fresh.layers.blooms.onset_bloom_events[i].profile);
    }
    for (const AttackTraceEvent& e : scene.layers.current.attack_trace_events) {
        EXPECT_FALSE(e.active);
        // The event set above had a glint count of 2, and the reset must bring it back to zero as
        // well as clearing the active flag.
        EXPECT_EQ(e.glint_count, 0u);
        EXPECT_EQ(e.link_strength, -1.0f);
        EXPECT_EQ(e.link_gap, -1.0f);
    }
    EXPECT_EQ(scene.layers.current.current_event_memory.transition_memory[2][3], 0.0f);
    EXPECT_FALSE(scene.layers.current.current_event_memory.has_previous_event);
    EXPECT_FALSE(scene.layers.braces.dyad_tracks[15].active);
    EXPECT_EQ(scene.layers.braces.dyad_tracks[15].beat_phase, 0.0f);
    EXPECT_EQ(scene.layers.onsets.onset_mean, 0.0f);
    EXPECT_EQ(scene.layers.onsets.onset_variance, 0.0f);
    EXPECT_EQ(scene.layers.blooms.last_bloom_time, -10.0f);
    EXPECT_EQ(scene.layers.current.last_current_time, -10.0f);
    EXPECT_EQ(scene.layers.exposure.exposure, 1.0f);
    EXPECT_EQ(scene.layers.pulse.pulse_phase, 0.0f);
    EXPECT_EQ(scene.layers.twinkle.grain_clock, 0.0f);
    EXPECT_EQ(scene.layers.tremor.roughness_profile_target, fresh.layers.tremor.roughness_profile_target);
    EXPECT_EQ(scene.layers.tremor.roughness_profile_smoothed, fresh.layers.tremor.roughness_profile_smoothed);
    EXPECT_EQ(scene.local_clock, 0.0f);
    EXPECT_EQ(scene.percept_diagnostics.helix.raw_sum, 0.0f);
    EXPECT_FALSE(scene.percept_diagnostics.onsets.bloom_triggered);

    EXPECT_EQ(scene.params.disk_gain, 77.0f);
    EXPECT_EQ(scene.percept_focus, PerceptFocus::PitchRays);
    // The frequency table is kept, and so are the tables that depend on the sample rate, whose
    // values and sizes were set above.
    EXPECT_EQ(scene.bin_tables.bin_frequencies_hz, fresh.bin_tables.bin_frequencies_hz);
    EXPECT_EQ(scene.bin_tables.bin_stft_positions, std::vector<float>(kHelixBins, 1.5f));
    EXPECT_EQ(scene.bin_tables.gate_coefficients, std::vector<float>(kHelixBins, 0.25f));
    EXPECT_EQ(scene.bin_tables.tables_sample_rate, 44100.0f);
    EXPECT_EQ(scene.bin_tables.tables_hop, 512u);
    EXPECT_EQ(scene.bin_tables.bin_tonality_bands.size(), kHelixBins);
    EXPECT_EQ(scene.bin_tables.tables_band_list, band_list);
    // The seen run identity survives the reset along with the freeze flags and the pending
    // recapture.
    EXPECT_EQ(scene.seen_run.seen_generation, 4u);
    EXPECT_EQ(scene.seen_run.seen_sample_rate, 44100.0f);
    EXPECT_TRUE(scene.freeze.freeze_analysis);
    EXPECT_TRUE(scene.freeze.recapture_pending);
    EXPECT_EQ(scene.freeze.capture_frame_rate, 30.0f);
    EXPECT_EQ(scene.freeze.frozen_snapshot, frozen);
}

}  // namespace
}  // namespace corvanite
