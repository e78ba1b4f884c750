// The global operator new and delete of a test program that counts its allocations.

#include "support/counting_new.hpp"

#include <cstdlib>
#include <new>

namespace corvanite::testing {

std::atomic<std::size_t> allocation_count{0};

}  // namespace corvanite::testing

// malloc'd memory is freed by every form of delete, so the mismatch GCC sees does not exist.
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
