/*
 * Builds and runs the roughness model for one signal. The constructor checks the rate and then
 * derives each band's centre, threshold, weight and resonator pole. It measures each band's gain
 * with a unit sine, designs the envelope low-pass, and precomputes the window, the modulation
 * weights and the downward spreading gains. push hands a block to the chosen resonator kernel,
 * then advances the ring cursor, phase and fill count itself. compute reads the ring oldest first,
 * normalises by threshold, spreads across bands, filters each band's envelope spectrum, and
 * combines depth and neighbour correlation into specific and total roughness.
 */
#include "analysis/roughness/roughness_analyzer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/roughness/bark_scale.hpp"
#include "zwicker/bark_scale.hpp"
#include "analysis/roughness/rate_gate.hpp"
#include "analysis/roughness/resonator_bank.hpp"
#include "analysis/roughness/roughness_tables.hpp"
#include "analysis/roughness/spreading.hpp"
#include "core/contract.hpp"
#include "core/numeric.hpp"
#include "stft/complex_fft.hpp"

namespace corvanite {

namespace {

using roughness::kBandCount;
using roughness::kLaneCount;
using roughness::kResonatorStages;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kBandwidthDivisor = 0.77122843f;
constexpr float kTargetEnvelopeRateHz = 1500.0f;
constexpr float kRingDurationS = 0.2f;
constexpr float kGainMeasurementS = 0.25f;
constexpr float kCalibration = 0.51406f;
constexpr float kLevelFloor = 1e-6f;
constexpr float kSpreadFloor = 1.0f;
constexpr float kLowerSlopeDbPerBark = 27.0f;
constexpr float kSqrt2 = 1.41421354f;
constexpr float kRmsToSineDb = 3.0103f;

// 1 / peak of the band's five-stage resonator answer to a unit sine at its centre,
// measured over the last quarter of 0.25 s.
float measure_band_gain(float sample_rate_hz, float centre_hz, float pole_re, float pole_im) {
    // At 48000 Hz, count = 12000. count is 0 only for rates below 4 Hz, which then get the same
    // 1e12 gain that the 1e-12 floor below gives.
    const auto count = saturating_cast<std::uint64_t>(std::floor(kGainMeasurementS * sample_rate_hz));
    if (count == 0) {
        return 1.0f / 1e-12f;
    }
    // With 12000 samples, measured_after is 9000, and the strict > below starts peaks at sample
    // 9001, after most of the transient has decayed.
    const std::uint64_t measured_after = count - count / 4;
    float state_re[kResonatorStages] = {};
    float state_im[kResonatorStages] = {};
    float peak = 0.0f;
    for (std::uint64_t j = 0; j < count; ++j) {
        const float x = std::sin((static_cast<float>(j) / sample_rate_hz) * kTwoPi * centre_hz);
        roughness::resonate_lane(pole_re, pole_im, state_re, state_im, x);
        if (j > measured_after) {
            const float re = state_re[kResonatorStages - 1];
            const float im = state_im[kResonatorStages - 1];
            const float magnitude = std::sqrt(re * re + im * im);
            if (magnitude > peak) {
                peak = magnitude;
            }
        }
    }
    // The input sine has unit amplitude, so this gain scales the band's steady peak answer at its
    // centre to 1.
    return 1.0f / std::max(peak, 1e-12f);
}

}  // namespace

// The rate check runs before anything is allocated, so a refused rate builds nothing.
RoughnessAnalyzer::RoughnessAnalyzer(float sample_rate_hz, float full_scale_sine_spl_db, RoughnessKernel kernel) {
    if (!passes_roughness_rate_gate(sample_rate_hz)) {
        throw ContractStop(unsupported_roughness_rate_message(sample_rate_hz));
    }
    decimation_ = roughness_decimation(sample_rate_hz);
    envelope_rate_hz_ = sample_rate_hz / static_cast<float>(decimation_);
    // At 48000 Hz: D = 32, the envelope rate is 1500 Hz, and ring_len = round(0.2 x 1500) = 300
    // columns.
    ring_len_ = saturating_cast<std::size_t>(round_half_away(kRingDurationS * envelope_rate_hz_));
    // Scalar forces the scalar kernels. Best uses AVX2 only when the processor reports it, and
    // this flag also picks the spreading kernel in compute.
    use_avx2_ = kernel == RoughnessKernel::Best && __builtin_cpu_supports("avx2");

    bank_ = std::make_unique<roughness::ResonatorBank>();
    envelope_ring_.assign(kBandCount * ring_len_, 0.0f);
    centre_hz_.resize(kBandCount);
    threshold_db_.resize(kBandCount);
    inv_threshold_amplitude_.resize(kBandCount);
    band_weight_.resize(kBandCount);
    // Built mutable and moved into the const shared pointer once filled, so results and twins can
    // share one copy.
    auto band_z = std::make_shared<std::vector<float>>(kBandCount);

    for (std::size_t i = 0; i < kBandCount; ++i) {
        const float z = band_bark(i);
        (*band_z)[i] = z;
        const float f = hz_from_bark(z);
        centre_hz_[i] = f;
        threshold_db_[i] = roughness::threshold_in_quiet_db(z, f);
        // A level equal to full_scale_sine_spl_db gives a peak of about 1, since the sqrt 2 factor
        // and the -3.0103 dB cancel.
        const float threshold_peak =
            kSqrt2 * std::pow(10.0f, (threshold_db_[i] - full_scale_sine_spl_db - kRmsToSineDb) / 20.0f);
        inv_threshold_amplitude_[i] = 1.0f / std::max(threshold_peak, 1e-12f);
        band_weight_[i] = roughness::band_weight(z);

        // The pole is r e^(i omega), with its angle at the centre and its radius set by CB /
        // 0.77122843. For example, at 1000 Hz and 48000 Hz, CB ≈ 162 Hz gives r = exp(-2π x 162 /
        // 0.7712 / 48000) ≈ 0.973.
        const float omega = kTwoPi * f / sample_rate_hz;
        const float radius = std::exp(-kTwoPi * roughness::critical_bandwidth_hz(f) / kBandwidthDivisor / sample_rate_hz);
        bank_->pole_re[i] = radius * std::cos(omega);
        bank_->pole_im[i] = radius * std::sin(omega);
        // measure_band_gain uses its own zeroed cascade, so the bank's state stays at zero.
        bank_->band_gain[i] = measure_band_gain(sample_rate_hz, f, bank_->pole_re[i], bank_->pole_im[i]);
    }
    // Lane 47 pads the bank to six groups of eight: pole 0, gain 0, never stored.
    bank_->pole_re[kLaneCount - 1] = 0.0f;
    bank_->pole_im[kLaneCount - 1] = 0.0f;
    bank_->band_gain[kLaneCount - 1] = 0.0f;
    band_z_ = std::move(band_z);

    // RBJ low-pass at 0.3 x the envelope rate, Q = 1 / sqrt(2).
    const float w = kTwoPi * 0.3f * envelope_rate_hz_ / sample_rate_hz;
    const float c = std::cos(w);
    const float alpha = std::sin(w) / kSqrt2;
    const float a0 = 1.0f + alpha;
    roughness::LowpassCoefs& coefs = bank_->lowpass_coefs;
    // With b1 = 2 b0 and b2 = b0, the sum (b0 + b1 + b2) equals (1 + a1 + a2), so the DC gain is
    // exactly 1.
    coefs.b0 = 0.5f * (1.0f - c) / a0;
    coefs.b2 = coefs.b0;
    coefs.b1 = (1.0f - c) / a0;
    coefs.a1 = -2.0f * c / a0;
    coefs.a2 = (1.0f - alpha) / a0;

    const std::size_t b = ring_len_;
    window_.resize(b);
    for (std::size_t k = 0; k < b; ++k) {
        // A periodic Hann window of length B: w[0] = 0, and for even B the peak 1 sits at k = B /
        // 2.
        window_[k] = 0.5f * (1.0f - std::cos(kTwoPi * static_cast<float>(k) / static_cast<float>(b)));
    }
    modulation_weights_.assign(kBandCount * b, 0.0f);
    for (std::size_t i = 0; i < kBandCount; ++i) {
        for (std::size_t k = 0; k < b; ++k) {
            // Bins k and B - k carry the same modulation frequency, so both get one weight. Folded
            // bins 0 and 1 stay 0. At B = 300 and 1500 Hz each bin is 5 Hz, so bin 2 is 10 Hz.
            const std::size_t folded = k <= b / 2 ? k : b - k;
            if (folded < 2) {
                continue;
            }
            const float modulation_hz = static_cast<float>(folded) * envelope_rate_hz_ / static_cast<float>(b);
            modulation_weights_[i * b + k] = roughness::modulation_weight(i, modulation_hz);
        }
    }
    // Only entries with j < k are filled; the diagonal and the j > k entries stay 0 and are never
    // read.
    lower_spread_gain_.assign(kBandCount * kBandCount, 0.0f);
    for (std::size_t j = 0; j < kBandCount; ++j) {
        for (std::size_t k = j + 1; k < kBandCount; ++k) {
            // For j = 10 and k = 12 with equal thresholds: dz = -1 and the gain is 10^(-27/20) ≈
            // 0.045.
            lower_spread_gain_[j * kBandCount + k] = spread_gain(j, k, kLowerSlopeDbPerBark);
        }
    }
    fft_ = std::make_unique<ComplexFftF32>(b, ComplexFftF32::Directions::ForwardAndInverse);
    normalised_.assign(kBandCount * b, 0.0f);
    spread_.assign(kBandCount * b, 0.0f);
    filtered_.assign(kBandCount * b, 0.0f);
    level_db_.assign(kBandCount, 0.0f);
    upper_slope_.assign(kBandCount, 0.0f);
    depth_.assign(kBandCount, 0.0f);
    // Holds 45 values, one for each band pair (i, i + 2).
    correlation_.assign(kBandCount - 2, 0.0f);
}

RoughnessAnalyzer RoughnessAnalyzer::twin() const {
    RoughnessAnalyzer twin;
    // Only coefficients and tables are copied. The cursor, phase and fill count keep their
    // defaults of 0, as after the constructor.
    twin.ring_len_ = ring_len_;
    twin.decimation_ = decimation_;
    twin.envelope_rate_hz_ = envelope_rate_hz_;
    twin.use_avx2_ = use_avx2_;
    // The filters' coefficients; their state starts at zero.
    twin.bank_ = std::make_unique<roughness::ResonatorBank>();
    twin.bank_->pole_re = bank_->pole_re;
    twin.bank_->pole_im = bank_->pole_im;
    twin.bank_->band_gain = bank_->band_gain;
    twin.bank_->lowpass_coefs = bank_->lowpass_coefs;
    twin.envelope_ring_.assign(envelope_ring_.size(), 0.0f);
    twin.centre_hz_ = centre_hz_;
    twin.threshold_db_ = threshold_db_;
    twin.inv_threshold_amplitude_ = inv_threshold_amplitude_;
    twin.band_weight_ = band_weight_;
    twin.band_z_ = band_z_;
    // A new FFT is made because compute uses the FFT's buffer as per-instance scratch.
    twin.fft_ = std::make_unique<ComplexFftF32>(ring_len_, ComplexFftF32::Directions::ForwardAndInverse);
    twin.window_ = window_;
    twin.modulation_weights_ = modulation_weights_;
    twin.normalised_.assign(normalised_.size(), 0.0f);
    twin.spread_.assign(spread_.size(), 0.0f);
    twin.filtered_.assign(filtered_.size(), 0.0f);
    twin.level_db_.assign(level_db_.size(), 0.0f);
    twin.upper_slope_.assign(upper_slope_.size(), 0.0f);
    twin.lower_spread_gain_ = lower_spread_gain_;
    twin.depth_.assign(depth_.size(), 0.0f);
    twin.correlation_.assign(correlation_.size(), 0.0f);
    return twin;
}

float RoughnessAnalyzer::spread_gain(std::size_t j, std::size_t k, float slope) const {
    // The difference is taken as a signed long so that j < k gives a negative dz: j = 10 and k =
    // 12 give -1 Bark.
    const float dz = static_cast<float>(static_cast<long>(j) - static_cast<long>(k)) * 0.5f;
    return std::pow(10.0f, (dz * slope + threshold_db_[k] - threshold_db_[j]) / 20.0f);
}

RoughnessAnalyzer::~RoughnessAnalyzer() = default;
RoughnessAnalyzer::RoughnessAnalyzer(RoughnessAnalyzer&&) noexcept = default;
RoughnessAnalyzer& RoughnessAnalyzer::operator=(RoughnessAnalyzer&&) noexcept = default;

void RoughnessAnalyzer::push(std::span<const float> samples) {
    if (samples.empty()) {
        return;
    }
    // The store snapshots the cursor and phase. The kernels never write them back, so they are
    // advanced below from the block length.
    const roughness::EnvelopeStore store{envelope_ring_.data(), static_cast<std::uint32_t>(ring_len_),
                                         static_cast<std::uint32_t>(write_pos_), decimation_, decimation_phase_};
    if (use_avx2_) {
        roughness::push_resonators_avx2(*bank_, samples, store);
    } else {
        roughness::push_resonators_scalar(*bank_, samples, store);
    }
    // Columns stored in this block: one at every sample whose phase was 0.
    const std::uint64_t phase_run = static_cast<std::uint64_t>(decimation_phase_) + samples.size();
    const std::uint64_t first_store_offset = decimation_phase_ == 0 ? 0 : decimation_ - decimation_phase_;
    // With D = 32, phase 30 and 100 samples: the first store is at offset 2, stored = (98 + 31) /
    // 32 = 4 (offsets 2, 34, 66, 98), and the new phase is 130 % 32 = 2.
    const std::uint64_t stored =
        samples.size() > first_store_offset ? (samples.size() - first_store_offset + decimation_ - 1) / decimation_ : 0;
    decimation_phase_ = static_cast<std::uint32_t>(phase_run % decimation_);
    write_pos_ = static_cast<std::size_t>((write_pos_ + stored) % ring_len_);
    // Saturates at ring_len_, so once 0.2 s of envelope has been written the ring stays full.
    filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(filled_ + stored, ring_len_));
}

