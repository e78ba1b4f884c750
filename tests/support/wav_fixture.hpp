/*
 * Writes test audio files through libsndfile: an encoding enum maps to a libsndfile subtype and a
 * bit depth, write_wav pulls sample values from a callback in interleaved blocks and hands them
 * over as doubles or as left-justified integers, and sine, silence and noise build such callbacks.
 * Any major format may be passed; WAV is the default.
 */
#pragma once
// WAV files written by the tests themselves with libsndfile.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanite::testing {

enum class WavEncoding { U8, S16, S24, S32, F32, F64 };

inline int sndfile_subtype(WavEncoding e) {
    switch (e) {
        case WavEncoding::U8: return SF_FORMAT_PCM_U8;
        case WavEncoding::S16: return SF_FORMAT_PCM_16;
        case WavEncoding::S24: return SF_FORMAT_PCM_24;
        case WavEncoding::S32: return SF_FORMAT_PCM_32;
        case WavEncoding::F32: return SF_FORMAT_FLOAT;
        case WavEncoding::F64: return SF_FORMAT_DOUBLE;
    }
    // Reached only for values outside the enum; this and bits_of then fall back to 16-bit PCM.
    return SF_FORMAT_PCM_16;
}

inline int bits_of(WavEncoding e) {
    switch (e) {
        case WavEncoding::U8: return 8;
        case WavEncoding::S16: return 16;
        case WavEncoding::S24: return 24;
        case WavEncoding::S32: return 32;
        case WavEncoding::F32: return 32;
        case WavEncoding::F64: return 64;
    }
    return 16;
}

inline bool is_float(WavEncoding e) { return e == WavEncoding::F32 || e == WavEncoding::F64; }

// Writes `frames` frames; `sample(frame, channel)` gives values in [-1, 1]. Integer
// encodings store round(value * 2^(bits-1)) clipped to the integer range, so a test
// knows the exact stored integers; float encodings store the value.
inline void write_wav(const std::filesystem::path& path, int rate_hz, int channels, WavEncoding encoding,
                      std::size_t frames, const std::function<double(std::size_t, int)>& sample,
                      int major = SF_FORMAT_WAV) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = channels;
    info.format = major | sndfile_subtype(encoding);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // sf_strerror(nullptr) reports why the open failed, so the test stops with a message
        // instead of writing nothing.
        throw std::runtime_error(std::string("cannot write test WAV: ") + sf_strerror(nullptr));
    }
    constexpr std::size_t kBlock = 4096;
    // Both buffers hold one block of interleaved frames (frame f, channel c at f * channels + c)
    // and are reused; the last block may be partial, e.g. 10000 frames give 4096, 4096 and 1808.
    std::vector<double> values(kBlock * static_cast<std::size_t>(channels));
    std::vector<int> ints(values.size());
    const int bits = bits_of(encoding);
    for (std::size_t start = 0; start < frames; start += kBlock) {
        const std::size_t n = std::min(kBlock, frames - start);
        for (std::size_t f = 0; f < n; ++f) {
            for (int c = 0; c < channels; ++c) {
                values[f * channels + c] = sample(start + f, c);
            }
        }
        if (is_float(encoding)) {
            sf_writef_double(file, values.data(), static_cast<sf_count_t>(n));
        } else {
            // Left-justified 32-bit integers, which libsndfile stores without rescaling.
            const double full = std::ldexp(1.0, bits - 1);
            for (std::size_t i = 0; i < n * static_cast<std::size_t>(channels); ++i) {
                // Example for S16: full is 32768, 0.5 becomes 16384 and then 16384 * 65536; 1.0
                // rounds to 32768 and is clipped to 32767. The product is formed in 64 bits, and
                // its largest magnitude, 2^31 for -1.0, still fits an int, as does the top value
                // (full - 1) * 2^(32 - bits).
                const double q = std::clamp(std::round(values[i] * full), -full, full - 1.0);
                ints[i] = static_cast<int>(static_cast<std::int64_t>(q) * (std::int64_t{1} << (32 - bits)));
            }
            sf_writef_int(file, ints.data(), static_cast<sf_count_t>(n));
        }
    }
    sf_close(file);
}

// A sine of `amplitude` (relative to full scale) and `frequency_hz`, the same on every channel.
inline std::function<double(std::size_t, int)> sine(double amplitude, double frequency_hz, int rate_hz) {
    return [=](std::size_t frame, int) {
        // The phase depends only on the frame index, so the tone runs on unbroken across
        // write_wav's blocks; the channel argument is ignored.
        return amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(frame) / rate_hz);
    };
}

inline std::function<double(std::size_t, int)> silence() {
    return [](std::size_t, int) { return 0.0; };
}

// Deterministic white noise in [-amplitude, amplitude], different per channel.
inline std::function<double(std::size_t, int)> noise(double amplitude) {
    return [=](std::size_t frame, int channel) {
        // Each (frame, channel) pair gives the same value on every call, so files are
        // reproducible; the channel sits in the low 8 bits beside the shifted frame, so channels
        // below 256 never share an input.
        std::uint64_t x = (static_cast<std::uint64_t>(frame) << 8) ^ static_cast<std::uint64_t>(channel) ^
                          0x9E3779B97F4A7C15ull;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        // The top 53 bits become a fraction in [0, 1), mapped linearly onto [-1, 1) and then
        // scaled by amplitude.
        return amplitude * (static_cast<double>(x >> 11) / 9007199254740992.0 * 2.0 - 1.0);
    };
}

}  // namespace corvanite::testing
