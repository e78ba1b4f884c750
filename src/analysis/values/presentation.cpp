/*
 * Maps each Presentation value to the fixed description text written into the analyze command's
 * CSV comment line.
 */
#include "analysis/values/presentation.hpp"

#include <array>

namespace corvanite {
namespace {

constexpr auto kPresentationTexts = std::to_array<std::string_view>({
    "single microphone (mono source; right channel silent, not part of the measurement)",
    "stereo channels as ear signals",
    "head-and-torso-simulator ear signals",
});
static_assert(kPresentationTexts.size() == static_cast<std::size_t>(Presentation::Count));

}  // namespace

std::string_view presentation_description(Presentation presentation) {
    const auto i = static_cast<std::size_t>(presentation);
    // Values outside the table, including Count, give "?" instead of indexing past the array.
    return i < kPresentationTexts.size() ? kPresentationTexts[i] : std::string_view("?");
}

}  // namespace corvanite
