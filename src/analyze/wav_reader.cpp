/*
 * Opens a WAV file through libsndfile and reads its frames as floats. `WavReader::open` first
 * reads the layout itself; when the data size was left unwritten, the library reads through
 * `PatchedSource`, a virtual I/O source that lays corrected RIFF and data sizes over the file's
 * bytes as they are read, and otherwise the library opens the path directly. Once the library
 * accepts the file, `open` checks the container, sample encoding, channel count, rate and
 * truncation against the layout, and prepares an integer scratch block for non-float files.
 * `read_frames` then fills the caller's span, converting integer samples through that block.
 */
#include "analyze/wav_reader.hpp"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace corvanite::analyze {

namespace {

// Integer samples are read in blocks of this many values; the caller's block is cut
// into pieces of at most this size.
constexpr std::size_t kIntScratchSamples = 16384;

// Called with null after a failed open, so the message is the library's error for that open.
Error library_error(SNDFILE* file) {
    return Error(sf_strerror(file));
}

// What is wrong with a header the library refused, where its own words ("Internal
// error : SF_INFO struct incomplete.") do not say.
std::optional<std::string> header_problem(const WavLayout& layout) {
    // Without fmt fields there is nothing to add and the library's own message stands.
    if (!layout.fmt) {
        return std::nullopt;
    }
    const WavFmtFields& f = *layout.fmt;
    // A rate above the largest int cannot be held in the library's int sample rate.
    if (f.sample_rate_hz == 0 || f.sample_rate_hz > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        return fmt::format("the header's sample rate of {} Hz is not a usable rate", f.sample_rate_hz);
    }
    if (f.bits_per_sample == 0) {
        return std::string("the header gives 0 bits per sample");
    }
    return std::nullopt;
}

}  // namespace

// The file as the library sees it, with the data chunk's and the RIFF header's sizes
// filled in: for recordings whose writer stopped before it wrote them.
class WavReader::PatchedSource {
public:
    // Needs `layout.data` and a file longer than the data body, as `data_size_left_unwritten`
    // ensures. For example, a 1000-byte file with samples at 44 gets a RIFF size of 992 at offset
    // 4 and a data size of 956 at the data chunk's size field.
    static Result<std::unique_ptr<PatchedSource>> open(const std::filesystem::path& path, const WavLayout& layout) {
        auto source = std::make_unique<PatchedSource>();
        source->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (source->fd_ < 0) {
            const std::error_code code(errno, std::generic_category());
            return fail(Error::with_cause(code.message(), code));
        }
        source->size_ = static_cast<sf_count_t>(layout.file_size);
        const std::uint64_t cap = 0xFFFFFFFEu;  // the largest even 32-bit size
        const std::uint64_t data_bytes = std::min(layout.file_size - layout.data->body_offset, cap);
        const std::uint64_t riff_bytes = std::min(layout.file_size - 8, cap);
        source->patches_[0] = Patch::of(4, static_cast<std::uint32_t>(riff_bytes), layout.big_endian);
        source->patches_[1] =
            Patch::of(layout.data->size_field_offset, static_cast<std::uint32_t>(data_bytes), layout.big_endian);
        return source;
    }

    // The lambdas capture nothing, so they convert to the function pointers the library expects;
    // `self` is the source passed to `sf_open_virtual`.
    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) { return static_cast<PatchedSource*>(self)->size_; };
        io.seek = [](sf_count_t offset, int whence, void* self) {
            return static_cast<PatchedSource*>(self)->seek(offset, whence);
        };
        io.read = [](void* ptr, sf_count_t count, void* self) {
            return static_cast<PatchedSource*>(self)->read(ptr, count);
        };
        // Writes always report 0 bytes, since the file is only opened for reading.
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* self) { return static_cast<PatchedSource*>(self)->position_; };
        return io;
    }

    PatchedSource() = default;
    PatchedSource(const PatchedSource&) = delete;
    PatchedSource& operator=(const PatchedSource&) = delete;
    ~PatchedSource() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

private:
    struct Patch {
        sf_count_t offset = 0;
        std::array<unsigned char, 4> bytes{};
        static Patch of(std::uint64_t offset, std::uint32_t value, bool big_endian) {
            Patch p;
            p.offset = static_cast<sf_count_t>(offset);
            for (int i = 0; i < 4; ++i) {
                // Big-endian puts the most significant byte first; 956 (0x3BC) gives BC 03 00 00
                // little-endian and 00 00 03 BC big-endian.
                const int shift = big_endian ? 8 * (3 - i) : 8 * i;
                p.bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> shift);
            }
            return p;
        }
    };

    sf_count_t seek(sf_count_t offset, int whence) {
        const sf_count_t base = whence == SEEK_CUR ? position_ : whence == SEEK_END ? size_ : 0;
        // Seeking before the start clamps to 0; a position past the end is kept, and reads there
        // return 0 bytes.
        position_ = std::max<sf_count_t>(0, base + offset);
        return position_;
    }

    sf_count_t read(void* ptr, sf_count_t count) {
        auto* out = static_cast<unsigned char*>(ptr);
        sf_count_t done = 0;
        while (done < count) {
            // `pread` uses an absolute position and leaves the descriptor's offset alone; the loop
            // retries on EINTR and short reads and stops at the end of the file or on an error,
            // keeping what it got.
            const ssize_t n = ::pread(fd_, out + done, static_cast<std::size_t>(count - done), position_ + done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += n;
        }
        for (const Patch& patch : patches_) {
            for (sf_count_t i = 0; i < 4; ++i) {
                // Only patch bytes inside the bytes just read are replaced: with position 2, 10
                // bytes read and a patch at 4, bytes 2 to 5 of `out` are overwritten.
                const sf_count_t at = patch.offset + i - position_;
                if (at >= 0 && at < done) {
                    out[at] = patch.bytes[static_cast<std::size_t>(i)];
                }
            }
        }
        position_ += done;
        return done;
    }

    int fd_ = -1;
    sf_count_t size_ = 0;
    sf_count_t position_ = 0;
    std::array<Patch, 2> patches_{};
};

