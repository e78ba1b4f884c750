#pragma once
// Published tables of the Daniel-Weber roughness model: threshold in quiet, the
// band weighting g(z) and the band-dependent modulation-frequency weightings.

#include <cstddef>

namespace corvanite::roughness {

// Threshold in quiet (dB SPL) of the band at `bark` with centre `centre_hz`: the
// ISO 532-1 table read at clamp(z - 0.5, 0, 19), plus 0.001 (f / 1000)^4.
float threshold_in_quiet_db(float bark, float centre_hz);

// g(z): the weight of a band's contribution, interpolated at `bark` (0 ... 24).
float band_weight(float bark);

// The modulation-frequency weighting of `band` (0 ... 46) at `modulation_hz`.
float modulation_weight(std::size_t band, float modulation_hz);

}  // namespace corvanite::roughness
