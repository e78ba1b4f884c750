#include "stft/complex_fft.hpp"

#include <fftw3.h>

#include <utility>

#include "core/contract.hpp"
#include "stft/fftw_planner.hpp"

namespace corvanite {

ComplexFftF32::ComplexFftF32(std::size_t length, Directions directions) : length_(length) {
    ensure_fftw_thread_safe();
    contract(length > 0, "FFT length must be positive");
    auto* raw = fftwf_alloc_complex(length);
    contract(raw != nullptr, "FFT buffer allocation failed");
    buffer_ = reinterpret_cast<std::complex<float>*>(raw);
    for (std::size_t k = 0; k < length; ++k) {
        buffer_[k] = {0.0f, 0.0f};
    }
    const int n = static_cast<int>(length);
    forward_plan_ = fftwf_plan_dft_1d(n, raw, raw, FFTW_FORWARD, FFTW_ESTIMATE);
    if (directions == Directions::ForwardAndInverse) {
        inverse_plan_ = fftwf_plan_dft_1d(n, raw, raw, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (forward_plan_ == nullptr || (directions == Directions::ForwardAndInverse && inverse_plan_ == nullptr)) {
        release();
        contract_stop("FFT planning failed");
    }
}

ComplexFftF32::~ComplexFftF32() { release(); }

ComplexFftF32::ComplexFftF32(ComplexFftF32&& other) noexcept
    : length_(std::exchange(other.length_, 0)),
      buffer_(std::exchange(other.buffer_, nullptr)),
      forward_plan_(std::exchange(other.forward_plan_, nullptr)),
      inverse_plan_(std::exchange(other.inverse_plan_, nullptr)) {}

ComplexFftF32& ComplexFftF32::operator=(ComplexFftF32&& other) noexcept {
    if (this != &other) {
        release();
        length_ = std::exchange(other.length_, 0);
        buffer_ = std::exchange(other.buffer_, nullptr);
        forward_plan_ = std::exchange(other.forward_plan_, nullptr);
        inverse_plan_ = std::exchange(other.inverse_plan_, nullptr);
    }
    return *this;
}

void ComplexFftF32::forward() { fftwf_execute(static_cast<fftwf_plan>(forward_plan_)); }

void ComplexFftF32::inverse() {
    contract(inverse_plan_ != nullptr, "inverse FFT was not planned");
    fftwf_execute(static_cast<fftwf_plan>(inverse_plan_));
}

void ComplexFftF32::release() {
    if (forward_plan_ != nullptr) {
        fftwf_destroy_plan(static_cast<fftwf_plan>(forward_plan_));
    }
    if (inverse_plan_ != nullptr) {
        fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_plan_));
    }
    if (buffer_ != nullptr) {
        fftwf_free(buffer_);
    }
    forward_plan_ = nullptr;
    inverse_plan_ = nullptr;
    buffer_ = nullptr;
}

}  // namespace corvanite
