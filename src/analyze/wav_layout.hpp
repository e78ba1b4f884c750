#pragma once
// The chunk layout of a WAV file as analyze reads it itself, beside the audio library:
// the format fields behind the library's less helpful messages, and the data chunk's
// declared size against what the file holds.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error.hpp"

namespace corvanite::analyze {

struct WavFmtFields {
    std::uint32_t channels = 0;
    std::uint32_t sample_rate_hz = 0;
    std::uint32_t bits_per_sample = 0;
};

struct WavDataChunk {
    std::uint64_t size_field_offset = 0;  // where its 32-bit size is stored
    std::uint64_t body_offset = 0;        // where its samples start
    std::uint32_t size_field = 0;         // the stored size as it stands
    std::uint64_t declared_bytes = 0;     // the size, from ds64 in an RF64 file
};

struct WavLayout {
    bool big_endian = false;  // RIFX
    bool rf64 = false;
    std::uint64_t file_size = 0;
    std::uint64_t riff_end = 0;  // 8 + the size the RIFF header declares
    std::optional<WavFmtFields> fmt;
    std::optional<WavDataChunk> data;

    // The data chunk declares 0 bytes, yet bytes follow it that the RIFF size does not
    // account for: a recorder stopped before it wrote the sizes. The bytes after the
    // data chunk's header are then its samples.
    bool data_size_left_unwritten() const;
};

// Walks the chunks up to the data chunk. A file that is not RIFF, RIFX or RF64, or too
// short to hold a header, gives a layout without fmt and data. Error: the system's
// message when the file cannot be read.
Result<WavLayout> read_wav_layout(const std::filesystem::path& path);

}  // namespace corvanite::analyze
