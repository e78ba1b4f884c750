/*
 * Sets up and runs the three loudness stages. build_loudness_stages runs once: it caches the
 * 2048-point window energy, sizes the power buffers, and creates the loudness model and history
 * rings only when the stages that use them are enabled. For each sample, push_loudness_sample
 * feeds the model's two low-band banks, and end_loudness_hop closes their hop. For each hop,
 * run_short_power fills short_power, which run_excitation then feeds to the model. run_loudness
 * reads the main states that run_excitation updated, so the three must run in that order.
 */
#include "analysis/engine/stages/loudness_stages.hpp"

#include <algorithm>
#include <cmath>


namespace corvanite {
namespace {

constexpr std::size_t kShortPowerBins = 1024;
constexpr std::uint64_t kShortWindow = 2048;

// Stamps the 2048-sample window that ends at the frame's sample index.
WindowStamp short_window_stamp(const StftFrame& frame) {
    return WindowStamp::ending_at(frame.sample_index, kShortWindow, frame.hop_size, frame.sample_rate_hz);
}

// Turns a half spectrum into one-sided power. Bin 0 keeps |X|^2 * scale; every other bin counts
// twice to include its mirrored negative-frequency energy. Every entry is overwritten, so resizing
// keeps no stale values.
void one_sided_power(const std::vector<std::complex<float>>& bins, float scale, std::vector<float>& power) {
    power.resize(bins.size(), 0.0f);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const float re = bins[k].real();
        const float im = bins[k].imag();
        const float magnitude_squared = re * re + im * im;
        power[k] = k == 0 ? magnitude_squared * scale : (magnitude_squared + magnitude_squared) * scale;
    }
}

SharedF32 share_points(const std::array<float, kSpecificLoudnessPoints>& values) {
    return share_copy(values.data(), values.size());
}

LoudnessEarSummary ear_summary(const ZwickerChannelState& state) {
    return LoudnessEarSummary{share_points(state.specific_loudness), state.loudness,
                              loudness_level_phon(state.loudness)};
}

}  // namespace

// The two branches nearly meet at 1 sone: 40 phon above, 40 * 1.0005^0.35 ≈ 40.007 below. Each
// doubling above that adds 10 phon, so 2 sone gives 50 phon.
float loudness_level_phon(float loudness_sone) {
    if (loudness_sone >= 1.0f) {
        return 40.0f + 10.0f * std::log2(loudness_sone);
    }
    return 40.0f * std::pow(std::max(loudness_sone, 0.0f) + 0.0005f, 0.35f);
}

void build_loudness_stages(LoudnessStageState& state, const StageSetup& setup, const std::optional<Stft>& stft_2048) {
    // Without the 2048-point transform the energy keeps its default of 1, and every per-hop stage
    // here returns early.
    if (stft_2048) {
        float energy = 0.0f;
        for (float w : stft_2048->window()) {
            energy += w * w;
        }
        state.short_window_energy = energy;
    }
    // Sized to 1024 bins up front, so both spectra exist before the first hop.
    for (auto& power : state.short_power) {
        power.assign(kShortPowerBins, 0.0f);
    }

    // The audibility of every bin is published with the excitation record; otherwise only the
    // dissonance stage reads it, at the bins of its peaks, and computes those itself.
    state.full_audibility = setup.wants.excitation_wanted || !setup.on(AnalysisStage::Dissonance);
    if (setup.stage_flags.excitation_enabled) {
        // Built once and shared, so every record refers to the model's single axis array.
        std::vector<float> axis(kSpecificLoudnessPoints);
        for (std::size_t m = 0; m < axis.size(); ++m) {
            axis[m] = specific_loudness_point_bark(m);
        }
        // Both ears' states start default-constructed. Each ear has its own low-band bank, so left
        // and right filter histories stay separate.
        state.model.emplace(LoudnessModel{
            ZwickerLoudness(setup.calibration, setup.sound_field, setup.sample_rate, setup.hop_size),
            {},
            {},
            {LowBandFilterBank(setup.sample_rate, setup.hop_size),
             LowBandFilterBank(setup.sample_rate, setup.hop_size)},
            share_copy(axis),
            setup.sound_field,
            setup.presentation,
        });
    }
    // The rings feed both the published N5/N95 and the N5 that the annoyance stage reads.
    if (setup.wants.loudness_wanted || setup.stage_flags.annoyance_enabled) {
        const std::uint64_t capacity = loudness_ring_capacity(setup.sample_rate, setup.hop_size);
        state.history_rings.emplace(std::array<LoudnessHistoryRing, 2>{LoudnessHistoryRing(capacity),
                                                                         LoudnessHistoryRing(capacity)});
    }
}

