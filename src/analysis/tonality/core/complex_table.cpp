/*
 * Fills a table of unit complex values at angle -step_angle * k / 16384 for k = first ... last,
 * each entry from its own cos and sin so no error builds up along the table.
 */
#include "analysis/tonality/core/complex_table.hpp"

#include <cmath>

namespace corvanite::tonality {

std::vector<ComplexValue> complex_exponential_table(std::size_t first, std::size_t last, double step_angle) {
    std::vector<ComplexValue> table;
    table.reserve(last + 1 - first);
    for (std::size_t k = first; k <= last; ++k) {
        const double angle = -step_angle * static_cast<double>(k) * (1.0 / 16384.0);
        table.push_back({std::cos(angle), std::sin(angle)});
    }
    return table;
}

}  // namespace corvanite::tonality
