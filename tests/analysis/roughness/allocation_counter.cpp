/*
 * Replaces the global operator new and delete so that an AllocationCounter counts each operator
 * new call made while it lives. The flag and the count are shared globals, so each counter's
 * constructor resets the count and its destructor stops counting.
 */
#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_count{0};
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_count.fetch_add(1, std::memory_order_relaxed);
    }
    // A zero-size request asks malloc for one byte, so new still returns a distinct pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace corvanite::testing_support {

AllocationCounter::AllocationCounter() {
    g_count.store(0);
    g_counting.store(true);
}
AllocationCounter::~AllocationCounter() { g_counting.store(false); }
std::size_t AllocationCounter::count() const { return g_count.load(); }

}  // namespace corvanite::testing_support
