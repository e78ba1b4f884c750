// The per-sample path must never allocate: a counting global operator new proves it.

#include "qdft/qdft.hpp"
#include "qdft/qdft_pair.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace corvanite {
namespace {

TEST(QdftNoAllocation, PushAndReadDoNotAllocate) {
    for (const QdftCpuFeatures features : {QdftCpuFeatures{false, false}, QdftCpuFeatures::detect()}) {
        QdftPair pair = build_qdft_pair(48000.0f, features);
        const long before = g_allocations.load();
        for (int i = 0; i < 5000; ++i) {
            pair.left.push(0.25f);
            pair.right.push(-0.25f);
        }
        pair.left.read(pair.left_output);
        pair.right.read(pair.right_output);
        pair.reset();
        EXPECT_EQ(g_allocations.load(), before);
    }
}

}  // namespace
}  // namespace corvanite
