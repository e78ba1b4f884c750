// `corvanite analyze` under faults: failed writes, interruptions, odd output paths and
// inputs that used to pass as good results. Each case checks the exit status, a message
// on standard error and the exact set of files left in the working folder, with earlier
// results unchanged byte for byte.

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "e2e/analyze/analyze_support.hpp"

namespace corvanite::e2e {
namespace {

using corvanite::testing::write_wav;

// Sample rate of every WAV made here; the unfinished-chunk warning derives its byte count from it:
// 48000 frames × 2 channels × 2 bytes = 192000 = kRate * 4.
constexpr int kRate = 48000;

// Whole file as bytes, used both to patch WAV headers and to compare results before and after a
// run.
std::string bytes_of(const fs::path& path) { return read_file(path); }

// Binary mode keeps patched header bytes, zero bytes included, as they stand; an existing file is
// truncated, and the temporary stream is closed and flushed before the function returns.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A copy of `from` with the 32-bit little-endian fields at the given offsets set.
void patched_copy(const fs::path& from, const fs::path& to, const std::map<std::string, std::uint32_t>& fields) {
    // The whole file is read before anything is written, so `from` and `to` may name the same
    // file, as the case with a chunk after the data chunk does.
    std::string bytes = bytes_of(from);
    for (const auto& [field, value] : fields) {
        std::size_t at = 0;
        // The RIFF size is the 32-bit field right after the four-byte "RIFF" tag at the start of
        // the file.
        if (field == "riff size") {
            at = 4;
        } else if (field == "sample rate") {
            // Past the "fmt " tag come a 4-byte chunk size, a 2-byte format tag and a 2-byte
            // channel count, so the rate begins 12 bytes after the tag.
            at = bytes.find("fmt ") + 12;
        } else if (field == "data size") {
            // The data size directly follows the four-byte "data" tag of the first match.
            at = bytes.find("data") + 4;
        }
        // Least significant byte first: a value of 36 (0x24) becomes the bytes 24 00 00 00.
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    write_text(to, bytes);
}

// Every CSV cell of `path` is a finite number or empty.
void expect_no_nan_cells(const fs::path& path) {
    // Comment lines and the header row are skipped, so only data rows are checked.
    for (const auto& line : split_lines(read_file(path))) {
        if (line.starts_with("#") || line.starts_with("hop,")) {
            continue;
        }
        // A cell passes unless it is exactly "NaN", "inf" or "-inf"; an empty cell passes.
        for (const auto& cell : fields_of(line)) {
            EXPECT_TRUE(cell != "NaN" && cell != "inf" && cell != "-inf") << line.substr(0, 200);
        }
    }
}

// No byte below 0x20 but the line feed, no DEL, no C1 control.
void expect_no_raw_control_characters(const std::string& text) {
    // Tab and carriage return are rejected like any other byte below 0x20, as are DEL and any
    // UTF-8 sequence for U+0080..U+009F.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "byte " << int(c) << " at " << i;
        if (c == 0xC2 && i + 1 < text.size()) {
            EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0) << "C1 control at " << i;
        }
    }
}

// The descriptors of a running process that lead into `folder` (unnamed files show as
// "folder/#123 (deleted)").
std::vector<std::string> open_files_in(pid_t pid, const fs::path& folder) {
    // Each entry of /proc/<pid>/fd is a symbolic link to what that descriptor has open.
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code overload gives an empty range instead of throwing when the process has
    // already ended and its /proc entry is gone.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        // A descriptor closed between listing and reading fails here and is skipped.
        const fs::path target = fs::read_symlink(fd.path(), link_ec);
        // The trailing slash keeps a sibling such as "/tmp/w2/x" from matching the folder
        // "/tmp/w".
        if (!link_ec && target.string().starts_with(folder.string() + "/")) {
            found.push_back(target.string());
        }
    }
    return found;
}

