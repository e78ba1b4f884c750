// The per-sample and per-block paths must never allocate: a counting global operator new proves it.

#include "qdft/qdft.hpp"
#include "qdft/qdft_pair.hpp"

#include <gtest/gtest.h>

#include "support/counting_operator_new.hpp"

namespace corvanite {
namespace {

TEST(QdftNoAllocation, PushAndReadDoNotAllocate) {
    for (const QdftCpuFeatures features : {QdftCpuFeatures{false, false}, QdftCpuFeatures::detect()}) {
        QdftPair pair = build_qdft_pair(48000.0f, features);
        const testing::AllocationScope scope;
        for (int i = 0; i < 5000; ++i) {
            pair.left.push(0.25f);
            pair.right.push(-0.25f);
        }
        pair.left.read(pair.left_output);
        pair.right.read(pair.right_output);
        // The engine's road: the pair's queue, blocks, and the readout that flushes it.
        for (int i = 0; i < 5000; ++i) {
            pair.push(0.25f, -0.25f);
        }
        pair.read_outputs();
        const float block[700] = {};
        pair.left.push_block(block);
        pair.reset();
        EXPECT_EQ(scope.count(), 0u);
    }
}

}  // namespace
}  // namespace corvanite
