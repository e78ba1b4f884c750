/*
 * Decides rate support by delegating to resampling_factors, so the gate and the resampler cannot
 * disagree.
 */
#include "analysis/tonality/resample/supports_input_rate.hpp"

#include "analysis/tonality/resample/resampling_factors.hpp"

namespace corvanite::tonality {

bool supports_input_rate(double rate_hz) { return resampling_factors(rate_hz).has_value(); }

}  // namespace corvanite::tonality
