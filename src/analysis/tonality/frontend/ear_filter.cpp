/*
 * Builds the ear filter's chain of second-order sections from a fixed coefficient table and runs a
 * stream through it sample by sample, after a raised-cosine fade-in at the stream's start.
 * make_ear_sections picks the table rows. fade_in_and_ear_filter keeps each section's last two
 * inputs and outputs in the section itself, so successive blocks of one stream continue where the
 * last left off, as long as first_index advances with them.
 */
#include "analysis/tonality/frontend/ear_filter.hpp"

#include <array>
#include <cmath>

namespace corvanite::tonality {

namespace {

// One section's coefficients; a1 and a2 are subtracted, and the output's own coefficient is 1.
struct EarFilterRow {
    double b0, b1, b2, a1, a2;
};

constexpr std::array<EarFilterRow, 8> kEarFilterRows = {{
    {1.015896, -1.925299, 0.922118, -1.925299, 0.938014},
    {0.958943, -1.806088, 0.876439, -1.806088, 0.835382},
    {0.961372, -1.763632, 0.821788, -1.763632, 0.78316},
    {2.225804, -1.43465, -0.498204, -1.43465, 0.727599},
    {0.471735, -0.366092, 0.244145, -0.366092, -0.28412},
    {0.115267, 0.0, -0.115267, -1.796003, 0.805838},
    {0.988029, -1.912434, 0.926132, -1.912434, 0.914161},
    {1.952238, 0.16232, -0.667994, 0.16232, 0.284244},
}};

}  // namespace

std::vector<EarFilterSection> make_ear_sections(std::uint8_t sound_field) {
    // The diffuse field leaves out the two free-field rows of the outer ear.
    const std::size_t first = sound_field == 0 ? 0 : 2;
    std::vector<EarFilterSection> sections;
    sections.reserve(kEarFilterRows.size() - first);
    for (std::size_t i = first; i < kEarFilterRows.size(); ++i) {
        const auto& row = kEarFilterRows[i];
        // The default member values give each section zero state, so a new cascade starts from
        // silence.
        EarFilterSection section;
        section.a1 = row.a1;
        section.a2 = row.a2;
        section.b0 = row.b0;
        section.b1 = row.b1;
        section.b2 = row.b2;
        sections.push_back(section);
    }
    return sections;
}

void fade_in_and_ear_filter(std::span<double> samples, std::uint64_t first_index,
                            std::span<EarFilterSection> sections) {
    constexpr double kPi = 3.141592653589793;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint64_t n = first_index + i;
        double x = samples[i];
        // The weight 0.5 - 0.5 cos(pi n / 240) is 0 at n = 0, 0.5 at n = 120 and just under 1 at n
        // = 239; from n = 240 on, samples pass unscaled.
        if (n < kFadeInSamples) {
            x *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(n) / static_cast<double>(kFadeInSamples));
        }
        // Each section's output is the next one's input. The state shifts only after the output is
        // formed, so the next sample sees x[n-1], x[n-2], y[n-1] and y[n-2].
        for (auto& s : sections) {
            const double y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            x = y;
        }
        samples[i] = x;
    }
}

}  // namespace corvanite::tonality
