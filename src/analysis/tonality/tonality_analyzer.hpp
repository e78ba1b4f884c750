#pragma once
// Time-dependent tonality of one ear after ECMA-418-2's hearing model (tu_HMS), from a stream
// of samples at the engine's rate. Emits one `TonalityFrame` per 256 samples of its internal
// 48 kHz signal (187.5 per second), 2048 to 3840 samples at 48 kHz after the frame's own time
// plus the resampler's delay. No lock: one thread at a time.
//
// Every buffer is sized here; `process` allocates only when a call brings more samples than
// any call before it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/tonality/core/band_group.hpp"
#include "analysis/tonality/core/band_groups.hpp"
#include "analysis/tonality/core/fft_bank.hpp"
#include "analysis/tonality/frontend/ear_filter.hpp"
#include "analysis/tonality/frontend/resonator_channel.hpp"
#include "analysis/tonality/resample/rational_resampler.hpp"
#include "analysis/tonality/streaming/low_pass.hpp"
#include "analysis/tonality/streaming/tonality_frame.hpp"

namespace corvanite::tonality {

struct TonalityAnalyzer {
    RationalResampler resampler;
    std::vector<EarFilterSection> ear_sections;
    std::vector<ResonatorChannel> resonators;           // 53
    std::vector<BandSignal> band_buffers;               // 53, each starting with 8192 zeros
    std::array<std::uint64_t, 53> buffer_trimmed{};
    std::vector<std::vector<std::size_t>> band_group_lists;
    std::vector<TonalityBandGroup> groups;              // 4
    TonalityFftBank fft_bank;
    ResonateBandsFn resonate_bands = nullptr;           // the resonators' form, chosen once
    std::array<LagRange, 53> lag_ranges{};
    std::array<double, 53> snr_thresholds{};
    std::vector<double> input_scratch;
    std::vector<double> resampled;
    double pascal_scale = 1.0;
    std::uint64_t resampled_total = 0;
    LowPassCoefficients smoothing;
    std::array<LowPassState, 53> tonal_smoothers{};
    std::array<LowPassState, 53> ratio_smoothers{};
    std::array<LowPassState, 53> loudness_smoothers{};
    std::uint64_t frame_index = 0;
    double tonality_sum = 0.0;
    std::uint64_t tonality_count = 0;
    double ewma_alpha = 0.9997333688857286;
    double ewma = 0.0;
    bool ewma_started = false;
    std::vector<TonalityFrame> frames;  // made and not yet drained by the caller

    // sound_field: 0 free, anything else diffuse. pascal_scale: pascal per unit of input.
    // Stops with "unsupported tonality input rate {} Hz (gate with supports_input_rate)" when
    // `supports_input_rate` fails for the rate: callers test the rate first.
    static TonalityAnalyzer create(std::uint8_t sound_field, double pascal_scale, float sample_rate_hz);

    // Consumes `samples` (engine rate) and appends the frames that became complete to `frames`.
    void process(std::span<const float> samples);

    // The steps of `process`. The block analyses of different groups touch disjoint state
    // (each group, and the transforms of the bank it is given) and only read the band
    // signals, so two threads may run the blocks of different groups side by side between
    // two front-end calls, each with its own bank.
    // Resamples, ear-filters and band-filters `samples`, appending to the band signals.
    void push_front_end(std::span<const float> samples);
    // Every block that is complete in the first `resampled` samples of the stream.
    void analyse_complete_blocks();
    // The blocks of group `group` that are complete in the first `resampled` samples.
    void analyse_group_blocks(std::size_t group, std::uint64_t resampled, TonalityFftBank& bank);
    void produce_frames();
    // The frames that the groups' first `results_made[g]` results complete.
    void produce_frames(const std::array<std::uint64_t, kGroupCount>& results_made);
    void trim_band_buffers();
};

// The SNR threshold c(z) of the tonal-to-noise gate of band `band`.
double tonality_snr_threshold(std::size_t band);

}  // namespace corvanite::tonality
