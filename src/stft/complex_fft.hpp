#pragma once
// An in-place complex f32 FFT of a fixed length on an FFTW-aligned buffer, with its
// plans made once at construction (FFTW_ESTIMATE). Unnormalised in both directions.
// Not copyable; each owner uses it from one thread at a time.

#include <complex>
#include <cstddef>
#include <span>

#include "stft/fftw_owners.hpp"

namespace corvanite {

class ComplexFftF32 {
public:
    enum class Directions { Forward, ForwardAndInverse };

    ComplexFftF32(std::size_t length, Directions directions);
    ComplexFftF32(ComplexFftF32&& other) noexcept = default;
    ComplexFftF32& operator=(ComplexFftF32&& other) noexcept = default;
    ComplexFftF32(const ComplexFftF32&) = delete;
    ComplexFftF32& operator=(const ComplexFftF32&) = delete;

    std::span<std::complex<float>> buffer() { return buffer_.span(); }
    std::size_t length() const { return buffer_.size(); }

    void forward();
    // Only with `Directions::ForwardAndInverse`.
    void inverse();

private:
    FftwArray<std::complex<float>> buffer_;
    FftwfPlan forward_plan_;
    FftwfPlan inverse_plan_;
};

}  // namespace corvanite
