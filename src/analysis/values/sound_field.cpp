/*
 * Maps each SoundField value to its fixed text, "free" or "diffuse".
 */
#include "analysis/values/sound_field.hpp"

#include <array>

namespace corvanite {
namespace {

constexpr auto kSoundFieldTexts = std::to_array<std::string_view>({"free", "diffuse"});
static_assert(kSoundFieldTexts.size() == static_cast<std::size_t>(SoundField::Count));

}  // namespace

std::string_view sound_field_text(SoundField field) {
    const auto i = static_cast<std::size_t>(field);
    // Values outside the table, including Count, give "?".
    return i < kSoundFieldTexts.size() ? kSoundFieldTexts[i] : std::string_view("?");
}

}  // namespace corvanite
