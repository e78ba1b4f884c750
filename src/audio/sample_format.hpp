#pragma once
// The sample formats an audio stream can deliver, and the element types that carry them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanite::audio {

// A signed 24-bit value held in a 32-bit container; the whole container is the value.
struct I24 {
    std::int32_t value;
};
// An unsigned 24-bit value (0 to 2^24 - 1) held in a 32-bit container.
struct U24 {
    std::uint32_t value;
};

enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, Count };

inline constexpr std::array<std::string_view, 12> kSampleFormatNames = {
    "I8", "I16", "I24", "I32", "I64", "U8", "U16", "U24", "U32", "U64", "F32", "F64"};
static_assert(kSampleFormatNames.size() == static_cast<std::size_t>(SampleFormat::Count));

// The name as logged ("I16", "F32", ...).
constexpr std::string_view sample_format_name(SampleFormat format) {
    return kSampleFormatNames[static_cast<std::size_t>(format)];
}

}  // namespace corvanite::audio
