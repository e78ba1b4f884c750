#include "stft/stft.hpp"

#include <cmath>
#include <cstring>
#include <utility>

#include <fftw3.h>
#include <xmmintrin.h>

#include "core/contract.hpp"
#include "stft/fftw_planner.hpp"

namespace corvanite {
namespace {

bool is_power_of_two(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

Stft::Stft(std::uint64_t size, std::uint64_t hop_size) : size_(size), mask_(size - 1), hop_size_(hop_size) {
    if (!is_power_of_two(size)) {
        contract_stop("STFT size must be a power of two");
    }
    ensure_fftw_thread_safe();
    window_.resize(size);
    const float pi = 3.1415927f;
    const float n_total = static_cast<float>(size);
    for (std::uint64_t n = 0; n < size; ++n) {
        const float s = std::sin(static_cast<float>(n) * pi / n_total);
        window_[n] = s * s;
    }
    for (auto& h : history_) {
        h.assign(2 * size, 0.0f);
    }
    // The windowed signal is real, so the real-input form of the N-point transform gives
    // the same bins 0 ... N/2 as the complex form at about half the work.
    for (int channel = 0; channel < 2; ++channel) {
        work_[channel] = FftwArray<float>(size);
        spectrum_[channel] = FftwArray<fftwf_complex>(size / 2 + 1);
    }
    // All buffers come from fftwf_malloc with the same alignment, so one plan serves both channels.
    plan_.reset(fftwf_plan_dft_r2c_1d(static_cast<int>(size), work_[0].data(), spectrum_[0].data(), FFTW_ESTIMATE));
}

void Stft::transform_channel(int channel, std::vector<std::complex<float>>& out) {
    float* work = work_[channel].data();
    fftwf_complex* spectrum = spectrum_[channel].data();
    const std::uint64_t n = size_;
    // Zeros stand in for samples not yet pushed: w[p] * 0 leaves the front padding zero.
    const float* newest = history_[channel].data() + write_pos_;
    const float* window = window_.data();
    std::uint64_t p = 0;
    for (; p + 4 <= n; p += 4) {
        _mm_storeu_ps(work + p, _mm_mul_ps(_mm_loadu_ps(window + p), _mm_loadu_ps(newest + p)));
    }
    for (; p < n; ++p) {
        work[p] = window[p] * newest[p];
    }
    fftwf_execute_dft_r2c(plan_.get(), work, spectrum);
    // fftwf_complex and std::complex<float> share their layout; assigning from the range
    // skips the zero fill that resize would do first.
    const auto* bins = reinterpret_cast<const std::complex<float>*>(spectrum);
    out.assign(bins, bins + n / 2);
}

std::optional<StftFrame> Stft::compute(std::uint64_t sample_index, float sample_rate_hz) {
    if (filled_ == 0) {
        return std::nullopt;
    }
    StftFrame frame;
    transform_channel(0, frame.left);
    transform_channel(1, frame.right);
    frame.sample_index = sample_index;
    frame.size = size_;
    frame.hop_size = hop_size_;
    frame.sample_rate_hz = sample_rate_hz;
    return frame;
}

}  // namespace corvanite
