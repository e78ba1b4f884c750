#pragma once
// Conversion of every delivered sample type to f32 in the range of digital full scale.
// Integers go to the nearest f32 first, then are scaled by an exact power of two, so the
// most negative code maps to -1.0 and the most positive codes round to 1.0 or just below.
// Unsigned formats are offset binary (the middle code is silence). No clamping: non-finite
// floats pass through unchanged.

#include <cstdint>

#include "audio/sample_format.hpp"

namespace corvanite::audio {

constexpr float to_f32(std::int8_t x) { return static_cast<float>(x) * 0x1p-7f; }
constexpr float to_f32(std::int16_t x) { return static_cast<float>(x) * 0x1p-15f; }
constexpr float to_f32(I24 x) { return static_cast<float>(x.value) * 0x1p-23f; }
constexpr float to_f32(std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; }
constexpr float to_f32(std::int64_t x) { return static_cast<float>(x) * 0x1p-63f; }
constexpr float to_f32(std::uint8_t x) { return static_cast<float>(static_cast<int>(x) - 128) * 0x1p-7f; }
constexpr float to_f32(std::uint16_t x) { return static_cast<float>(static_cast<int>(x) - 32768) * 0x1p-15f; }
constexpr float to_f32(U24 x) {
    // The difference is taken in 32-bit two's complement, on the whole container.
    return static_cast<float>(static_cast<std::int32_t>(x.value - 0x800000u)) * 0x1p-23f;
}
constexpr float to_f32(std::uint32_t x) {
    return static_cast<float>(static_cast<std::int32_t>(x ^ 0x80000000u)) * 0x1p-31f;
}
constexpr float to_f32(std::uint64_t x) {
    return static_cast<float>(static_cast<std::int64_t>(x ^ 0x8000000000000000ull)) * 0x1p-63f;
}
constexpr float to_f32(float x) { return x; }
constexpr float to_f32(double x) { return static_cast<float>(x); }

}  // namespace corvanite::audio
