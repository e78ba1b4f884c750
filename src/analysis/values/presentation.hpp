#pragma once
// How the two channels relate to the listener's ears.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanite {

enum class Presentation : std::uint8_t {
    MonoSource = 0,             // right channel silent for roughness and tonality
    StereoEarSignals = 1,
    HeadAndTorsoSimulator = 2,  // treated like StereoEarSignals
    Count,
};
static_assert(static_cast<std::size_t>(Presentation::Count) == 3);

// The description written into the analyze command's CSV comment line.
std::string_view presentation_description(Presentation presentation);

}  // namespace corvanite
