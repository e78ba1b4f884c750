// Stage hot paths that must not allocate per hop. This program replaces the global operator new
// with a counting one.

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine_stages.hpp"
#include "analysis/engine/stages/loudness_stages.hpp"
#include "analysis/engine/stages/modulation_stages.hpp"
#include "support/counting_new.hpp"

namespace corvanite {
namespace {

// The stage groups of a run with `requests`, driven stage by stage on samples pushed by hand
// (the sample count the stages see stays 0).
struct StageRig {
    explicit StageRig(const std::vector<AnalysisRequest>& requests)
        : setup(StageSetup::derive(48000.0f, 512, requests, AnalysisConfig{})) {
        build_engine_stages(stages, setup);
    }
    void run(AnalysisStage stage, HopInputs& inputs) {
        run_engine_stage(stages, stage, inputs, engine_stage_context(setup, stages, 0, 0), frame);
    }

    StageSetup setup;
    EngineStages stages;
    AnalysisFrame frame = AnalysisFrame::create(48000.0f);
};

// With products that publish nothing from these stages (annoyance: model, rings, per-bin off),
// one hop of short power, excitation and loudness allocates nothing.
TEST(LoudnessStagesAllocation, HopWithoutPublishingAllocatesNothing) {
    for (const AnalysisProduct product : {AnalysisProduct::AnnoyanceStereo, AnalysisProduct::DissonanceStereo}) {
        StageRig rig({AnalysisRequest{Retention::Latest, Retention::None, product}});
        ASSERT_TRUE(rig.stages.loudness.model.has_value());
        for (int i = 0; i < 2048; ++i) {
            const float x = 0.1f * std::sin(0.13f * static_cast<float>(i));
            rig.stages.stft_2048->push(x, -x);
            push_loudness_sample(rig.stages.loudness, x, -x);
        }
        HopInputs inputs;
        inputs.stft_2048 = rig.stages.stft_2048->compute(2048, 48000.0f);

        testing::AllocationWatch watch;
        for (int hop = 0; hop < 20; ++hop) {
            for (int i = 0; i < 512; ++i) {
                push_loudness_sample(rig.stages.loudness, 0.01f, 0.02f);
            }
            end_loudness_hop(rig.stages.loudness);
            rig.run(AnalysisStage::ShortPower, inputs);
            rig.run(AnalysisStage::Excitation, inputs);
            rig.run(AnalysisStage::Loudness, inputs);
        }
        EXPECT_EQ(watch.count(), 0u) << static_cast<int>(product);
        EXPECT_FALSE(inputs.updated);
        EXPECT_GT(rig.stages.loudness.model->main_states[0].loudness, 0.0f);
    }
}

// With annoyance alone, the modulation history, its analysis every fourth hop (whose
// results are not published) and the annoyance record allocate nothing per hop.
TEST(ModulationStagesAllocation, ModulationAndAnnoyanceHopsAllocateNothing) {
    StageRig rig({AnalysisRequest{Retention::Latest, Retention::None, AnalysisProduct::AnnoyanceStereo}});
    ASSERT_TRUE(rig.stages.modulation.block.has_value());
    for (int i = 0; i < 2048; ++i) {
        const float x = 0.1f * std::sin(0.13f * static_cast<float>(i)) * (1.0f + std::sin(0.0005f * static_cast<float>(i)));
        rig.stages.stft_2048->push(x, -x);
        push_loudness_sample(rig.stages.loudness, x, -x);
    }
    HopInputs inputs;
    inputs.stft_2048 = rig.stages.stft_2048->compute(2048, 48000.0f);
    auto hop = [&] {
        end_loudness_hop(rig.stages.loudness);
        rig.run(AnalysisStage::ShortPower, inputs);
        rig.run(AnalysisStage::Excitation, inputs);
        rig.run(AnalysisStage::Loudness, inputs);
        rig.run(AnalysisStage::Modulation, inputs);
        rig.run(AnalysisStage::Annoyance, inputs);
    };
    hop();  // the annoyance record takes its place in the frame
    testing::AllocationWatch watch;
    for (int i = 0; i < 20; ++i) {
        hop();
    }
    EXPECT_EQ(watch.count(), 0u);
    EXPECT_TRUE(inputs.updated);
    EXPECT_TRUE(rig.frame.annoyance.has_value());
    EXPECT_FALSE(rig.frame.modulation.has_value());
}

}  // namespace
}  // namespace corvanite