// One scenario: run_fault_case writes take.wav, calls `setup`, runs the program through run_case
// and then compares exit status, a standard-error substring, the exact listing, the `unchanged`
// bytes and, if set, `check`.
struct FaultCase {
    std::string name;
    // Prepares the working folder (which already holds take.wav, one second of stereo).
    std::function<void(const fs::path& w)> setup;
    // Arguments after the subcommand; run_case puts "analyze" in front of them.
    std::function<std::vector<std::string>(const fs::path& w)> args;
    // 0 by default, so cases that leave it out expect success.
    int exit_status = 0;
    // Text that standard error must hold.
    std::function<std::string(const fs::path& w)> message;
    // The working folder afterwards, exactly.
    std::set<std::string> files;
    // Files (made by `setup`) that must keep their bytes.
    std::set<std::string> unchanged = {};
    // Sent once the run has opened its temporary output files.
    int signal_number = 0;
    // The largest file the run may write (an injected write failure), 0 for none.
    rlim_t file_size_limit = 0;
    // Extra checks, run after the common ones; an empty function is skipped.
    std::function<void(const fs::path& w, const ProgramRun& run)> check = {};
};

// Runs the program with RLIMIT_FSIZE set, SIGXFSZ ignored (so a write past the limit
// fails with EFBIG instead of ending the process); both are inherited from this process
// for the moment of the spawn.
StartedProgram start_with_file_size_limit(const std::vector<std::string>& args, const TempDir& home, rlim_t limit) {
    // The soft limit is lowered and the hard limit kept, so the later setrlimit may raise it back
    // without privilege.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    const rlimit limited{limit, previous.rlim_max};
    // The child inherits SIG_IGN through exec (an installed handler would not survive exec), so
    // its oversized write returns EFBIG rather than ending it; the signal is ignored before the
    // limit is lowered.
    auto* const previous_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    // Between the two setrlimit calls this process is limited as well, so nothing but the spawn is
    // done there.
    const StartedProgram started = start_program(args, home.path());
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previous_handler);
    return started;
}

