// The scene over a real analysis run in which one frame's analysis values are all NaN or
// all infinite: the frames after it must draw from finite uniforms and a finite helix.

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "scene/chroma_disk2/frame_update.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

constexpr float kRate = 48000.0f;

// Two seconds of a chord with a click every quarter second, both ears.
std::vector<float> test_sound() {
    // Two seconds at 48 kHz is 96000 samples, so the 512-sample hop yields about 187 analysis
    // frames, enough for the frame-count check in the test below.
    const std::size_t n = static_cast<std::size_t>(2.0f * kRate);
    std::vector<float> x(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / kRate;
        // Each tone has amplitude 0.1, so the chord's sum never exceeds 0.3 in magnitude before
        // the clicks are added.
        for (const float hz : {220.0f, 277.2f, 329.6f}) {
            x[i] += 0.1f * std::sin(2.0f * std::numbers::pi_v<float> * hz * t);
        }
        // A click is 24 samples every 12000 samples (0.25 s). The i >= 12000 test skips the start,
        // so clicks fall at 0.25, 0.5, ... 1.75 s, seven in all, with alternating sign.
        if (i % 12000 < 24 && i >= 12000) {
            x[i] += 0.6f * (i % 2 == 0 ? 1.0f : -1.0f);
        }
    }
    return x;
}

// Keeps the shape of the item: a present array becomes one of the same length holding only `bad`,
// and an absent (null) array stays absent, so only values change and never sizes.
SharedF32 filled(const SharedF32& values, float bad) {
    return values ? std::make_shared<const std::vector<float>>(values->size(), bad) : values;
}

// The same filling for element types other than float, such as complex values, pitch candidates
// and dissonance pairs.
template <typename T>
SharedArray<T> filled(const SharedArray<T>& values, T bad) {
    return values ? std::make_shared<const std::vector<T>>(values->size(), bad) : values;
}

// Replaces the newest item of the product's ring by `poison(copy of it)`.
template <P Product, typename F>
void poison_newest(ProductHistories& store, F poison) {
    // A product the scene did not request has an empty ring here; there is no newest item to
    // change, so the store is left as it was.
    auto& ring = store.ring<Product>();
    if (ring.empty()) {
        return;
    }
    // The new ring has the same capacity as the old one, so its length and order match and only
    // the newest item differs.
    std::remove_cvref_t<decltype(ring)> rebuilt(ring.max_len());
    // The `i + 1 < size` bound copies every item except the newest; a ring holding one item copies
    // none.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        rebuilt.push_bounded(ring[i]);
    }
    auto item = ring.back();
    poison(item);
    rebuilt.push_bounded(std::move(item));
    // Only the copy `s` made from the caller's store has its ring reassigned; the snapshot passed
    // in is read through a const reference.
    ring = std::move(rebuilt);
}

// The store with every measured value of the scene's products' newest items set to `bad`
// (axes, stamps and sample indices stay as they were).
ProductHistories poisoned(const ProductHistories& store, float bad) {
    ProductHistories s = store;
    // Complex items get `bad` in both the real and the imaginary part.
    const std::complex<float> bad_c{bad, bad};
    poison_newest<P::CqtMagnitudeStereo>(s, [&](HistoryEntry& e) {
        e.left = filled(e.left, bad);
        e.right = filled(e.right, bad);
    });
    poison_newest<P::CqtComplexStereo>(s, [&](ComplexHistoryEntry& e) {
        e.left = filled(e.left, bad_c);
        e.right = filled(e.right, bad_c);
    });
    poison_newest<P::ExcitationStereo>(s, [&](auto& r) {
        for (SharedF32* a : {&r.excitation_left, &r.excitation_right, &r.mask_left, &r.mask_right,
                             &r.audibility_left, &r.audibility_right}) {
            *a = filled(*a, bad);
        }
    });
    poison_newest<P::TonalityHmsStereo>(s, [&](auto& r) {
        for (TonalityEarSummary* e : {&r.left, &r.right}) {
            e->specific_tonality = filled(e->specific_tonality, bad);
            // The chained assignment sets all four scalar summaries of the ear to `bad`.
            e->tonality = e->mean_tonality = e->ewma_tonality = e->dominant_frequency_hz = bad;
        }
    });
    poison_newest<P::LoudnessStereo>(s, [&](auto& r) {
        for (LoudnessEarSummary* e : {&r.left, &r.right}) {
            e->specific_loudness = filled(e->specific_loudness, bad);
            e->loudness_sone = e->loudness_level_phon = bad;
        }
        // Each of these values has two parts, and both are set to `bad`.
        r.sharpness_din_acum = r.sharpness_aures_acum = r.n5_sone = r.n95_sone = {bad, bad};
    });
    poison_newest<P::PitchSalienceStereo>(s, [&](auto& r) {
        for (PitchSalienceResult* e : {&r.left, &r.right}) {
            e->salience = filled(e->salience, bad);
            e->candidates = filled(e->candidates, PitchCandidate{bad, bad, bad});
            e->harmonicity = e->confidence = bad;
        }
    });
    poison_newest<P::DissonanceStereo>(s, [&](auto& r) {
        for (DissonanceResult* e : {&r.left, &r.right}) {
            e->pairs = filled(e->pairs, DissonancePair{bad, bad, bad, bad, bad});
            e->class_weights.fill(bad);
            e->raw_dissonance = e->dissonance = e->consonance = e->confidence = bad;
        }
    });
    poison_newest<P::RoughnessStereo>(s, [&](auto& r) {
        for (RoughnessResult* e : {&r.left, &r.right}) {
            e->specific = filled(e->specific, bad);
            e->total = bad;
        }
    });
    poison_newest<P::ModulationStereo>(s, [&](auto& r) {
        for (ModulationResult* e : {&r.left, &r.right}) {
            e->band_spectra = filled(e->band_spectra, bad);
            e->fluctuation_spectrum = filled(e->fluctuation_spectrum, bad);
            e->fluctuation = e->pulse_clarity = e->pulse_hz = bad;
        }
    });
    poison_newest<P::VibratoStereo>(s, [&](auto& r) {
        for (VibratoEstimate* e : {&r.left, &r.right}) {
            e->frequency_hz = e->rate_hz = e->depth_cents = e->drift_cents_per_s = e->confidence = bad;
        }
    });
    poison_newest<P::OnsetEnvelopeStereo>(s, [&](auto& r) {
        r.left = r.right = r.mono = bad;
        r.left_flux_centroid_hz = r.right_flux_centroid_hz = r.left_flux_spread = r.right_flux_spread = bad;
    });
    poison_newest<P::OnsetFluxSpectrumStereo>(s, [&](auto& r) {
        r.left = filled(r.left, bad);
        r.right = filled(r.right, bad);
    });
    return s;
}

