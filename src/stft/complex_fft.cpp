/*
 * Plans single-precision transforms that run in place on the owned buffer: a caller fills
 * `buffer()`, calls `forward` or `inverse`, and reads the result from the same span.
 */
#include "stft/complex_fft.hpp"

#include <fftw3.h>

#include "core/contract.hpp"
#include "stft/fftw_planner.hpp"

namespace corvanite {

ComplexFftF32::ComplexFftF32(std::size_t length, Directions directions) {
    // This must run before planning, because another engine may be planning on a different thread.
    ensure_fftw_thread_safe();
    contract(length > 0, "FFT length must be positive");
    buffer_ = FftwArray<std::complex<float>>(length);
    auto* raw = reinterpret_cast<fftwf_complex*>(buffer_.data());
    const int n = static_cast<int>(length);
    // Input and output are the same pointer, so each run of the plan overwrites the buffer.
    forward_plan_.reset(fftwf_plan_dft_1d(n, raw, raw, FFTW_FORWARD, FFTW_ESTIMATE));
    if (directions == Directions::ForwardAndInverse) {
        inverse_plan_.reset(fftwf_plan_dft_1d(n, raw, raw, FFTW_BACKWARD, FFTW_ESTIMATE));
    }
    // A null plan means FFTW could not plan this length, and construction stops here.
    if (!forward_plan_ || (directions == Directions::ForwardAndInverse && !inverse_plan_)) {
        contract_stop("FFT planning failed");
    }
}

void ComplexFftF32::forward() { fftwf_execute(forward_plan_.get()); }

void ComplexFftF32::inverse() {
    contract(inverse_plan_ != nullptr, "inverse FFT was not planned");
    fftwf_execute(inverse_plan_.get());
}

}  // namespace corvanite
