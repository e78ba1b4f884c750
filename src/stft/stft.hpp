#pragma once
// Short-time Fourier transform of the two analysed channels.
//
// The engine pushes every sample and asks for a frame at each hop boundary; the
// transform keeps no notion of hops: it windows whatever the newest N samples are.
// One object covers both channels; the FFT plan is made once, in the constructor. The
// windowed samples are real, so the plan is FFTW's real-input form of the N-point forward
// transform: the same unscaled bins X[k] = sum w[n] x[n] e^(-2 pi i k n / N) as the
// complex transform of (w[n] x[n], 0), for about half the work.

#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "stft/fftw_owners.hpp"

namespace corvanite {

// One computation: bins 0 ... N/2-1 of each channel (the Nyquist bin is left out).
// Bin k stands for k * sample_rate_hz / N. Bins are unscaled.
struct StftFrame {
    std::vector<std::complex<float>> left;
    std::vector<std::complex<float>> right;
    std::uint64_t sample_index = 0;  // samples processed (one past the newest)
    std::uint64_t size = 0;          // N
    std::uint64_t hop_size = 0;      // the hop given at construction
    float sample_rate_hz = 0.0f;
};

class Stft {
public:
    // Stops with "STFT size must be a power of two" unless `size` is one (0 is not).
    Stft(std::uint64_t size, std::uint64_t hop_size);
    Stft(Stft&& other) noexcept = default;
    Stft& operator=(Stft&& other) noexcept = default;
    Stft(const Stft&) = delete;
    Stft& operator=(const Stft&) = delete;

    // Appends one sample per channel; the oldest is dropped once N are held.
    void push(float left, float right) {
        history_[0][write_pos_] = left;
        history_[0][write_pos_ + size_] = left;
        history_[1][write_pos_] = right;
        history_[1][write_pos_ + size_] = right;
        write_pos_ = (write_pos_ + 1) & mask_;
        if (filled_ < size_) {
            ++filled_;
        }
    }

    // Absent exactly when nothing has been pushed. Held samples sit at the end of the
    // window (newest at N-1), zero-padded in front while fewer than N have arrived.
    std::optional<StftFrame> compute(std::uint64_t sample_index, float sample_rate_hz);

    std::uint64_t size() const { return size_; }
    std::uint64_t hop_size() const { return hop_size_; }
    // Periodic Hann window w[n] = sin^2(pi n / N), computed in f32, not normalised.
    const std::vector<float>& window() const { return window_; }

private:
    void transform_channel(int channel, std::vector<std::complex<float>>& out);

    std::uint64_t size_ = 0;
    std::uint64_t mask_ = 0;
    std::uint64_t hop_size_ = 0;
    std::vector<float> window_;
    // Per channel a ring of N samples stored twice over (slot i and i + N), so the newest N
    // samples always lie contiguous from `write_pos_`, the slot of the next sample. Slots
    // not yet written hold zeros, which window to the zero padding in front.
    std::vector<float> history_[2];
    std::uint64_t write_pos_ = 0;
    std::uint64_t filled_ = 0;
    // Per channel the windowed samples (N floats) and their transform (N/2 + 1 fftwf_complex),
    // FFTW-aligned, and the real-input plan shared by both channels.
    FftwArray<float> work_[2];
    FftwArray<fftwf_complex> spectrum_[2];
    FftwfPlan plan_;
};

}  // namespace corvanite
