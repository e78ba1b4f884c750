#pragma once
// What every stage runner reads of the run besides its own group's state, the hop's inputs
// and the frame it writes: the rate, the hop, the sample count at this hop, what the requests
// decided, and the worker that takes the right ear's share. Made by the engine at each hop;
// only read.

#include <cstdint>

#include "analysis/engine/stage_activation.hpp"

namespace corvanite {

class EarSplitWorker;

struct StageContext {
    float sample_rate = 0.0f;
    std::uint64_t hop_size = 0;
    // Samples pushed so far, at this hop's end.
    std::uint64_t sample_count = 0;
    // Samples that never reached the tonality analysers (dropped at stops).
    std::uint64_t tonality_sample_offset = 0;
    const WantFlags* wants_ = nullptr;
    const StageFlags* stage_flags_ = nullptr;
    // Null when the run has no ear-split worker; the right ear then runs on the calling thread.
    EarSplitWorker* ear_split = nullptr;

    const WantFlags& wants() const { return *wants_; }
    const StageFlags& stage_flags() const { return *stage_flags_; }
};

}  // namespace corvanite
