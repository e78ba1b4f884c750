#pragma once
// Counts allocations, so a test can prove that a hot path allocates nothing. The counting
// global operator new lives in counting_new.cpp, built once and linked into every test
// program one of whose sources includes this header.

#include <atomic>
#include <cstddef>

namespace corvanite::testing {

// Every operator new of the program adds one.
extern std::atomic<std::size_t> allocation_count;

// Counts the allocations made during its lifetime.
class AllocationWatch {
public:
    AllocationWatch() : start_(allocation_count.load()) {}
    std::size_t count() const { return allocation_count.load() - start_; }

private:
    std::size_t start_;
};

}  // namespace corvanite::testing
