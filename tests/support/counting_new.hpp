#pragma once
// Replaces the global operator new with one that counts allocations, so a test can prove
// that a hot path allocates nothing. Include it in exactly one source file of a test program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvanite::testing {

inline std::atomic<std::size_t> allocation_count{0};

// Counts the allocations made during its lifetime.
class AllocationWatch {
public:
    AllocationWatch() : start_(allocation_count.load()) {}
    std::size_t count() const { return allocation_count.load() - start_; }

private:
    std::size_t start_;
};

}  // namespace corvanite::testing

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    corvanite::testing::allocation_count.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    corvanite::testing::allocation_count.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#pragma GCC diagnostic pop
