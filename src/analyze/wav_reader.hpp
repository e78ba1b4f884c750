#pragma once
// Streaming WAV input through libsndfile: 8/16/24/32-bit integer and 32/64-bit float
// samples, any channel count the library accepts. Samples come out as interleaved f32
// block by block; nothing is sized from the header's counts.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "analyze/wav_layout.hpp"
#include "core/error.hpp"

typedef struct sf_private_tag SNDFILE;

namespace corvanite::analyze {

struct WavFormat {
    std::uint32_t channels = 0;
    std::uint32_t sample_rate_hz = 0;
    std::uint32_t bits_per_sample = 0;
    bool is_float = false;
    // Whole frames the header declares (for the log line only).
    std::uint64_t declared_frames = 0;
    // Bytes read as samples although the data chunk declares 0 (its writer stopped
    // before it wrote the size); 0 for a whole file.
    std::uint64_t unwritten_data_bytes = 0;
};

class WavReader {
public:
    // Opens and checks the file: a WAV (RIFF, RIFX, RF64 or WAVE_FORMAT_EXTENSIBLE) with
    // PCM or IEEE float samples, whose data chunk is not cut short. A data chunk that
    // declares 0 bytes with samples after it and a RIFF size that leaves them out (an
    // unfinished recording) is read to the end of the file (`unwritten_data_bytes`).
    // Errors carry the library's or the check's own message (callers add "failed to
    // open {path}"); where the library's words are unclear, an outer message names the
    // header field at fault ("the header's sample rate of 0 Hz is not a usable rate").
    static Result<WavReader> open(const std::filesystem::path& path);

    WavReader(WavReader&&) noexcept;
    WavReader& operator=(WavReader&&) noexcept;
    ~WavReader();

    const WavFormat& format() const { return format_; }

    // Reads up to out.size() / channels whole frames, interleaved, as f32: integer
    // samples times 1/2^(bits-1), float samples as they are. Returns the frames read;
    // 0 at the end of the data. Error: "failed to decode integer samples" or "failed
    // to decode float samples" with the library's message as the cause.
    Result<std::size_t> read_frames(std::span<float> out);

private:
    WavReader();
    class PatchedSource;
    struct Closer {
        void operator()(SNDFILE* file) const;
    };
    // Declared before `file_`, so the library closes the file before its source goes.
    std::unique_ptr<PatchedSource> source_;
    std::unique_ptr<SNDFILE, Closer> file_;
    WavFormat format_;
    std::unique_ptr<std::int32_t[]> int_scratch_;
    std::size_t int_scratch_size_ = 0;
};

// The largest channel count accepted (libsndfile's own limit).
inline constexpr std::uint32_t kMaxWavChannels = 1024;

// Declared and present bytes of the data chunk when the declared size runs past the
// end of the file; none when the file is whole or declares no definite size.
struct WavTruncation {
    std::uint64_t declared_bytes = 0;
    std::uint64_t present_bytes = 0;
};
std::optional<WavTruncation> truncation_of(const WavLayout& layout);
Result<std::optional<WavTruncation>> find_wav_truncation(const std::filesystem::path& path);

}  // namespace corvanite::analyze
