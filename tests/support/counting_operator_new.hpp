#pragma once
// The counting operator new under its other name; see counting_new.hpp. Include one of the two
// in exactly one source file of a test program.

#include "support/counting_new.hpp"

namespace corvanite::testing {

using AllocationScope = AllocationWatch;

}  // namespace corvanite::testing
