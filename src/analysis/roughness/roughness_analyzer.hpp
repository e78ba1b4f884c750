#pragma once
// Roughness of one ear signal in asper, after Daniel and Weber.
//
// 47 complex resonator bands half a Bark apart turn the signal into envelopes that
// are low-passed, decimated to about 1500 Hz and kept for the last 200 ms. An
// evaluation spreads the envelopes over neighbouring bands, weights each band's
// envelope spectrum by modulation frequency, measures its modulation depth,
// correlates it with the bands one Bark away, and weights and sums the result.
//
// One instance per ear; instances share nothing mutable but may each run on their
// own thread. `push` never allocates; `compute` allocates only its result array.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corvanite {

class ComplexFftF32;
namespace roughness {
struct ResonatorBank;
}  // namespace roughness

// Which resonator kernel a model uses. `Best` takes the AVX2 kernel when the
// processor offers it; the two give the same values bit for bit.
enum class RoughnessKernel : std::uint8_t { Best, Scalar };

struct RoughnessResult {
    std::shared_ptr<const std::vector<float>> specific;  // 47 bands, asper
    float total = 0.0f;                                   // asper
};

class RoughnessAnalyzer {
public:
    static constexpr std::size_t kBandCount = 47;
    // The position of band i: (i + 1) x 0.5 Bark, 0.5 ... 23.5.
    static constexpr float band_bark(std::size_t band) { return static_cast<float>(band + 1) * 0.5f; }

    // Stops with "unsupported roughness input rate {} Hz" unless the rate passes
    // `passes_roughness_rate_gate`. `full_scale_sine_spl_db` is the level of a
    // full-scale sine; it places the threshold of every band in digital units.
    RoughnessAnalyzer(float sample_rate_hz, float full_scale_sine_spl_db,
                      RoughnessKernel kernel = RoughnessKernel::Best);
    ~RoughnessAnalyzer();
    RoughnessAnalyzer(RoughnessAnalyzer&&) noexcept;
    RoughnessAnalyzer& operator=(RoughnessAnalyzer&&) noexcept;
    RoughnessAnalyzer(const RoughnessAnalyzer&) = delete;
    RoughnessAnalyzer& operator=(const RoughnessAnalyzer&) = delete;

    // An analyser as the constructor builds it with this one's rate, level and kernel (no
    // samples fed), made from this one's tables instead of measuring the band gains again.
    RoughnessAnalyzer twin() const;

    // Feeds samples in order (finite values only). An empty slice does nothing.
    void push(std::span<const float> samples);

    // One evaluation over the whole envelope ring (unwritten columns count as zero
    // envelopes; callers evaluate once `filled() == ring_len()`).
    RoughnessResult compute();

    std::size_t filled() const { return filled_; }
    std::size_t ring_len() const { return ring_len_; }
    std::uint32_t decimation() const { return decimation_; }
    float envelope_rate_hz() const { return envelope_rate_hz_; }
    bool uses_avx2() const { return use_avx2_; }
    // The band positions 0.5 ... 23.5 Bark, shared with every result that refers to them.
    std::shared_ptr<const std::vector<float>> band_z() const { return band_z_; }
    // Band-major stored envelopes (47 rows of ring_len values), for inspection.
    std::span<const float> envelope_ring() const { return envelope_ring_; }
    std::span<const float> centre_hz() const { return centre_hz_; }
    std::span<const float> threshold_db() const { return threshold_db_; }

private:
    RoughnessAnalyzer() = default;

    // 10^((dz * slope + threshold_k - threshold_j) / 20), dz = (j - k) / 2 Bark: the gain with
    // which band k's envelope spreads into band j.
    float spread_gain(std::size_t j, std::size_t k, float slope) const;

    std::size_t ring_len_ = 0;
    std::uint32_t decimation_ = 1;
    std::uint32_t decimation_phase_ = 0;
    std::size_t write_pos_ = 0;
    std::size_t filled_ = 0;
    float envelope_rate_hz_ = 0.0f;
    bool use_avx2_ = false;

    std::unique_ptr<roughness::ResonatorBank> bank_;
    std::vector<float> envelope_ring_;

    std::vector<float> centre_hz_;
    std::vector<float> threshold_db_;
    std::vector<float> inv_threshold_amplitude_;
    std::vector<float> band_weight_;
    std::shared_ptr<const std::vector<float>> band_z_;

    // Evaluation resources, sized at construction.
    std::unique_ptr<ComplexFftF32> fft_;
    std::vector<float> window_;
    std::vector<float> modulation_weights_;  // 47 x B
    std::vector<float> normalised_;          // 47 x B
    std::vector<float> spread_;              // 47 x B
    std::vector<float> filtered_;            // 47 x B
    std::vector<float> level_db_;
    std::vector<float> upper_slope_;
    // Gain of the spreading from band k down to band j < k at (j * 47 + k), 0 elsewhere.
    std::vector<float> lower_spread_gain_;
    std::vector<float> depth_;
    std::vector<float> correlation_;
};

}  // namespace corvanite
