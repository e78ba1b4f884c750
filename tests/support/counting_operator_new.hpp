#pragma once
// The allocation counter under its other name; see counting_new.hpp.

#include "support/counting_new.hpp"

namespace corvanite::testing {

using AllocationScope = AllocationWatch;

}  // namespace corvanite::testing
