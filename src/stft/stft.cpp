#include "stft/stft.hpp"

#include <cmath>
#include <cstring>
#include <utility>

#include <fftw3.h>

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
        h.assign(size, 0.0f);
    }
    for (auto& w : work_) {
        auto* buffer = fftwf_alloc_complex(size);
        std::memset(buffer, 0, sizeof(fftwf_complex) * size);
        w = buffer;
    }
    // Both buffers come from fftwf_alloc with the same alignment, so one plan serves both.
    auto* buffer = static_cast<fftwf_complex*>(work_[0]);
    plan_ = fftwf_plan_dft_1d(static_cast<int>(size), buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
}

Stft::~Stft() {
    if (plan_ != nullptr) {
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
    for (auto* w : work_) {
        if (w != nullptr) {
            fftwf_free(w);
        }
    }
}

Stft::Stft(Stft&& other) noexcept
    : size_(other.size_),
      mask_(other.mask_),
      hop_size_(other.hop_size_),
      window_(std::move(other.window_)),
      write_pos_(other.write_pos_),
      filled_(other.filled_) {
    history_[0] = std::move(other.history_[0]);
    history_[1] = std::move(other.history_[1]);
    work_[0] = std::exchange(other.work_[0], nullptr);
    work_[1] = std::exchange(other.work_[1], nullptr);
    plan_ = std::exchange(other.plan_, nullptr);
}

Stft& Stft::operator=(Stft&& other) noexcept {
    if (this != &other) {
        this->~Stft();
        new (this) Stft(std::move(other));
    }
    return *this;
}

void Stft::transform_channel(int channel, std::vector<std::complex<float>>& out) {
    auto* work = static_cast<fftwf_complex*>(work_[channel]);
    const std::uint64_t n = size_;
    const std::uint64_t held = filled_;
    const std::uint64_t lead = n - held;
    std::memset(work, 0, sizeof(fftwf_complex) * lead);
    // The oldest held sample sits `held` slots behind the write position.
    const float* history = history_[channel].data();
    std::uint64_t read = (write_pos_ + n - held) & mask_;
    for (std::uint64_t p = lead; p < n; ++p) {
        work[p][0] = window_[p] * history[read];
        work[p][1] = 0.0f;
        read = (read + 1) & mask_;
    }
    fftwf_execute_dft(static_cast<fftwf_plan>(plan_), work, work);
    out.resize(n / 2);
    std::memcpy(static_cast<void*>(out.data()), work, sizeof(fftwf_complex) * (n / 2));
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