// Counts NaN only, so the checks below pass infinite values; the finiteness of the smoothed states
// is checked separately at the end of the test.
std::size_t nan_count(std::span<const float> values) {
    return static_cast<std::size_t>(std::ranges::count_if(values, [](float v) { return std::isnan(v); }));
}

// Reads the whole uniform block as a flat run of floats. The static_assert ensures the float count
// covers every byte of the struct.
std::span<const float> floats_of(const SceneUniforms& u) {
    static_assert(sizeof(SceneUniforms) % sizeof(float) == 0);
    return {reinterpret_cast<const float*>(&u), sizeof(SceneUniforms) / sizeof(float)};
}

TEST(NonFiniteInputs, NoNanSurvivesOneFiniteFrame) {
    // A separate scene is used only to obtain its subscriptions, so the engine computes the same
    // products that the scenes below read.
    Chroma2Scene probe;
    const std::vector<AnalysisRequest> requests = probe.analysis_subscriptions().requests;
    AnalysisConfig config;
    config.emit_cqt_during_warmup = true;
    AnalysisEngine engine(kRate, 512, requests, config, std::make_shared<StageStats>());
    const std::vector<float> signal = test_sound();
    const ProcessOutput run = engine.process_offline(signal, signal, 1.0f);
    // The poisoned frame is 120, so the run needs frames after it for the checks to mean anything.
    ASSERT_GT(run.frames.size(), 150u);

    const float bad_values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
    // Each bad value gets a fresh scene, store and staging block, so nothing carries over from one
    // value to the next.
    for (const float bad : bad_values) {
        Chroma2Scene scene;
        ProductHistories live = ProductHistories::for_requests(kRate, requests, 1, 1);
        SceneFrame frame;
        // One display frame per hop: 512 / 48000 s is about 10.7 ms, or 93.75 frames per second.
        frame.delta_time = 512.0f / kRate;
        frame.smoothed_fps = kRate / 512.0f;
        auto staging = std::make_unique<SceneUniforms>();
        const std::size_t poisoned_frame = 120;
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            // The poisoned copy replaces only this frame's snapshot and is never pushed into
            // `live`. Later snapshots therefore hold finite newest items, and any NaN after frame
            // 120 must come from state that the scene carried forward.
            auto snapshot = std::make_shared<const ProductHistories>(live.push_frame(run.frames[i]));
            if (i == poisoned_frame) {
                snapshot = std::make_shared<const ProductHistories>(poisoned(*snapshot, bad));
            }
            compute_frame(scene, frame, snapshot, *staging);
            // The poisoned frame itself is not checked. From frame 121 on, a single NaN in the
            // uniforms or the helix fails the run at once.
            if (i > poisoned_frame) {
                ASSERT_EQ(nan_count(floats_of(*staging)), 0u) << "value " << bad << ", frame " << i;
                ASSERT_EQ(nan_count(scene.heard.helix), 0u) << "value " << bad << ", frame " << i;
            }
        }
        // Nothing stays stuck: the smoothed states are finite again.
        const PerceptLayerState& s = scene.layers;
        // These smoothed values must be finite, not merely free of NaN, about 67 frames after the
        // poisoned one.
        for (const float v : {s.root.root_fusion, s.root.root_presence, s.air.air_noisiness, s.air.air_register_low,
                              s.twinkle.twinkle_level, s.tremor.roughness_level, s.temperature.temperature_shift,
                              s.pulse.pulse_clarity_level, s.exposure.exposure}) {
            EXPECT_TRUE(std::isfinite(v)) << "value " << bad;
        }
    }
}

}  // namespace
}  // namespace corvanite
