#pragma once
// An output file written through a temporary file in the target's folder and renamed
// over the target when complete, so a failed run never leaves a partial file or
// truncates an earlier result. Text is buffered and written in large pieces, so a
// long result can be streamed out without being held whole in memory.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::analyze {

class OutputFile {
public:
    // Creates ".{name}.{pid}.{suffix}" beside `target` (truncating a leftover of that
    // name). Error: "create temporary file `{}`" with the system's message as the cause.
    static Result<OutputFile> create(std::filesystem::path target, std::string_view suffix = "tmp");

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Deletes the temporary file unless committed.
    ~OutputFile();

    // The buffer callers append text to; `write_if_full` hands it to the file once
    // it has grown large.
    std::string& buffer() { return buffer_; }
    Result<void> write_if_full();
    // Writes everything buffered so far.
    Result<void> write_buffer();
    // Writes what is buffered, then the whole content of `scratch` (which keeps its
    // own file); used to put rows collected in a scratch file after a header that
    // needs their count.
    Result<void> append_contents_of(const OutputFile& scratch);

    // Writes the rest, flushes to the disk and renames over the target.
    // Errors: "write temporary file `{}`", "flush temporary file `{}`", "install `{}`".
    Result<void> commit();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }

private:
    OutputFile() = default;
    void discard();

    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::string buffer_;
    bool committed_ = false;
};

// Writes `text` whole through an OutputFile.
Result<void> write_output_file(const std::filesystem::path& target, std::string_view text);

}  // namespace corvanite::analyze
