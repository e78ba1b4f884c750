// The analyser's per-call path allocates nothing once its buffers have seen a call of the
// same size: a counting global operator new proves it.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/tonality/tonality_analyzer.hpp"
#include "support/counting_new.hpp"

namespace corvanite::tonality {
namespace {

TEST(TonalityAnalyzer, ProcessAllocatesNothingInSteadyOperation) {
    for (const float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        auto analyzer = TonalityAnalyzer::create(0, 2.83, rate);
        std::vector<float> hop(512);
        std::size_t n = 0;
        const auto fill = [&] {
            for (auto& v : hop) v = static_cast<float>(0.1 * std::sin(0.13 * static_cast<double>(n++)));
        };
        // Warm up past the start-up, trimming and queue growth.
        for (int i = 0; i < 100; ++i) {
            fill();
            analyzer.process(hop);
            analyzer.frames.clear();
        }
        const testing::AllocationWatch scope;
        for (int i = 0; i < 100; ++i) {
            fill();
            analyzer.process(hop);
            analyzer.frames.clear();
        }
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_GT(analyzer.frame_index, 350u);
    }
}

}  // namespace
}  // namespace corvanite::tonality
