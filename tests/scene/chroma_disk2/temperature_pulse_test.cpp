/*
 * Tests the per-frame percept updates for sharpness temperature, pulse breathing, air twinkle and
 * the frame-rate limit. Each test builds a ProductHistories store holding a single loudness or
 * modulation record, wraps it in a frame with frame_over (optionally frozen), and calls one update
 * with scene.params. It then reads both the layer state in scene.layers and the outputs in a
 * PerceptOutputs. Repeated calls on the same scene carry the smoothed state forward, so a later
 * expectation depends on the calls before it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "percept_test_support.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

using namespace percept_test;

// Builds a store whose LoudnessStereo ring holds one record: per-ear loudness in sone and
// sharpness in acum. The warm-up goes into the stamp, and the "warm-up scales" case expects it to
// multiply the target.
ProductHistories sharpness_store(float n_left, float s_left, float n_right, float s_right, float warmup = 1.0f) {
    LoudnessRecord r;
    r.left.loudness_sone = n_left;
    r.right.loudness_sone = n_right;
    r.sharpness_din_acum = {s_left, s_right};
    r.stamp = warm_stamp(512, warmup);
    ProductHistories store;
    store.ring<P::LoudnessStereo>() = ring_of<LoudnessRecord>({r});
    return store;
}

TEST(SharpnessTemperature, TargetFromSharpnessAroundTheNeutralValue) {
    // Neutral 0.8 acum, span 1.6 acum (the defaults).
    const struct {
        const char* name;
        float n_l, s_l, n_r, s_r;
        bool two_ears;
        float warmup;
        float target;
    } cases[] = {
        {"at neutral", 5, 0.8f, 5, 0.8f, true, 1, 0},
        {"neutral + span", 5, 2.4f, 5, 2.4f, true, 1, 1},
        {"beyond: clamped", 5, 4.0f, 0, 0, false, 1, 1},
        {"half a span below", 5, 0.0f, 0, 0, false, 1, -0.5f},
        {"warm-up scales", 5, 2.4f, 0, 0, false, 0.5f, 0.5f},
        {"quiet left ear tints nothing", 0.1f, 4.0f, 0, 0, false, 1, 0},
        {"both ears quiet", 0.1f, 4.0f, 0.05f, 4.0f, true, 1, 0},
        // Loudness-weighted: 3 sone at +1, 1 sone at -0.5.
        {"weighted by loudness", 3, 2.4f, 1, 0.0f, true, 1, (3.0f * 1.0f + 1.0f * -0.5f) / 4.0f},
        {"quiet right ear has no weight", 3, 2.4f, 0.1f, 0.0f, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chroma2Scene scene;
        const ProductHistories store = sharpness_store(c.n_l, c.s_l, c.n_r, c.s_r, c.warmup);
        PerceptOutputs out;
        // A frozen frame is expected to set the layer's shift straight to the target, as checked
        // on the next lines, instead of easing toward it.
        update_sharpness_temperature(scene.params, frozen(frame_over(store, 0.0f, c.two_ears)), scene.layers.temperature, out.temperature);
        EXPECT_NEAR(out.temperature.target, c.target, 1e-6f);
        EXPECT_NEAR(scene.layers.temperature.temperature_shift, c.target, 1e-6f);
    }
}

TEST(SharpnessTemperature, DisplayedEarAndSmoothing) {
    Chroma2Scene scene;
    PerceptOutputs out;
    // Equal loudness: the left ear is shown.
    update_sharpness_temperature(scene.params, frame_over(sharpness_store(2, 1.0f, 2, 3.0f), 0.4f), scene.layers.temperature, out.temperature);
    EXPECT_EQ(out.temperature.displayed_sharpness, 1.0f);
    // The shift starts at 0, so one unfrozen step leaves it 1 - exp(-0.5) of the way to the
    // target.
    EXPECT_NEAR(scene.layers.temperature.temperature_shift, out.temperature.target * (1.0f - std::exp(-0.5f)),
                1e-6f);
    // The shift carries over from the call above, so only the displayed values are checked here.
    update_sharpness_temperature(scene.params, frame_over(sharpness_store(2, 1.0f, 2.5f, 3.0f)), scene.layers.temperature, out.temperature);
    EXPECT_EQ(out.temperature.displayed_sharpness, 3.0f);
    EXPECT_EQ(out.temperature.displayed_loudness, 2.5f);
    // An empty ring: target 0, displayed values 0.
    ProductHistories empty;
    // With no record in either ring, the target and the displayed values must fall back to 0.
    update_sharpness_temperature(scene.params, frame_over(empty), scene.layers.temperature, out.temperature);
    EXPECT_EQ(out.temperature.target, 0.0f);
    EXPECT_EQ(out.temperature.displayed_loudness, 0.0f);
}

// Builds one ear's modulation result. The fluctuation spectrum is read against the axis {1, 2, 4,
// 8} Hz set by modulation_store, so index 1 is 2 Hz.
ModulationResult modulation_ear(float clarity, float pulse_hz, float fluctuation, std::vector<float> spectrum) {
    ModulationResult r;
    r.pulse_clarity = clarity;
    r.pulse_hz = pulse_hz;
    r.fluctuation = fluctuation;
    r.fluctuation_spectrum = shared(std::move(spectrum));
    return r;
}

// Wraps both ears in one ModulationStereo record. An ear passed as {} has clarity, rate and
// fluctuation 0.
ProductHistories modulation_store(ModulationResult left, ModulationResult right, float warmup = 1.0f) {
    ModulationRecord r;
    r.modulation_axis = shared({1.0f, 2.0f, 4.0f, 8.0f});
    r.left = std::move(left);
    r.right = std::move(right);
    r.stamp = warm_stamp(512, warmup);
    ProductHistories store;
    store.ring<P::ModulationStereo>() = ring_of<ModulationRecord>({r});
    return store;
}

// Clarity above the floor is stretched over the rest of the range: (0.95 - 0.9) / (1 - 0.9) = 0.5.
// Clarity at or below the floor gives 0, and floor 0 leaves 0.3 as it is. The test expects a floor
// of 2.0 to give the same 0.5 as 0.9.
TEST(PulseBreathing, ClarityAboveTheFloorIsStretchedToOne) {
    const struct {
        float floor;
        float clarity;
        float target;
    } cases[] = {{0.9f, 0.95f, 0.5f}, {0.9f, 0.9f, 0.0f}, {0.9f, 0.5f, 0.0f}, {0.0f, 0.3f, 0.3f}, {2.0f, 0.95f, 0.5f}};
    for (const auto& c : cases) {
        Chroma2Scene scene;
        scene.params.pulse_clarity_floor = c.floor;
        const ProductHistories store = modulation_store(modulation_ear(c.clarity, 2.0f, 0, {}), {});
        PerceptOutputs out;
        update_pulse_breathing(scene.params, frozen(frame_over(store)), scene.layers.pulse, out.pulse);
        EXPECT_NEAR(scene.layers.pulse.pulse_clarity_level, c.target, 1e-5f) << c.floor << " " << c.clarity;
    }
}

// The clearer ear sets the rate: right at 0.6 beats left at 0.4, so 3 Hz is used.
TEST(PulseBreathing, PhaseAdvancesAtThePulseRateAndWrapsAtTwoPi) {
    Chroma2Scene scene;
    scene.layers.pulse.pulse_phase = 6.0f;
    const ProductHistories store =
        modulation_store(modulation_ear(0.4f, 2.0f, 0, {}), modulation_ear(0.6f, 3.0f, 0, {}));
    PerceptOutputs out;
    update_pulse_breathing(scene.params, frame_over(store, 0.1f), scene.layers.pulse, out.pulse);
    // The right ear is clearer: 3 Hz.
    EXPECT_EQ(out.pulse.rate_hz, 3.0f);
    // 3 Hz over the 0.1 passed to frame_over adds 2π · 0.3 ≈ 1.885 to 6.0, giving 7.885, which
    // wraps to about 1.602.
    EXPECT_NEAR(scene.layers.pulse.pulse_phase, std::fmod(6.0f + kTwoPi * 0.3f, kTwoPi), 1e-5f);
    EXPECT_NEAR(out.pulse.breathing_cosine, std::cos(scene.layers.pulse.pulse_phase), 1e-6f);
    // The clarity level eases from 0 toward the clearer ear's 0.6 by 1 - exp(-0.2).
    EXPECT_NEAR(scene.layers.pulse.pulse_clarity_level, 0.6f * (1.0f - std::exp(-0.2f)), 1e-6f);

    // A rate of 0 leaves the phase.
    const float held = scene.layers.pulse.pulse_phase;
    // A rate of 0 Hz must leave the phase exactly where it was.
    const ProductHistories still = modulation_store(modulation_ear(0.5f, 0.0f, 0, {}), {});
    update_pulse_breathing(scene.params, frame_over(still, 0.1f), scene.layers.pulse, out.pulse);
    EXPECT_EQ(scene.layers.pulse.pulse_phase, held);
}

// The noisier ear is picked by out.air (left 0.3 against right 0.2), not by the record's
// fluctuation. Its spectrum peaks at 0.5 at both index 1 and index 2; the first of these wins,
// which gives 2 Hz. The level is f / (f + 0.35): 0.35 gives 0.5, and 1.0 gives 1 / 1.35.
TEST(AirTwinkle, FollowsTheNoisierEarsFluctuationAndItsModulationPeak) {
    Chroma2Scene scene;
    const ProductHistories store = modulation_store(modulation_ear(0, 0, 0.35f, {0.1f, 0.5f, 0.5f, 0.2f}),
                                                    modulation_ear(0, 0, 1.0f, {0.9f, 0.1f, 0.1f, 0.1f}));
    PerceptOutputs out;
    out.air.left = 0.3f;
    out.air.right = 0.2f;
    update_air_twinkle(scene.params, frozen(frame_over(store)), out.air, scene.layers.twinkle, out.twinkle);
    // The left ear is noisier; its first largest value is at 2 Hz.
    EXPECT_EQ(out.twinkle.rate_hz, 2.0f);
    EXPECT_NEAR(scene.layers.twinkle.twinkle_level, 0.5f, 1e-6f);

    // The right ear once it is noisier.
    out.air.right = 0.4f;
    update_air_twinkle(scene.params, frozen(frame_over(store)), out.air, scene.layers.twinkle, out.twinkle);
    EXPECT_EQ(out.twinkle.rate_hz, 1.0f);
    EXPECT_NEAR(scene.layers.twinkle.twinkle_level, 1.0f / 1.35f, 1e-6f);
}

// No positive value in the spectrum means no peak: the rate is 0 and the grain clock stays put,
// yet the level still eases toward 0.5 by 1 - exp(-1).
TEST(AirTwinkle, NoNoiseOrNoPeakStopsTheTwinkle) {
    Chroma2Scene scene;
    scene.layers.twinkle.grain_clock = 100.0f;
    const ProductHistories store = modulation_store(modulation_ear(0, 0, 0.35f, {0.0f, -1.0f, 0.0f, 0.0f}), {});
    PerceptOutputs out;
    out.air.left = 0.3f;
    update_air_twinkle(scene.params, frame_over(store, 0.5f), out.air, scene.layers.twinkle, out.twinkle);
    EXPECT_EQ(out.twinkle.rate_hz, 0.0f);
    EXPECT_EQ(scene.layers.twinkle.grain_clock, 100.0f);  // frozen grain
    EXPECT_NEAR(scene.layers.twinkle.twinkle_level, 0.5f * (1.0f - std::exp(-1.0f)), 1e-6f);

    out.air.left = 1e-6f;  // at or below 1e-6: no twinkle
    // A frozen step at this air level must drop the level straight to 0.
    update_air_twinkle(scene.params, frozen(frame_over(store)), out.air, scene.layers.twinkle, out.twinkle);
    EXPECT_EQ(scene.layers.twinkle.twinkle_level, 0.0f);
}

TEST(AirTwinkle, GrainClockWrapsAt1024Cycles) {
    Chroma2Scene scene;
    scene.layers.twinkle.grain_clock = 1023.9f;
    const ProductHistories store = modulation_store(modulation_ear(0, 0, 0.35f, {0, 0, 0, 1.0f}), {});
    PerceptOutputs out;
    out.air.left = 0.3f;
    update_air_twinkle(scene.params, frame_over(store, 0.05f), out.air, scene.layers.twinkle, out.twinkle);  // 8 Hz: 0.4 cycles
    // 1023.9 + 0.4 = 1024.3, which wraps back to 0.3.
    EXPECT_NEAR(scene.layers.twinkle.grain_clock, 0.3f, 1e-3f);
}

// (1.0 - 2.0) / 1.0 = -1, the low end of the target.
TEST(SharpnessTemperature, FullSpanBelowNeutralGivesMinusOne) {
    Chroma2Scene scene;
    scene.params.temperature_neutral_acum = 2.0f;
    scene.params.temperature_span_acum = 1.0f;
    PerceptOutputs out;
    const ProductHistories store = sharpness_store(5.0f, 1.0f, 0.0f, 0.0f);
    update_sharpness_temperature(scene.params, frozen(frame_over(store, 0.0f, false)), scene.layers.temperature, out.temperature);
    EXPECT_NEAR(out.temperature.target, -1.0f, 1e-6f);
}

// Each row fits a limit of 0.22 × fps kept within 2 to 14 Hz, with the fade starting at 0.72 ×
// limit. For example, 60 fps gives 13.2 Hz and a fade start of 9.504 Hz, while 5 fps is raised to
// 2 Hz.
TEST(RateRenderability, LimitFollowsTheFrameRate) {
    const struct {
        float fps;
        float limit;
        float start;
    } cases[] = {{60.0f, 13.2f, 9.504f}, {200.0f, 14.0f, 10.08f}, {5.0f, 2.0f, 1.44f}};
    for (const auto& c : cases) {
        const RateLimit rate = rate_limit(c.fps);
        EXPECT_NEAR(rate.limit_hz, c.limit, 1e-5f);
        EXPECT_NEAR(rate.fade_start_hz, c.start, 1e-5f);
    }
    // 12 Hz keeps 0.325 of its dimming at 60 fps.
    EXPECT_NEAR(rate_fade(rate_limit(60.0f), 12.0f, 0.1f), 0.3247f, 1e-3f);
}

// A pulse_depth of 0.9 is held to 0.5, so the level is clarity 0.8 × 0.5. The twinkle spectrum
// peaks at index 2, which gives 4 Hz. Its depth 2.0 × 1 / 1.35 ≈ 1.48 is clamped to 1.
TEST(RateRenderability, PulseLevelAndTwinkleDepth) {
    Chroma2Scene scene;
    scene.params.pulse_depth = 0.9f;  // at most 0.5
    scene.params.air_twinkle = 2.0f;
    // Frozen: clarity 0.8 and twinkle 1 / 1.35 at once, the phase stays 0.
    const ProductHistories store = modulation_store(modulation_ear(0.8f, 1.5f, 1.0f, {0, 0, 1.0f, 0}), {});
    PerceptFrame f = frozen(frame_over(store));
    PerceptOutputs out;
    out.air.left = 0.3f;
    update_pulse_breathing(scene.params, f, scene.layers.pulse, out.pulse);
    update_air_twinkle(scene.params, f, out.air, scene.layers.twinkle, out.twinkle);
    EXPECT_NEAR(out.pulse.level, 0.8f * 0.5f, 1e-6f);
    EXPECT_EQ(out.twinkle.rate_hz, 4.0f);
    EXPECT_EQ(out.twinkle.depth, 1.0f);  // 1.48 clamped

    // At 5 fps any pulse of 2 Hz or more is beyond the limit.
    f.fps = 5.0f;
    const ProductHistories fast = modulation_store(modulation_ear(0.8f, 2.0f, 1.0f, {0, 0, 1.0f, 0}), {});
    f.store = &fast;
    update_pulse_breathing(scene.params, f, scene.layers.pulse, out.pulse);
    EXPECT_EQ(out.pulse.level, 0.0f);
    EXPECT_EQ(out.pulse.fade, 0.0f);
}

}  // namespace
}  // namespace corvanite
