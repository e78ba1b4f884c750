#pragma once
// The outer and middle ear filter of the tonality model (a cascade of second-order sections
// at 48 kHz) and the 5 ms fade-in at the start of the model's stream.

#include <cstdint>
#include <span>
#include <vector>

namespace corvanite::tonality {

struct EarFilterSection {
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
};

// Eight sections for the free field (sound field byte 0), the last six for any other value
// (diffuse field); zero state.
std::vector<EarFilterSection> make_ear_sections(std::uint8_t sound_field);

// Samples of the model's stream that the fade-in spans (5 ms at 48 kHz).
inline constexpr std::uint64_t kFadeInSamples = 240;

// Fades in and filters `samples` in place; `first_index` is the stream position of samples[0].
void fade_in_and_ear_filter(std::span<double> samples, std::uint64_t first_index,
                            std::span<EarFilterSection> sections);

}  // namespace corvanite::tonality
