#pragma once
// Replaces the global allocation functions with counting ones, to prove that hot paths do not
// allocate. Include in exactly one source file of a test executable.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvanite::testing {

inline std::atomic<std::size_t> g_allocation_count{0};

inline std::size_t allocation_count() { return g_allocation_count.load(std::memory_order_relaxed); }

inline void* counted_allocate(std::size_t size) {
    g_allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) {
        size = 1;
    }
    return std::malloc(size);
}

// Counts the allocations made while it is alive.
class AllocationScope {
public:
    AllocationScope() : start_(allocation_count()) {}
    std::size_t count() const { return allocation_count() - start_; }

private:
    std::size_t start_;
};

}  // namespace corvanite::testing

void* operator new(std::size_t size) {
    if (void* p = corvanite::testing::counted_allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return corvanite::testing::counted_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return corvanite::testing::counted_allocate(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
