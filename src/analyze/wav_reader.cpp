#include "analyze/wav_reader.hpp"

#include <sndfile.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace corvanite::analyze {

namespace {

// Integer samples are read in blocks of this many values; the caller's block is cut
// into pieces of at most this size.
constexpr std::size_t kIntScratchSamples = 16384;

std::uint32_t read_u32(const unsigned char* p, bool big_endian) {
    return big_endian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                      : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

std::uint64_t read_u64_le(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

Error library_error(SNDFILE* file) {
    return Error(sf_strerror(file));
}

}  // namespace

void WavReader::Closer::operator()(SNDFILE* file) const {
    if (file != nullptr) {
        sf_close(file);
    }
}

Result<std::optional<WavTruncation>> find_wav_truncation(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail("cannot read the file");
    }
    std::error_code ec;
    const std::uint64_t file_size = std::filesystem::file_size(path, ec);
    if (ec) {
        return fail(Error::with_cause(ec.message(), ec));
    }
    std::array<unsigned char, 12> riff{};
    if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size())) {
        return std::optional<WavTruncation>{};  // too short: the library reports it
    }
    const std::string_view tag(reinterpret_cast<const char*>(riff.data()), 4);
    const bool big_endian = tag == "RIFX";
    const bool rf64 = tag == "RF64";
    if (!(tag == "RIFF" || big_endian || rf64)) {
        return std::optional<WavTruncation>{};
    }
    std::uint64_t ds64_data_size = 0;
    std::uint64_t offset = 12;
    // Every chunk advances by at least 8 bytes and the walk ends at the end of the file.
    while (offset + 8 <= file_size) {
        std::array<unsigned char, 8> head{};
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) {
            break;
        }
        const std::string_view id(reinterpret_cast<const char*>(head.data()), 4);
        const std::uint64_t size = read_u32(head.data() + 4, big_endian);
        const std::uint64_t body = offset + 8;
        if (id == "ds64" && rf64) {
            std::array<unsigned char, 24> ds64{};
            if (in.read(reinterpret_cast<char*>(ds64.data()), ds64.size())) {
                ds64_data_size = read_u64_le(ds64.data() + 8);
            }
        } else if (id == "data") {
            std::uint64_t declared = size;
            if (rf64 && size == 0xFFFFFFFFu) {
                declared = ds64_data_size;
            } else if (size == 0xFFFFFFFFu || size == 0) {
                return std::optional<WavTruncation>{};  // length left open by a streaming writer
            }
            const std::uint64_t present = file_size - body;
            if (declared > present) {
                return std::optional<WavTruncation>(WavTruncation{declared, present});
            }
            return std::optional<WavTruncation>{};
        }
        offset = body + size + (size & 1);
    }
    return std::optional<WavTruncation>{};
}

Result<WavReader> WavReader::open(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* raw = sf_open(path.c_str(), SFM_READ, &info);
    if (raw == nullptr) {
        return fail(library_error(nullptr));
    }
    WavReader reader;
    reader.file_.reset(raw);

    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        SF_FORMAT_INFO format_info{};
        format_info.format = major;
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &format_info, sizeof(format_info));
        return fail(fmt::format("not a WAV file ({})", format_info.name != nullptr ? format_info.name : "unknown format"));
    }
    WavFormat& f = reader.format_;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8: f.bits_per_sample = 8; break;
        case SF_FORMAT_PCM_16: f.bits_per_sample = 16; break;
        case SF_FORMAT_PCM_24: f.bits_per_sample = 24; break;
        case SF_FORMAT_PCM_32: f.bits_per_sample = 32; break;
        case SF_FORMAT_FLOAT: f.bits_per_sample = 32; f.is_float = true; break;
        case SF_FORMAT_DOUBLE: f.bits_per_sample = 64; f.is_float = true; break;
        default: return fail("unsupported WAV sample encoding (only PCM integer and IEEE float samples are read)");
    }
    if (info.channels < 1 || static_cast<std::uint32_t>(info.channels) > kMaxWavChannels) {
        return fail(fmt::format("unsupported channel count {}", info.channels));
    }
    if (info.samplerate < 1) {
        return fail(fmt::format("invalid sample rate {}", info.samplerate));
    }
    f.channels = static_cast<std::uint32_t>(info.channels);
    f.sample_rate_hz = static_cast<std::uint32_t>(info.samplerate);
    f.declared_frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;

    auto truncation = find_wav_truncation(path);
    if (!truncation) {
        return fail(std::move(truncation.error()));
    }
    if (*truncation) {
        return fail(fmt::format("the file is truncated: its header declares {} bytes of sample data but only {} are "
                                "present",
                                (*truncation)->declared_bytes, (*truncation)->present_bytes));
    }
    if (!f.is_float) {
        reader.int_scratch_size_ = kIntScratchSamples;
        reader.int_scratch_ = std::make_unique<std::int32_t[]>(kIntScratchSamples);
    }
    return reader;
}

Result<std::size_t> WavReader::read_frames(std::span<float> out) {
    const std::size_t channels = format_.channels;
    const std::size_t wanted = out.size() / channels;
    if (wanted == 0) {
        return std::size_t{0};
    }
    if (format_.is_float) {
        // libsndfile hands float and double samples over as f32 without scaling.
        const sf_count_t got = sf_readf_float(file_.get(), out.data(), static_cast<sf_count_t>(wanted));
        if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
            return fail(library_error(file_.get()).context("failed to decode float samples"));
        }
        return static_cast<std::size_t>(got);
    }
    // Integers arrive left-justified in 32 bits, so one scale of 2^-31 gives
    // sample / 2^(bits-1) exactly for every width.
    constexpr float kScale = 1.0f / 2147483648.0f;
    const std::size_t frames_per_piece = std::max<std::size_t>(1, int_scratch_size_ / channels);
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t piece = std::min(frames_per_piece, wanted - done);
        const sf_count_t got = sf_readf_int(file_.get(), int_scratch_.get(), static_cast<sf_count_t>(piece));
        if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
            return fail(library_error(file_.get()).context("failed to decode integer samples"));
        }
        const std::size_t values = static_cast<std::size_t>(got) * channels;
        float* dst = out.data() + done * channels;
        for (std::size_t i = 0; i < values; ++i) {
            dst[i] = static_cast<float>(int_scratch_[i]) * kScale;
        }
        done += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < piece) {
            break;
        }
    }
    return done;
}

}  // namespace corvanite::analyze