void push_loudness_sample(LoudnessStageState& state, float left, float right) {
    if (state.model) {
        state.model->low_band_banks[0].push(left);
        state.model->low_band_banks[1].push(right);
    }
}

void end_loudness_hop(LoudnessStageState& state) {
    if (state.model) {
        state.model->low_band_banks[0].end_hop();
        state.model->low_band_banks[1].end_hop();
    }
}

void run_short_power(LoudnessStageState& loudness, HopInputs& inputs, const StageContext& context,
                     AnalysisFrame& frame) {
    if (!inputs.stft_2048) {
        return;
    }
    const StftFrame& spectrum = *inputs.stft_2048;
    auto& state = loudness;
    // The max with 1 guards against a zero transform size. The scale is 1 / (E * size), for
    // example 1 / (E * 2048).
    const float size = static_cast<float>(std::max<std::uint64_t>(spectrum.size, 1));
    // The f32-epsilon floor keeps a zero-energy window from dividing by zero.
    const float scale = 1.0f / (std::max(state.short_window_energy, 1.1920929e-7f) * size);
    // Power is computed even when its record is not wanted, because run_excitation reads
    // short_power.
    one_sided_power(spectrum.left, scale, state.short_power[0]);
    one_sided_power(spectrum.right, scale, state.short_power[1]);

    if (!context.wants().short_power_wanted) {
        return;
    }
    // The record's bin spacing is rate / size, for example 48000 / 2048 ≈ 23.4 Hz.
    frame.short_time_power = ShortTimePowerRecord{
        share_copy(state.short_power[0]),
        share_copy(state.short_power[1]),
        short_window_stamp(spectrum),
        spectrum.sample_rate_hz / size,
    };
    inputs.updated = true;
}

void run_excitation(LoudnessStageState& loudness, HopInputs& inputs, const StageContext& context,
                    AnalysisFrame& frame) {
    auto& state = loudness;
    if (!inputs.stft_2048 || !state.model) {
        return;
    }
    LoudnessModel& model = *state.model;
    const bool per_bin = context.stage_flags().per_bin;
    for (std::size_t ear = 0; ear < 2; ++ear) {
        // The optional band means are passed on as they are, so compute receives them empty
        // whenever the bank returns none.
        const std::optional<std::array<float, kLowBandCount>> means = model.low_band_banks[ear].band_means();
        model.zwicker.compute(state.short_power[ear], means, model.main_states[ear], per_bin, state.full_audibility);
    }
    if (state.modulation_states_used) {
        for (std::size_t ear = 0; ear < 2; ++ear) {
            // The modulation stage reads only the excitation pattern of these states.
            model.zwicker.compute(state.short_power[ear], std::nullopt, model.modulation_states[ear], true, false);
        }
    }

    if (!context.wants().excitation_wanted) {
        return;
    }
    const auto& left = model.main_states[0];
    const auto& right = model.main_states[1];
    frame.excitation = ExcitationRecord{
        model.bark_axis,
        share_points(left.excitation),
        share_points(right.excitation),
        share_points(left.mask),
        share_points(right.mask),
        share_copy(left.audibility),
        share_copy(right.audibility),
        short_window_stamp(*inputs.stft_2048),
    };
    inputs.updated = true;
}

void run_loudness(LoudnessStageState& loudness, HopInputs& inputs, const StageContext& context, AnalysisFrame& frame) {
    auto& state = loudness;
    if (!inputs.stft_2048 || !state.model) {
        return;
    }
    const LoudnessModel& model = *state.model;
    // Without history rings the percentiles stay 0, and annoyance then sees N5 = 0.
    std::array<float, 2> n5{};
    std::array<float, 2> n95{};
    if (state.history_rings) {
        for (std::size_t ear = 0; ear < 2; ++ear) {
            std::tie(n5[ear], n95[ear]) = loudness_percentiles((*state.history_rings)[ear], model.main_states[ear].loudness);
        }
    }
    // N5 is stored every hop, even when the record is not wanted, because run_annoyance reads it.
    state.n5[0] = n5[0];
    state.n5[1] = n5[1];

    if (!context.wants().loudness_wanted) {
        return;
    }
    const auto& left = model.main_states[0];
    const auto& right = model.main_states[1];
    // Every record refers to the same shared bark_axis.
    frame.loudness = LoudnessRecord{
        model.bark_axis,
        ear_summary(left),
        ear_summary(right),
        short_window_stamp(*inputs.stft_2048),
        {left.sharpness_din, right.sharpness_din},
        {left.sharpness_aures, right.sharpness_aures},
        n5,
        n95,
        model.sound_field,
        model.presentation,
    };
    inputs.updated = true;
}

}  // namespace corvanite