WavReader::WavReader() = default;
WavReader::WavReader(WavReader&&) noexcept = default;
WavReader& WavReader::operator=(WavReader&&) noexcept = default;
WavReader::~WavReader() = default;

void WavReader::Closer::operator()(SNDFILE* file) const {
    if (file != nullptr) {
        sf_close(file);
    }
}

// A size field of 0, or of 0xFFFFFFFF outside RF64, is taken as an open length and never reported;
// in RF64 0xFFFFFFFF defers to the ds64 size, which is checked. For example, 10000 declared bytes
// in a 5044-byte file with samples at 44 leave 5000 present, so {10000, 5000} is returned.
std::optional<WavTruncation> truncation_of(const WavLayout& layout) {
    if (!layout.data) {
        return std::nullopt;  // too short or no data chunk: the library reports it
    }
    const WavDataChunk& data = *layout.data;
    if (!(layout.rf64 && data.size_field == 0xFFFFFFFFu) && (data.size_field == 0xFFFFFFFFu || data.size_field == 0)) {
        return std::nullopt;  // length left open by a streaming writer
    }
    // The walk only reads a chunk header that fits in the file, so the body offset never exceeds
    // the file size and this cannot wrap.
    const std::uint64_t present = layout.file_size - data.body_offset;
    if (data.declared_bytes > present) {
        return WavTruncation{data.declared_bytes, present};
    }
    return std::nullopt;
}

Result<std::optional<WavTruncation>> find_wav_truncation(const std::filesystem::path& path) {
    auto layout = read_wav_layout(path);
    if (!layout) {
        return fail(std::move(layout.error()));
    }
    return truncation_of(*layout);
}

Result<WavReader> WavReader::open(const std::filesystem::path& path) {
    auto layout = read_wav_layout(path);
    WavReader reader;
    SF_INFO info{};
    SNDFILE* raw = nullptr;
    // A failed layout read does not stop the open here: the library gets the path directly, and
    // the layout error is returned only after the library has accepted the file.
    if (layout && layout->data_size_left_unwritten()) {
        auto source = PatchedSource::open(path, *layout);
        if (!source) {
            return fail(std::move(source.error()));
        }
        reader.source_ = std::move(*source);
        SF_VIRTUAL_IO io = PatchedSource::io();
        raw = sf_open_virtual(&io, SFM_READ, &info, reader.source_.get());
        // Records how many bytes after the data header were taken as samples.
        reader.format_.unwritten_data_bytes = layout->file_size - layout->data->body_offset;
    } else {
        raw = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (raw == nullptr) {
        Error error = library_error(nullptr);
        if (layout) {
            // The fmt problem is added as context to the library's message, not in place of it.
            if (auto problem = header_problem(*layout)) {
                error.context(*problem);
            }
        }
        return fail(std::move(error));
    }
    reader.file_.reset(raw);

    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        SF_FORMAT_INFO format_info{};
        format_info.format = major;
        // Asks the library for the name of the major format, which the message falls back from
        // when it is null.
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
        // Any other encoding is refused even if the library could decode it.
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
    // A frame count of zero or below is stored as 0.
    f.declared_frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;

    if (!layout) {
        return fail(std::move(layout.error()));
    }
    if (const auto truncation = truncation_of(*layout)) {
        return fail(fmt::format("the file is truncated: its header declares {} bytes of sample data but only {} are "
                                "present",
                                truncation->declared_bytes, truncation->present_bytes));
    }
    // Only integer files need the scratch block; float samples go straight into the caller's span.
    if (!f.is_float) {
        reader.int_scratch_size_ = kIntScratchSamples;
        reader.int_scratch_ = std::make_unique<std::int32_t[]>(kIntScratchSamples);
    }
    return reader;
}

Result<std::size_t> WavReader::read_frames(std::span<float> out) {
    const std::size_t channels = format_.channels;
    // Only whole frames are read: 10 values with 3 channels give 3 frames, and the last value is
    // left as it was.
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
    // Each piece fits the scratch block: 16384 values over 2 channels gives 8192 frames per call.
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
            // For example, a 16-bit sample of 16384 arrives as 2^30 and scales to 0.5.
            dst[i] = static_cast<float>(int_scratch_[i]) * kScale;
        }
        done += static_cast<std::size_t>(got);
        // A short read means the samples have ended, so the loop stops rather than asking again.
        if (static_cast<std::size_t>(got) < piece) {
            break;
        }
    }
    // Counts frames, which fall below what was asked only at the end of the data.
    return done;
}

}  // namespace corvanite::analyze
