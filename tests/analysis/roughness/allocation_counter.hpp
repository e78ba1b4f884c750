#pragma once
// Counts the calls of the global operator new made while an AllocationCounter lives.

#include <cstddef>

namespace corvanite::testing_support {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    std::size_t count() const;
};

}  // namespace corvanite::testing_support
