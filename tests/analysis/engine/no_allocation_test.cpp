// The per-sample path of the engine never allocates: with every product requested, the
// samples between two hop boundaries go through every model and buffer without a single
// call of operator new. (Hops themselves may allocate the arrays they publish.)

#include <atomic>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/engine.hpp"
#include "support/counting_operator_new.hpp"

namespace corvanite {
namespace {

std::vector<AnalysisRequest> every_product() {
    std::vector<AnalysisRequest> requests;
    for (auto product : all_products()) {
        AnalysisRequest request;
        request.product = product;
        request.cpu_retention = Retention::Latest;
        if (product_has_feature_ring(product)) request.gpu_retention = Retention::Hops(8);
        requests.push_back(request);
    }
    return requests;
}

std::vector<float> tone(std::size_t n, float hz) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.3f * std::sin(static_cast<float>(i) * hz * 6.2831855f / 48000.0f);
    return v;
}

TEST(EngineSamplePath, NoAllocationBetweenHops) {
    for (auto presentation : {Presentation::StereoEarSignals, Presentation::MonoSource}) {
        AnalysisConfig config;
        config.presentation = presentation;
        AnalysisEngine engine(48000.0f, 512, every_product(), config, std::make_shared<StageStats>());
        const auto left = tone(4096, 440.0f);
        const auto right = tone(4096, 660.0f);
        std::atomic<bool> running{true};
        // Let every list reach its working size first.
        engine.process(std::span(left).first(2048), std::span(right).first(2048), 1.0f, running);
        ASSERT_EQ(engine.sample_count() % 512, 0u);

        const testing::AllocationScope scope;
        // Calls of odd sizes that stop one sample short of the next boundary.
        std::size_t at = 2048;
        for (std::size_t size : {1u, 100u, 7u, 403u}) {
            const auto out = engine.process(std::span(left).subspan(at, size), std::span(right).subspan(at, size),
                                            0.5f, running);
            EXPECT_TRUE(out.frames.empty());
            at += size;
        }
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_EQ(engine.sample_count(), 2048u + 511u);
        // The boundary sample runs the hop (which may allocate what it publishes).
        const auto out = engine.process(std::span(left).subspan(at, 1), std::span(right).subspan(at, 1), 0.5f, running);
        EXPECT_FALSE(out.frames.empty());
    }
}

}  // namespace
}  // namespace corvanite
