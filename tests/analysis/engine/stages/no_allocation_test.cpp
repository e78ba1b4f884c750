// Between hops the engine's sample loop must never allocate: a counting global
// operator new proves it for the transforms and buffers these stages feed per sample.

#include <gtest/gtest.h>

#include "stage_test_support.hpp"
#include "support/counting_operator_new.hpp"

namespace corvanite {
namespace {

using namespace stage_tests;

TEST(StageSamplePath, NoAllocationBetweenHops) {
    auto engine = make_engine({cpu_latest(AnalysisProduct::CqtMagnitudeStereo),
                               cpu_latest(AnalysisProduct::CqtOctaveFoldStereo),
                               cpu_latest(AnalysisProduct::OnsetEnvelopeStereo),
                               cpu_latest(AnalysisProduct::MelBandsStereo),
                               cpu_latest(AnalysisProduct::SpectralFlatnessStereo),
                               cpu_latest(AnalysisProduct::BroadcastLoudness)});
    const auto samples = white_noise(2048, 5);
    run_hops(*engine, samples, samples);  // lists reach their working sizes
    const testing::AllocationScope scope;
    engine->process_offline(std::span(samples).first(511), std::span(samples).first(511), 1.0f);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(engine->sample_count(), 2048u + 511u);
}

}  // namespace
}  // namespace corvanite