// A nonzero file_size_limit takes the first path, where no signal is sent even if signal_number is
// also set.
ProgramRun run_case(const FaultCase& c, const fs::path& w, const TempDir& home) {
    std::vector<std::string> args = c.args(w);
    args.insert(args.begin(), "analyze");
    if (c.file_size_limit != 0) {
        return finish_program(start_with_file_size_limit(args, home, c.file_size_limit));
    }
    const StartedProgram started = start_program(args, home.path());
    // An interruption must land while the outputs are open, so the run is watched through its
    // descriptors before the signal is sent.
    if (c.signal_number != 0) {
        // Waits (without a deadline: two minutes of input take far longer than this)
        // until the outputs are open. Where the filesystem has unnamed temporary files,
        // nothing new is to be seen in the folder even now.
        const auto outputs_open = [&] {
            std::vector<std::string> outputs;
            for (auto& open : open_files_in(started.pid, w)) {
                // Descriptors for .wav files are the input being read, not outputs.
                if (!open.ends_with(".wav")) {
                    outputs.push_back(std::move(open));
                }
            }
            return outputs;
        };
        // kill with signal 0 only tests that the process still exists, so the polling stops if the
        // run ends before opening any output.
        while (outputs_open().empty() && ::kill(started.pid, 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Listed again after the loop, since the loop's last lambda result is not kept.
        const auto outputs = outputs_open();
        // With only unnamed temporaries (shown as " (deleted)") the folder must already match the
        // final expected listing; named temporaries would show in it, so the comparison is left
        // out then. all_of is also true for an empty list, so a run that ended first is still
        // compared.
        if (std::all_of(outputs.begin(), outputs.end(),
                        [](const std::string& o) { return o.ends_with(" (deleted)"); })) {
            EXPECT_EQ(listing(w), c.files);
        }
        ::kill(started.pid, c.signal_number);
    }
    return finish_program(started);
}

// The one-second stereo input each case starts from.
const std::string kTake = "take.wav";

std::vector<FaultCase> fault_cases() {
    // Three earlier results whose bytes the cases using this setup must leave untouched.
    const auto earlier = [](const fs::path& w) {
        write_text(w / "f.csv", "earlier features\n");
        write_text(w / "s.csv", "earlier stationary\n");
        write_text(w / "l.csv", "earlier left matrix\n");
    };
    // Writes features, stationary specific loudness and the left Bark matrix in one run, to f.csv,
    // s.csv and l.csv; the expected message names l.csv as the write that fails.
    const auto all_outputs = [](const fs::path& w) {
        return std::vector<std::string>{(w / kTake).string(),   (w / "f.csv").string(),   "--specific-loudness-csv",
                                        (w / "s.csv").string(), "--bark-matrix-left-csv", (w / "l.csv").string()};
    };
    // 120 s of stereo, 5,760,000 frames or about 23 MB of 16-bit samples, so the analysis is still
    // running when the signal arrives.
    const auto long_input = [earlier](const fs::path& w) {
        earlier(w);
        write_wav(w / "long.wav", kRate, 2, WavEncoding::S16, std::size_t{kRate} * 120,
                  corvanite::testing::sine(0.5, 750.0, kRate));
    };
    const auto long_run = [](const fs::path& w) {
        return std::vector<std::string>{(w / "long.wav").string(), (w / "f.csv").string(),   "--specific-loudness-csv",
                                        (w / "s.csv").string(),    "--bark-matrix-left-csv", (w / "l.csv").string()};
    };
    // Exit status 128 plus the signal number: 130 for SIGINT (2), 143 for SIGTERM (15), 137 for
    // SIGKILL (9). Even after SIGKILL, which the program cannot catch, only these files may remain
    // and the earlier results must keep their bytes.
    const auto interrupted = [&](std::string name, int signal_number) {
        return FaultCase{.name = std::move(name),
                         .setup = long_input,
                         .args = long_run,
                         .exit_status = 128 + signal_number,
                         .message = [](const fs::path& w) { return "analyze: " + (w / "long.wav").string() + " ("; },
                         .files = {kTake, "long.wav", "f.csv", "s.csv", "l.csv"},
                         .unchanged = {"f.csv", "s.csv", "l.csv"},
                         .signal_number = signal_number};
    };
    // 250 'n' plus ".csv" is 254 bytes, under the usual 255-byte limit on one name; the run must
    // still write it and leave nothing else beside it.
    const std::string long_name = std::string(250, 'n') + ".csv";  // 254 bytes, legal
    // The library's own words ("SF_INFO struct incomplete") stay as the cause.
    const auto unusable_rate = [](std::uint32_t rate) {
        return FaultCase{
            .name = "a sample rate of " + std::to_string(rate) + " Hz",
            .setup =
                [rate](const fs::path& w) {
                    patched_copy(w / kTake, w / "r.wav", {{"sample rate", rate}});
                },
            .args = [](const fs::path& w) { return std::vector<std::string>{(w / "r.wav").string()}; },
            .exit_status = 1,
            .message =
                [rate](const fs::path& w) {
                    // The expected error is a chain of three causes, the last one the library's
                    // own text.
                    return "\nfailed to open " + (w / "r.wav").string() +
                           "\n  caused by: the header's sample rate of " + std::to_string(rate) +
                           " Hz is not a usable rate\n  caused by: Internal error : SF_INFO struct incomplete.\n";
                },
            .files = {kTake, "r.wav"}};
    };

    return {
        // A later output fails to write (here: past the file size limit): the earlier
        // results all stay, none is replaced by a new one.
        {.name = "write failure on the last output",
         .setup = earlier,
         .args = all_outputs,
         .exit_status = 1,
         .message =
             [](const fs::path& w) {
                 // The write of the temporary file inside the working folder fails with EFBIG,
                 // shown as "File too large"; the limit is 100 << 10 = 102400 bytes.
                 return "failed to write " + (w / "l.csv").string() + "\n  caused by: write temporary file in `" +
                        w.string() + "`\n  caused by: File too large\n";
             },
         .files = {kTake, "f.csv", "s.csv", "l.csv"},
         .unchanged = {"f.csv", "s.csv", "l.csv"},
         .file_size_limit = 100 << 10},
        interrupted("SIGINT during the analysis", SIGINT),
        interrupted("SIGTERM during the analysis", SIGTERM),
        interrupted("SIGKILL during the analysis", SIGKILL),
        {.name = "output is a directory",
         .setup = [](const fs::path& w) { fs::create_directory(w / "outdir"); },
         .args =
             [](const fs::path& w) {
                 // An existing folder as the output is refused, and nothing is written into it.
                 return std::vector<std::string>{(w / kTake).string(), (w / "outdir").string()};
             },
         .exit_status = 1,
         .message =
             [](const fs::path& w) {
                 return "\nthe output path " + (w / "outdir").string() + " is a directory; give a file name\n\n";
             },
         .files = {kTake, "outdir"}},
        {.name = "output names a folder",
         .setup = [](const fs::path&) {},
         .args =
             [](const fs::path& w) {
                 // A trailing slash names a folder even though none exists; the listing shows that
                 // no "new" is created.
                 return std::vector<std::string>{(w / kTake).string(), (w / "new/").string()};
             },
         .exit_status = 1,
         .message =
             [](const fs::path& w) {
                 return "\nthe output path " + (w / "new/").string() + " is a directory; give a file name\n\n";
             },
         .files = {kTake}},
        // Replacing it would destroy the pipe (or, for root, a device node).
        {.name = "output is a named pipe",
         .setup = [](const fs::path& w) { ASSERT_EQ(::mkfifo((w / "pipe").c_str(), 0644), 0); },
         .args = [](const fs::path& w) { return std::vector<std::string>{(w / kTake).string(), (w / "pipe").string()}; },
         .exit_status = 1,
         .message =
             [](const fs::path& w) {
                 // Refused before anything is opened, so the test does not block on a pipe with no
                 // reader. An ASSERT failure in `setup` ends only that lambda, but it is still
                 // recorded as a failure.
                 return "\nthe output path " + (w / "pipe").string() +
                        " is not a regular file (a device, pipe or socket); give a file name\n\n";
             },
         .files = {kTake, "pipe"},
         .check = [](const fs::path& w, const ProgramRun&) { EXPECT_TRUE(fs::is_fifo(w / "pipe")); }},
        {.name = "empty output name",
         .setup = [](const fs::path&) {},
         .args =
             [](const fs::path& w) {
                 // An empty name after --specific-loudness-csv; f.csv is not written either, so
                 // the check comes before any output.
                 return std::vector<std::string>{(w / kTake).string(), (w / "f.csv").string(),
                                                 "--specific-loudness-csv", ""};
             },
         .exit_status = 1,
         .message = [](const fs::path&) { return "\nan output path is empty; give each output a file name\n\n"; },
         .files = {kTake}},
        {.name = "a private result stays private",
         .setup =
             [](const fs::path& w) {
                 // The earlier result is readable and writable by its owner only, mode 0600.
                 write_text(w / "f.csv", "earlier\n");
                 fs::permissions(w / "f.csv", fs::perms::owner_read | fs::perms::owner_write);
             },
         .args =
             [](const fs::path& w) {
                 return std::vector<std::string>{(w / kTake).string(), (w / "f.csv").string()};
             },
         .message = [](const fs::path& w) { return "analyze: wrote " + (w / "f.csv").string() + "\n"; },
         .files = {kTake, "f.csv"},
         .check =
             [](const fs::path& w, const ProgramRun&) {
                 // The replacement keeps mode 0600, and "# model: " at its start shows that the
                 // content is new.
                 EXPECT_EQ(fs::status(w / "f.csv").permissions(), fs::perms::owner_read | fs::perms::owner_write);
                 EXPECT_TRUE(read_file(w / "f.csv").starts_with("# model: "));
             }},
        {.name = "a link replaces the file it names",
         .setup =
             [](const fs::path& w) {
                 fs::create_directory(w / "real");
                 write_text(w / "real" / "f.csv", "earlier\n");
                 // A relative link, resolved from the link's own folder to real/f.csv.
                 fs::create_symlink("real/f.csv", w / "link.csv");
             },
         .args =
             [](const fs::path& w) {
                 return std::vector<std::string>{(w / kTake).string(), (w / "link.csv").string()};
             },
         .message = [](const fs::path& w) { return "analyze: wrote " + (w / "link.csv").string() + "\n"; },
         .files = {kTake, "link.csv", "real"},
         .check =
             [](const fs::path& w, const ProgramRun&) {
                 // The link itself stays a link; the file it names is the one replaced.
                 EXPECT_TRUE(fs::is_symlink(w / "link.csv"));
                 // Nothing but f.csv may be left in the target's folder, so no temporary remains
                 // beside it.
                 EXPECT_EQ(listing(w / "real"), std::set<std::string>{"f.csv"});
                 EXPECT_TRUE(read_file(w / "real" / "f.csv").starts_with("# model: "));
             }},
        {.name = "an output name of 254 bytes",
         .setup = [](const fs::path&) {},
         .args =
             [long_name](const fs::path& w) {
                 return std::vector<std::string>{(w / kTake).string(), (w / long_name).string()};
             },
         .message = [long_name](const fs::path& w) { return "analyze: wrote " + (w / long_name).string() + "\n"; },
         .files = {kTake, long_name}},
        // One float sample of 1e30: the models see it bounded and no cell is NaN.
        {.name = "a huge float sample",
         .setup =
             [](const fs::path& w) {
                 // Two seconds of float samples with one value of 1e30 on the left channel at
                 // frame 30000; the expected warning counts exactly 1 bounded sample.
                 write_wav(w / "huge.wav", kRate, 2, WavEncoding::F32, kRate * 2, [](std::size_t frame, int channel) {
                     return frame == 30000 && channel == 0 ? 1e30 : 0.3 * std::sin(0.1 * static_cast<double>(frame));
                 });
             },
         .args =
             [](const fs::path& w) {
                 return std::vector<std::string>{(w / "huge.wav").string(), (w / "f.csv").string(),
                                                 "--bark-matrix-left-csv", (w / "l.csv").string()};
             },
         .message =
             [](const fs::path&) {
                 return "WARN  corvanite::analyze] analyze: 1 input samples were not finite or beyond +/-1000000 and "
                        "were bounded; results near them describe the bounded signal\n";
             },
         .files = {kTake, "huge.wav", "f.csv", "l.csv"},
         .check =
             [](const fs::path& w, const ProgramRun&) {
                 // The bounded sample must not turn any feature or matrix cell into NaN or
                 // infinity.
                 expect_no_nan_cells(w / "f.csv");
                 expect_no_nan_cells(w / "l.csv");
             }},
        // A recorder that stopped before writing the sizes: the audio after the data
        // chunk's header is read, and gives what the whole file gives.
        {.name = "a data chunk of 0 bytes followed by audio",
         .setup =
             [](const fs::path& w) {
                 // With a 44-byte header, a RIFF size of 36 (44 − 8) says the file ends right
                 // after the data chunk's header, yet all 192000 bytes of audio follow it.
                 patched_copy(w / kTake, w / "open.wav", {{"data size", 0}, {"riff size", 36}});
             },
         .args =
             [](const fs::path& w) {
                 return std::vector<std::string>{(w / "open.wav").string(), (w / "open.csv").string()};
             },
         .message =
             [](const fs::path& w) {
                 return "WARN  corvanite::analyze] analyze: the data chunk of " + (w / "open.wav").string() +
                        " declares 0 bytes, but " + std::to_string(kRate * 4) +
                        " bytes follow it (a recording that was not finished); reading them as samples\n";
             },
         .files = {kTake, "open.wav", "open.csv"},
         .check =
             [](const fs::path& w, const ProgramRun&) {
                 // The unpatched take.wav is analysed in a second run for comparison, with its own
                 // home folder.
                 TempDir home;
                 const auto whole = run_analyze({(w / kTake).string(), (w / "whole.csv").string()}, home);
                 ASSERT_EQ(whole.exit_status, 0);
                 // Byte-for-byte equal, so the feature CSV holds nothing that depends on the
                 // input's name or header sizes.
                 EXPECT_EQ(read_file(w / "open.csv"), read_file(w / "whole.csv"));
                 // 48000 / 512 = 93.75, so 93 full hops give 93 rows.
                 EXPECT_EQ(read_feature_csv(w / "open.csv").rows.size(), std::size_t{kRate / 512});
                 // Only tidying: the listing was compared before `check` runs.
                 fs::remove(w / "whole.csv");
             }},
        // A finished file with an empty data chunk and a chunk after it, all within the
        // RIFF size: nothing is read as audio.
        {.name = "a data chunk of 0 bytes followed by another chunk",
         .setup =
             [](const fs::path& w) {
                 std::string bytes = bytes_of(w / kTake);
                 // Everything after the data chunk's tag and size field is cut off.
                 bytes.resize(bytes.find("data") + 8);
                 // The length 8 is given because the size field's zero bytes would end a plain
                 // string literal early; the chunk claims 8 bytes and 8 follow.
                 bytes += std::string("junk\x08\0\0\0", 8) + "12345678";
                 write_text(w / "empty.wav", bytes);
                 // bytes.size() − 8 counts everything after the RIFF tag and its size field, so
                 // the added chunk lies within the RIFF size.
                 patched_copy(w / "empty.wav", w / "empty.wav",
                              {{"data size", 0}, {"riff size", static_cast<std::uint32_t>(bytes.size() - 8)}});
             },
         .args =
             [](const fs::path& w) {
                 return std::vector<std::string>{(w / "empty.wav").string(), (w / "f.csv").string()};
             },
         .message =
             [](const fs::path& w) {
                 return "WARN  corvanite::analyze] analyze: " + (w / "empty.wav").string() +
                        " holds 0 samples/channel, less than one hop of 512; the feature CSV has no rows\n";
             },
         .files = {kTake, "empty.wav", "f.csv"},
         .check = [](const fs::path& w,
                     const ProgramRun&) { EXPECT_EQ(split_lines(read_file(w / "f.csv")).size(), 7u); }},
        {.name = "a file shorter than one hop",
         .setup =
             [](const fs::path& w) {
                 // 300 frames per channel, less than the 512-frame hop.
                 write_wav(w / "short.wav", kRate, 2, WavEncoding::S16, 300, corvanite::testing::silence());
             },
         .args =
             [](const fs::path& w) {
                 return std::vector<std::string>{(w / "short.wav").string(), (w / "f.csv").string()};
             },
         .message =
             [](const fs::path& w) {
                 return "WARN  corvanite::analyze] analyze: " + (w / "short.wav").string() +
                        " holds 300 samples/channel, less than one hop of 512; the feature CSV has no rows\n";
             },
         .files = {kTake, "short.wav", "f.csv"},
         .check = [](const fs::path& w,
                     const ProgramRun&) { EXPECT_EQ(split_lines(read_file(w / "f.csv")).size(), 7u); }},
        {.name = "control characters in a file name",
         .setup = [](const fs::path& w) { fs::copy_file(w / kTake, w / "a\x1b[2J\x07\xC2\x9B.wav"); },
         .args =
             [](const fs::path& w) {
                 return std::vector<std::string>{(w / "a\x1b[2J\x07\xC2\x9B.wav").string(), (w / "f.csv").string()};
             },
         .message =
             [](const fs::path& w) {
                 return "INFO  corvanite::analyze] analyze: " + (w / "a\\u{1b}[2J\\u{7}\\u{9b}.wav").string() +
                        " (48000 Hz";
             },
         .files = {kTake, "a\x1b[2J\x07\xC2\x9B.wav", "f.csv"},
         .check = [](const fs::path&, const ProgramRun& run) { expect_no_raw_control_characters(run.err); }},
        {.name = "control characters in a missing file's name",
         .setup = [](const fs::path&) {},
         .args = [](const fs::path& w) { return std::vector<std::string>{(w / "gone\r\n.wav").string()}; },
         .exit_status = 1,
         .message =
             [](const fs::path& w) {
                 // The carriage return and line feed appear as the two-character texts \r and \n.
                 return "\nfailed to open " + (w / "gone\\r\\n.wav").string() + "\n  caused by: ";
             },
         .files = {kTake},
         .check = [](const fs::path&, const ProgramRun& run) { expect_no_raw_control_characters(run.err); }},
        unusable_rate(0),
        unusable_rate(4000000000u),
    };
}

// Each case gets a fresh home and working folder.
void run_fault_case(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    TempDir home;
    TempDir work;
    const fs::path& w = work.path();
    write_wav(w / kTake, kRate, 2, WavEncoding::S16, kRate, corvanite::testing::sine(0.5, 750.0, kRate));
    c.setup(w);
    std::map<std::string, std::string> before;
    // Captured after `setup` and before the run, so the comparison covers only what the run did.
    for (const auto& name : c.unchanged) {
        before[name] = bytes_of(w / name);
    }

    const ProgramRun run = run_case(c, w, home);

    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    // A substring match, so the expected text may be a prefix or a middle part of a longer line.
    EXPECT_NE(run.err.find(c.message(w)), std::string::npos) << run.err;
    EXPECT_EQ(listing(w), c.files);
    for (const auto& [name, bytes] : before) {
        EXPECT_EQ(bytes_of(w / name), bytes) << name;
    }
    if (c.check) {
        c.check(w, run);
    }
}

// All cases run in one test; SCOPED_TRACE names the case in each failure.
TEST(AnalyzeFaults, EveryFaultEndsWithAClearStatusAndNoStrayFiles) {
    for (const FaultCase& c : fault_cases()) {
        run_fault_case(c);
    }
}

// A full disk for real: a small tmpfs (mounting needs root; skipped without it).
TEST(AnalyzeFaults, AFullDiskLeavesEveryEarlierResult) {
    TempDir work;
    const fs::path disk = work / "disk";
    fs::create_directory(disk);
    // 64 KiB is too small for both outputs, so a write fails with ENOSPC.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    // Declared after `work`, so it is destroyed first and the mount is gone before the folder is
    // removed; a skipped test never reaches it.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{disk};

    TempDir home;
    write_wav(work / kTake, kRate, 2, WavEncoding::S16, kRate, corvanite::testing::sine(0.5, 750.0, kRate));
    write_text(disk / "f.csv", "earlier features\n");
    write_text(disk / "l.csv", "earlier left matrix\n");
    const auto run = run_analyze(
        {(work / kTake).string(), (disk / "f.csv").string(), "--bark-matrix-left-csv", (disk / "l.csv").string()},
        home);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("  caused by: No space left on device\n"), std::string::npos) << run.err;
    // Only the two earlier files may remain on the small disk, with no temporaries, each with its
    // earlier text.
    EXPECT_EQ(listing(disk), (std::set<std::string>{"f.csv", "l.csv"}));
    EXPECT_EQ(read_file(disk / "f.csv"), "earlier features\n");
    EXPECT_EQ(read_file(disk / "l.csv"), "earlier left matrix\n");
}

}  // namespace
}  // namespace corvanite::e2e
