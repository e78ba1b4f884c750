#pragma once
// The outer-ear sound field of the loudness and tonality models.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanite {

enum class SoundField : std::uint8_t {
    Free = 0,
    Diffuse = 1,
    Count,
};
static_assert(static_cast<std::size_t>(SoundField::Count) == 2);

// "free" or "diffuse".
std::string_view sound_field_text(SoundField field);

}  // namespace corvanite