RoughnessResult RoughnessAnalyzer::compute() {
    const std::size_t b = ring_len_;
    const float b_f = static_cast<float>(b);

    // Normalised envelopes, oldest first, and band levels.
    for (std::size_t i = 0; i < kBandCount; ++i) {
        const float* ring = &envelope_ring_[i * b];
        float* x = &normalised_[i * b];
        float sum = 0.0f;
        for (std::size_t h = 0; h < b; ++h) {
            // Reading from write_pos_ onward gives the oldest column first, because the kernels
            // overwrite starting at write_pos_.
            const std::size_t column = write_pos_ + h < b ? write_pos_ + h : write_pos_ + h - b;
            x[h] = ring[column] * inv_threshold_amplitude_[i];
            sum += x[h];
        }
        // The mean normalised envelope in dB re threshold, plus the threshold, gives dB. The 1e-6
        // floor caps silence at the threshold minus 120 dB.
        level_db_[i] = 20.0f * std::log10(std::max(sum / b_f, kLevelFloor)) + threshold_db_[i];
    }
    for (std::size_t k = 0; k < kBandCount; ++k) {
        // The slope is 0 at most. At 60 dB and 1000 Hz it is 12 - 24 - 0.23 ≈ -12.2 dB per Bark,
        // and it rises toward 0 as the level grows.
        upper_slope_[k] = std::min(0.2f * level_db_[k] - 24.0f - 230.0f / centre_hz_[k], 0.0f);
    }

    // Spreading over all bands: 27 dB/Bark downwards, level-dependent upwards.
    for (std::size_t j = 0; j < kBandCount; ++j) {
        float* spread = &spread_[j * b];
        std::fill_n(spread, b, 0.0f);
        for (std::size_t k = 0; k < kBandCount; ++k) {
            // Spreading downwards (from band k to a lower band j) has a fixed slope: its gain
            // comes from the table; upwards it follows this evaluation's levels.
            const float a = j < k ? lower_spread_gain_[j * kBandCount + k] : spread_gain(j, k, upper_slope_[k]);
            const std::span<const float> x(&normalised_[k * b], b);
            if (use_avx2_) {
                roughness::add_scaled_avx2({spread, b}, x, a);
            } else {
                roughness::add_scaled_scalar({spread, b}, x, a);
            }
        }
        for (std::size_t h = 0; h < b; ++h) {
            // Flooring at 1 keeps every mean at least 1, so the depth division below always has a
            // positive denominator.
            spread[h] = spread[h] < kSpreadFloor ? kSpreadFloor : spread[h];
        }
    }

    // Modulation-weighted envelope of each band and its modulation depth.
    const std::span<std::complex<float>> buffer = fft_->buffer();
    for (std::size_t j = 0; j < kBandCount; ++j) {
        const float* spread = &spread_[j * b];
        float sum = 0.0f;
        for (std::size_t h = 0; h < b; ++h) {
            sum += spread[h];
        }
        const float mean = sum / b_f;
        for (std::size_t k = 0; k < b; ++k) {
            // Subtracting the mean leaves only the fluctuation, which the window then tapers at
            // the ring's ends.
            buffer[k] = {(spread[k] - mean) * window_[k], 0.0f};
        }
        fft_->forward();
        buffer[0] = {0.0f, 0.0f};
        const float* weights = &modulation_weights_[j * b];
        for (std::size_t k = 0; k < b; ++k) {
            buffer[k] = {buffer[k].real() * weights[k], buffer[k].imag() * weights[k]};
        }
        fft_->inverse();
        float* filtered = &filtered_[j * b];
        float power = 0.0f;
        for (std::size_t k = 0; k < b; ++k) {
            // Only the real part is kept. The input is real and the weights are equal in bins k
            // and B - k, so the filtered signal is ideally real.
            filtered[k] = buffer[k].real() / b_f;
            power += filtered[k] * filtered[k];
        }
        // Depth is the filtered RMS over the mean, capped at 1; for example, an RMS of 0.3 and a
        // mean of 2 give 0.15.
        depth_[j] = mean > 0.0f ? std::min(std::sqrt(power / b_f) / mean, 1.0f) : 0.0f;
    }

    // Correlation of each band with the band one Bark (two bands) above.
    for (std::size_t i = 0; i + 2 < kBandCount; ++i) {
        const float* u = &filtered_[i * b];
        const float* v = &filtered_[(i + 2) * b];
        float sum_u = 0.0f;
        float sum_v = 0.0f;
        for (std::size_t h = 0; h < b; ++h) {
            sum_u += u[h];
            sum_v += v[h];
        }
        const float mean_u = sum_u / b_f;
        const float mean_v = sum_v / b_f;
        float cross = 0.0f;
        float dev_u = 0.0f;
        float dev_v = 0.0f;
        for (std::size_t h = 0; h < b; ++h) {
            const float du = u[h] - mean_u;
            const float dv = v[h] - mean_v;
            cross += du * dv;
            dev_u += du * du;
            dev_v += dv * dv;
        }
        // Pearson correlation; a constant band on either side gives 0 instead of a division by
        // zero.
        correlation_[i] = dev_u <= 0.0f || dev_v <= 0.0f ? 0.0f : cross / std::sqrt(dev_u * dev_v);
    }

    auto specific = std::make_shared<std::vector<float>>(kBandCount);
    float unscaled_total = 0.0f;
    for (std::size_t i = 0; i < kBandCount; ++i) {
        float factor = 0.0f;
        // Edge bands have a neighbour on one side only. Bands 0 and 1 use their upper pair and
        // bands 45 and 46 their lower pair. The rest use the product of both, so band 5 uses
        // correlation_[3] x correlation_[5].
        if (i < 2) {
            factor = correlation_[i];
        } else if (i + 2 < kBandCount) {
            factor = correlation_[i - 2] * correlation_[i];
        } else {
            factor = correlation_[i - 2];
        }
        const float modulation = depth_[i] * factor;
        // The total applies the same calibration once to the unscaled sum, so it equals the sum of
        // the specific values up to rounding.
        const float unscaled = band_weight_[i] * (modulation * modulation);
        (*specific)[i] = kCalibration * unscaled;
        unscaled_total += unscaled;
    }
    return RoughnessResult{std::move(specific), kCalibration * unscaled_total};
}

}  // namespace corvanite
