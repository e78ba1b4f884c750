/*
 * Tests the exposure, root, noise-air and roughness-tremor percept layers of the chroma_disk2
 * scene, and the fold-drive helper. Each test builds a default Chroma2Scene and fills a
 * ProductHistories store with a few hand-made records through ring_of or with_pitches. It wraps
 * the store in frame_over, usually frozen, and calls one update_* function with the scene's
 * params, the layer state and an output struct. A frozen frame makes a layer take its target at
 * once, so targets can be checked exactly, while live frames with a delta time test the easing.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "percept_test_support.hpp"
#include "scene/chroma_disk2/percept_layers.hpp"

namespace corvanite {
namespace {

using P = AnalysisProduct;

using namespace percept_test;

// Both N5 values go into n5_sone, left then right. The stamp comes from warm_stamp at sample index
// 512 with the given warm-up. The per-ear loudness_sone fields keep their defaults unless a test
// sets them.
LoudnessRecord loudness(float n5_left, float n5_right, float warmup = 1.0f) {
    LoudnessRecord r;
    r.n5_sone = {n5_left, n5_right};
    r.stamp = warm_stamp(512, warmup);
    return r;
}

// One table row. n5 is written to both ears, so the folded N5 equals n5.
struct ExposureCase {
    const char* name;
    float n5;
    float ref_sone;
    float strength;
    float warmup;
    float expected_target;
};

// Worked rows: 20/1.25 = 16, whose square root is 4. 20/2000 = 0.01 gives 0.1, which is raised to
// the 0.25 floor. 0.01 is read as 0.05, so 0.2/0.05 = 4 gives 2. Half strength expects 2.5,
// halfway between 1 and the full target of 4.
TEST(AutoExposure, TargetFollowsTheSquareRootOfTheReferenceOverN5) {
    const ExposureCase cases[] = {
        {"n5 at the reference", 20.0f, 20.0f, 1.0f, 1.0f, 1.0f},
        {"n5 a sixteenth of it", 1.25f, 20.0f, 1.0f, 1.0f, 4.0f},
        {"n5 far above: floor 0.25", 2000.0f, 20.0f, 1.0f, 1.0f, 0.25f},
        {"n5 below 0.05 counts as 0.05", 0.01f, 0.2f, 1.0f, 1.0f, 2.0f},
        {"n5 of exactly 0.05", 0.05f, 0.2f, 1.0f, 1.0f, 2.0f},
        {"strength 0 keeps 1", 1.25f, 20.0f, 0.0f, 1.0f, 1.0f},
        {"warm-up 0 keeps 1", 1.25f, 20.0f, 1.0f, 0.0f, 1.0f},
        {"half strength", 1.25f, 20.0f, 0.5f, 1.0f, 2.5f},
    };
    for (const ExposureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Chroma2Scene scene;
        scene.params.exposure_ref_sone = c.ref_sone;
        scene.params.exposure_strength = c.strength;
        ProductHistories store;
        store.ring<P::LoudnessStereo>() = ring_of<LoudnessRecord>({loudness(c.n5, c.n5, c.warmup)});
        PerceptOutputs out;
        update_exposure(scene.params, frozen(frame_over(store)), scene.heard.helix, scene.layers.exposure, out.exposure);
        EXPECT_NEAR(out.exposure.target, c.expected_target, 1e-5f);
        EXPECT_NEAR(scene.layers.exposure.exposure, c.expected_target, 1e-5f);  // frozen: the target at once
        // The effective gain is checked as the eased exposure times disk_gain, at a looser
        // tolerance than the target.
        EXPECT_NEAR(out.exposure.effective_gain, scene.layers.exposure.exposure * scene.params.disk_gain, 1e-3f);
    }
}

// This frame is not frozen and takes a 0.5 s step. With a one-second time constant the exposure
// covers 1 − e^−0.5 ≈ 0.39 of the way from 1 to the target 4, which is about 2.18.
TEST(AutoExposure, EasesWithOneSecondTimeConstantAndFoldsTheEars) {
    Chroma2Scene scene;
    ProductHistories store;
    // Two ears: sqrt((L^2 + R^2) / 2) = 1.25 gives x = 4.
    store.ring<P::LoudnessStereo>() = ring_of<LoudnessRecord>({loudness(std::sqrt(2.0f) * 1.25f, 0.0f)});
    PerceptOutputs out;
    update_exposure(scene.params, frame_over(store, 0.5f), scene.heard.helix, scene.layers.exposure, out.exposure);
    EXPECT_NEAR(out.exposure.folded_n5, 1.25f, 1e-5f);
    EXPECT_NEAR(scene.layers.exposure.exposure, 1.0f + 3.0f * (1.0f - std::exp(-0.5f)), 1e-5f);

    // One ear: only the left N5.
    Chroma2Scene one;
    // This uses a fresh scene with frame_over's third argument false. Only the left ear is read,
    // so the folded N5 is the left value, about 1.77, and not the average over both ears.
    update_exposure(one.params, frozen(frame_over(store, 0.0f, false)), one.heard.helix, one.layers.exposure, out.exposure);
    EXPECT_NEAR(out.exposure.folded_n5, std::sqrt(2.0f) * 1.25f, 1e-5f);

    // Without an item the target is 1.
    ProductHistories empty;
    // The empty store has no loudness record. Because the frame is frozen, the exposure returns
    // from its earlier target straight to exactly 1.
    update_exposure(one.params, frozen(frame_over(empty)), one.heard.helix, one.layers.exposure, out.exposure);
    EXPECT_EQ(one.layers.exposure.exposure, 1.0f);
    EXPECT_EQ(out.exposure.folded_n5, 0.0f);
}

TEST(AutoExposure, FoldAverageDriveUsesTheEffectiveGain) {
    Chroma2Scene scene;
    scene.heard.helix[3] = 0.01f;        // fold bin 3, octave 0
    scene.heard.helix[3 + 144] = 0.01f;  // fold bin 3, octave 1
    ProductHistories store;
    PerceptOutputs out;
    update_exposure(scene.params, frozen(frame_over(store)), scene.heard.helix, scene.layers.exposure, out.exposure);
    const float g = scene.params.disk_gain;  // exposure 1
    EXPECT_NEAR(out.exposure.fold_average_drive, (1.0f - std::exp(-g * 0.02f)) / 144.0f, 1e-6f);
}

// Builds a pitch result with one candidate (frequency, salience, harmonicity, in that order) in a
// shared vector, plus the ear's confidence.
PitchSalienceResult ear_with(float frequency_hz, float salience, float harmonicity, float confidence) {
    PitchSalienceResult r;
    r.candidates = std::make_shared<const std::vector<PitchCandidate>>(
        std::vector<PitchCandidate>{{frequency_hz, salience, harmonicity}});
    r.confidence = confidence;
    return r;
}

// Positions count 144 helix bins per octave above 27.5 Hz, so 55 Hz maps to 144. 14080 Hz is nine
// octaves up, 1296, and is clamped to the last bin, 1295. 20 Hz lies below 27.5 Hz and clamps to
// 0. Starting the position at 600 shows that each position was actually written.
TEST(RootCore, PositionOfTheChosenCandidateIsClampedToTheHelix) {
    const struct {
        float frequency_hz;
        float position;
    } cases[] = {{27.5f, 0.0f}, {55.0f, 144.0f}, {14080.0f, 1295.0f}, {20000.0f, 1295.0f}, {20.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency_hz);
        Chroma2Scene scene;
        scene.layers.root.root_position = 600.0f;
        const ProductHistories store = with_pitches(ear_with(c.frequency_hz, 1.0f, 1.0f, 1.0f), {});
        PerceptOutputs out;
        update_root_core(scene.params, frozen(frame_over(store)), scene.layers.root, out.root);
        EXPECT_NEAR(scene.layers.root.root_position, c.position, 1e-3f);
        EXPECT_EQ(out.root.fusion_target, 1.0f);
    }
}

// raw is salience 1 × harmonicity 0.5 × confidence 0.6 × the 0.5 passed to with_pitches, which is
// 0.15. A fusion gamma of 2 squares it to 0.0225. A presence gamma of 0 turns any positive value
// into 1.
TEST(RootCore, GammasShapeFusionAndPresence) {
    Chroma2Scene scene;
    scene.params.root_fusion_gamma = 2.0f;
    scene.params.root_presence_gamma = 0.0f;  // any candidate gives 1
    const ProductHistories store = with_pitches(ear_with(440.0f, 1.0f, 0.5f, 0.6f), {}, 0.5f);
    PerceptOutputs out;
    update_root_core(scene.params, frozen(frame_over(store)), scene.layers.root, out.root);
    const float raw = 0.5f * 0.6f * 0.5f;
    EXPECT_NEAR(out.root.fusion_target, raw * raw, 1e-6f);
    EXPECT_EQ(out.root.presence_target, 1.0f);
    EXPECT_NEAR(out.root.candidate.frequency_hz, 440.0f, 0.0f);

    // No candidate: both targets 0, even with a presence gamma of 0.
    const ProductHistories none = with_pitches({}, {});
    // With no candidate, presence must be 0 rather than 0 to the power 0. The frozen frame puts
    // the layer's presence there at once.
    update_root_core(scene.params, frozen(frame_over(none)), scene.layers.root, out.root);
    EXPECT_EQ(out.root.presence_target, 0.0f);
    EXPECT_EQ(scene.layers.root.root_presence, 0.0f);
}

TEST(RootCore, WeakFusionLeavesThePositionWhereItWas) {
    Chroma2Scene scene;
    scene.layers.root.root_position = 300.0f;
    // raw = 0.05: fusion target (gamma 0 gives 1, so use gamma 1) 0.05, not above 0.05.
    scene.params.root_fusion_gamma = 1.0f;
    const ProductHistories store = with_pitches(ear_with(880.0f, 1.0f, 0.05f, 1.0f), {});
    PerceptOutputs out;
    update_root_core(scene.params, frozen(frame_over(store)), scene.layers.root, out.root);
    EXPECT_NEAR(out.root.fusion_target, 0.05f, 1e-7f);
    EXPECT_EQ(scene.layers.root.root_position, 300.0f);
}

// Each ear scores salience × confidence: left 0.5 × 1 = 0.5, right 1 × 0.5 = 0.5, and the right
// ear wins the tie. At 0.49 the left ear wins. With one ear the right result is not read at all.
TEST(RootCore, RightEarWinsOnEqualOrLargerSalienceTimesConfidence) {
    const struct {
        float right_confidence;
        bool two_ears;
        float expected_hz;
    } cases[] = {{0.5f, true, 660.0f}, {0.49f, true, 440.0f}, {1.0f, false, 440.0f}};
    for (const auto& c : cases) {
        Chroma2Scene scene;
        const ProductHistories store =
            with_pitches(ear_with(440.0f, 0.5f, 1.0f, 1.0f), ear_with(660.0f, 1.0f, 1.0f, c.right_confidence));
        PerceptOutputs out;
        update_root_core(scene.params, frozen(frame_over(store, 0.0f, c.two_ears)), scene.layers.root, out.root);
        EXPECT_EQ(out.root.candidate.frequency_hz, c.expected_hz);
    }
}

HelixDiagnostics residue(float share_left, float share_right, std::array<float, 3> regs_left,
                         std::array<float, 3> regs_right) {
    HelixDiagnostics d;
    d.residue_share_left = share_left;
    d.residue_share_right = share_right;
    d.residue_registers_left = regs_left;
    d.residue_registers_right = regs_right;
    d.residue_left = regs_left[0] + regs_left[1] + regs_left[2];
    d.residue_right = regs_right[0] + regs_right[1] + regs_right[2];
    return d;
}

// Each ear's value is its residue share raised to noise_contrast_gamma, times a loudness weight.
// Right: 0.6² = 0.36, halved at 1 sone, gives 0.18. The silent left ear gives 0. The target takes
// the noisier ear, 0.18.
TEST(NoiseAir, NoisinessIsTheNoisierEarsShareTimesLoudnessWeight) {
    Chroma2Scene scene;
    scene.params.noise_contrast_gamma = 2.0f;
    LoudnessRecord r = loudness(1.0f, 1.0f);
    r.left.loudness_sone = 0.0f;   // a silent ear
    r.right.loudness_sone = 1.0f;  // 1 sone halves the value
    ProductHistories store;
    store.ring<P::LoudnessStereo>() = ring_of<LoudnessRecord>({r});
    PerceptOutputs out;
    update_noise_air(scene.params, frozen(frame_over(store)), residue(0.6f, 0.6f, {1, 0, 0}, {1, 0, 0}), scene.layers.air, out.air);
    EXPECT_EQ(out.air.left, 0.0f);
    EXPECT_NEAR(out.air.right, 0.36f * 0.5f, 1e-6f);
    EXPECT_NEAR(out.air.target, 0.18f, 1e-6f);
    EXPECT_NEAR(scene.layers.air.air_noisiness, 0.18f, 1e-6f);

    // Without a loudness item everything is 0.
    ProductHistories empty;
    update_noise_air(scene.params, frozen(frame_over(empty)), residue(0.6f, 0.6f, {1, 0, 0}, {1, 0, 0}), scene.layers.air, out.air);
    EXPECT_EQ(out.air.target, 0.0f);
    EXPECT_EQ(out.air.right, 0.0f);
}

// Register shares pool both ears' residues per register and divide by the total, and tilt is high
// minus low. In the weighted row, low is 1 and high is 3 out of 4, giving 0.25, 0.75 and a tilt of
// 0.5. With no residue every share and the tilt stay 0.
TEST(NoiseAir, RegisterSharesAndTilt) {
    const struct {
        const char* name;
        std::array<float, 3> left;
        std::array<float, 3> right;
        float low, mid, high, tilt;
    } cases[] = {
        {"lowest register only", {2, 0, 0}, {0, 0, 0}, 1, 0, 0, -1},
        {"highest register only", {0, 0, 3}, {0, 0, 0}, 0, 0, 1, 1},
        {"no residue", {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0},
        // Weighted by the ears' residues: left 1 (low), right 3 (high).
        {"two ears weighted", {1, 0, 0}, {0, 0, 3}, 0.25f, 0, 0.75f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chroma2Scene scene;
        ProductHistories store;
        PerceptOutputs out;
        update_noise_air(scene.params, frozen(frame_over(store)), residue(0, 0, c.left, c.right), scene.layers.air, out.air);
        const NoiseAirState& s = scene.layers.air;
        EXPECT_NEAR(s.air_register_low, c.low, 1e-6f);
        EXPECT_NEAR(s.air_register_mid, c.mid, 1e-6f);
        EXPECT_NEAR(s.air_register_high, c.high, 1e-6f);
        EXPECT_NEAR(s.air_register_tilt, c.tilt, 1e-6f);
    }
}

RoughnessRecord roughness_item(float total_left, float total_right, std::uint64_t index, float warmup = 1.0f) {
    RoughnessRecord r;
    r.band_z = shared({4.0f, 8.0f, 12.0f});
    r.left.specific = shared({0.1f, 0.2f, 0.1f});
    r.right.specific = shared({0.1f, 0.2f, 0.1f});
    r.left.total = total_left;
    r.right.total = total_right;
    r.stamp = warm_stamp(index, warmup);
    return r;
}

// With roughness_half_asper at 0.65, a total of 0.65 gives a level target of 0.5. The 600 live
// frames let the eased level settle within 1e-4 of that target.
TEST(RoughnessTremor, LevelTargetIsHalfAtTheHalfPointAndTheLevelSettlesThere) {
    Chroma2Scene scene;
    scene.params.roughness_half_asper = 0.65f;
    ProductHistories store;
    store.ring<P::RoughnessStereo>() = ring_of<RoughnessRecord>({roughness_item(0.65f, 0.65f, 1024)});
    PerceptOutputs out;
    for (int i = 0; i < 600; ++i) {  // 10 s at 60 fps
        update_roughness_tremor(scene.params, frame_over(store), scene.layers.tremor, out.tremor);
    }
    EXPECT_NEAR(out.tremor.total, 0.65f, 1e-6f);
    EXPECT_NEAR(out.tremor.level_target, 0.5f, 1e-6f);
    EXPECT_NEAR(scene.layers.tremor.roughness_level, 0.5f, 1e-4f);
    EXPECT_EQ(scene.layers.tremor.last_roughness_sample_index, 1024u);

    // Warm-up halves the target.
    store.ring<P::RoughnessStereo>() = ring_of<RoughnessRecord>({roughness_item(0.65f, 0.65f, 1536, 0.5f)});
    // A new record at index 1536 with warm-up 0.5 halves the target to 0.25. The frozen frame
    // moves the level straight there.
    update_roughness_tremor(scene.params, frozen(frame_over(store)), scene.layers.tremor, out.tremor);
    EXPECT_NEAR(out.tremor.level_target, 0.25f, 1e-6f);
    EXPECT_NEAR(scene.layers.tremor.roughness_level, 0.25f, 1e-5f);
}

// An empty ring clears the remembered sample index and resets every target-profile entry to 1,
// whatever it held before. After this one 0.3 s frame the level is expected at 0.8·e^−1 ≈ 0.294.
TEST(RoughnessTremor, EmptyRingFlattensTheTargetAndLetsTheLevelEaseToZero) {
    Chroma2Scene scene;
    scene.layers.tremor.roughness_profile_target.fill(3.0f);
    scene.layers.tremor.roughness_profile_smoothed.fill(0.8f);
    scene.layers.tremor.last_roughness_sample_index = 7;
    ProductHistories store;
    PerceptOutputs out;
    update_roughness_tremor(scene.params, frame_over(store, 0.3f), scene.layers.tremor, out.tremor);
    EXPECT_FALSE(scene.layers.tremor.last_roughness_sample_index.has_value());
    for (float v : scene.layers.tremor.roughness_profile_target) {
        EXPECT_EQ(v, 1.0f);
    }
    EXPECT_NEAR(scene.layers.tremor.roughness_level, 0.8f * std::exp(-1.0f), 1e-5f);
}

// fold_drive_at sums the curve 1 − e^(−g·v) over every octave at the position's pitch class.
// Octaves 0 and 4 therefore both count at bin 10. An empty helix gives 0.
TEST(FoldDrive, SumsTheOctavesAtThePitchClass) {
    std::vector<float> helix(kHelixBins, 0.0f);
    EXPECT_EQ(fold_drive_at({}, 10.0f, 5.0f), 0.0f);
    helix[10] = 0.1f;
    helix[10 + 144 * 4] = 0.2f;
    helix[11 + 144 * 4] = std::numeric_limits<float>::quiet_NaN();  // counts 0
    const float g = 5.0f;
    const float expected = (1.0f - std::exp(-g * 0.1f)) + (1.0f - std::exp(-g * 0.2f));
    EXPECT_NEAR(fold_drive_at(helix, g, 10.0f), expected, 1e-6f);
    EXPECT_NEAR(fold_drive_at(helix, g, 10.0f + 144.0f * 7), expected, 5e-5f);  // same pitch class (phase rounding)
    // Half way to bin 11: half of each sample (the NaN neighbour counts 0).
    const float half = (1.0f - std::exp(-g * 0.05f)) + (1.0f - std::exp(-g * 0.1f));
    // At 10.5 the magnitudes are interpolated before the curve is applied. Octave 0 gives half of
    // 0.1, since bin 11 is 0. Octave 4 gives half of 0.2, since the NaN neighbour counts 0.
    EXPECT_NEAR(fold_drive_at(helix, g, 10.5f), half, 1e-6f);
    EXPECT_EQ(fold_drive_at(helix, -1.0f, 10.0f), 0.0f);  // a negative gain counts 0
}

}  // namespace
}  // namespace corvanite
