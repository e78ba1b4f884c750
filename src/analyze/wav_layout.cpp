/*
 * Reads a WAV file's chunk headers directly, independently of the audio library. The first 12
 * bytes give the tag, which sets the byte order (RIFX big-endian, the rest little-endian), and the
 * RIFF size; the chunks are then walked from offset 12. The first usable fmt chunk's channels,
 * rate and bits are kept, an RF64 ds64 chunk gives a 64-bit data size, and the walk stops at the
 * first data chunk, recording where its size field and samples lie. The 64-bit ds64 value is
 * always read little-endian.
 */
#include "analyze/wav_layout.hpp"

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

namespace corvanite::analyze {

namespace {

std::uint32_t read_u32(const unsigned char* p, bool big_endian) {
    // For example, the bytes 10 00 00 00 read as 16 little-endian and as 268435456 big-endian.
    return big_endian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                      : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

std::uint32_t read_u16(const unsigned char* p, bool big_endian) {
    return big_endian ? (std::uint32_t(p[0]) << 8) | p[1] : (std::uint32_t(p[1]) << 8) | p[0];
}

std::uint64_t read_u64_le(const unsigned char* p) {
    std::uint64_t v = 0;
    // Bytes are taken from p[7] down, so p[0] ends as the lowest byte.
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

}  // namespace

bool WavLayout::data_size_left_unwritten() const {
    // For example, a 1000-byte file with a data header at 36 (samples at 44), a size field of 0
    // and a RIFF size of 36 has riff_end 44 <= 44 and 1000 > 44, so this is true. RF64 is excluded
    // because its sizes live in ds64.
    return data && !rf64 && data->size_field == 0 && file_size > data->body_offset && riff_end <= data->body_offset;
}

Result<WavLayout> read_wav_layout(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail("cannot read the file");
    }
    WavLayout layout;
    std::error_code ec;
    layout.file_size = std::filesystem::file_size(path, ec);
    if (ec) {
        return fail(Error::with_cause(ec.message(), ec));
    }
    std::array<unsigned char, 12> riff{};
    if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size())) {
        // A file shorter than 12 bytes gives a layout holding only `file_size`.
        return layout;
    }
    const std::string_view tag(reinterpret_cast<const char*>(riff.data()), 4);
    layout.big_endian = tag == "RIFX";
    layout.rf64 = tag == "RF64";
    if (!(tag == "RIFF" || layout.big_endian || layout.rf64)) {
        return layout;
    }
    // Computed in 64 bits so a declared 0xFFFFFFFF does not wrap when 8 is added.
    layout.riff_end = 8 + static_cast<std::uint64_t>(read_u32(riff.data() + 4, layout.big_endian));
    std::uint64_t ds64_data_size = 0;
    std::uint64_t offset = 12;
    // Every chunk advances by at least 8 bytes and the walk ends at the end of the file.
    while (offset + 8 <= layout.file_size) {
        std::array<unsigned char, 8> head{};
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) {
            break;
        }
        const std::string_view id(reinterpret_cast<const char*>(head.data()), 4);
        const std::uint32_t size = read_u32(head.data() + 4, layout.big_endian);
        const std::uint64_t body = offset + 8;
        if (id == "ds64" && layout.rf64) {
            std::array<unsigned char, 24> ds64{};
            // The data size is the 64-bit value at byte 8 of the ds64 body; if that read fails, or
            // no ds64 chunk comes before the data chunk, it stays 0.
            if (in.read(reinterpret_cast<char*>(ds64.data()), ds64.size())) {
                ds64_data_size = read_u64_le(ds64.data() + 8);
            }
        } else if (id == "fmt " && !layout.fmt) {
            std::array<unsigned char, 16> fields{};
            // Channels are at byte 2, the rate at 4 and bits per sample at 14; a chunk shorter
            // than 16 bytes leaves `fmt` empty, and a later fmt chunk may still fill it.
            if (size >= fields.size() && in.read(reinterpret_cast<char*>(fields.data()), fields.size())) {
                layout.fmt = WavFmtFields{read_u16(fields.data() + 2, layout.big_endian),
                                          read_u32(fields.data() + 4, layout.big_endian),
                                          read_u16(fields.data() + 14, layout.big_endian)};
            }
        } else if (id == "data") {
            WavDataChunk data;
            data.size_field_offset = offset + 4;
            data.body_offset = body;
            data.size_field = size;
            // In RF64, a 32-bit size of 0xFFFFFFFF means the real size is the one from ds64.
            data.declared_bytes = layout.rf64 && size == 0xFFFFFFFFu ? ds64_data_size : size;
            layout.data = data;
            return layout;
        }
        // Chunk bodies are padded to an even length: a chunk at 12 with size 7 puts the next
        // header at 12 + 8 + 7 + 1 = 28.
        offset = body + size + (size & 1);
    }
    return layout;
}

}  // namespace corvanite::analyze
