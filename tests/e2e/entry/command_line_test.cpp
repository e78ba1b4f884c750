// The program's command line, exit status and fatal report, run as a real process.

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_program.hpp"

namespace corvanite::e2e {
namespace {

namespace fs = std::filesystem;

// The general usage text. --help prints it with a newline, and fatal reports embed it.
const std::string kGeneralUsage =
    "Usage:\n"
    "  corvanite\n"
    "  corvanite analyze <input.wav> [output.csv] [options]\n"
    "  corvanite profile-run [options]\n"
    "  corvanite --version\n"
    "\n"
    "Run `corvanite analyze` or `corvanite profile-run --help` for command options.";

// Where these tests expect the log when LOCALAPPDATA keeps the value run_program gives it. The
// fallback test below shows another path once it is empty.
fs::path log_file(const TempDir& home) { return home / "localappdata" / "Corvanite" / "logs" / "corvanite.log"; }

TEST(CommandLine, VersionAndHelpSucceedAndIgnoreFurtherArguments) {
    TempDir home;
    // The second list shows that any words after -V are ignored, including an unknown option.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-V", "extra", "--bogus"}}) {
        const auto run = run_program(args, home.path());
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, "corvanite 0.1.0\n");
    }
    // Even with a command after it, -h prints the general usage rather than that command's
    // options.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h", "analyze"}}) {
        const auto run = run_program(args, home.path());
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, kGeneralUsage + "\n");
    }
}

TEST(CommandLine, AnUnknownFirstArgumentFailsWithTheMessageBoxReport) {
    TempDir home;
    // Lowercase -v is not the version flag, so it takes the unknown-command path.
    const auto run = run_program({"-v", "x"}, home.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    // The message-box commands write the caption, an empty line and the report.
    EXPECT_EQ(after_log_records(run.err), "Corvanite\n\nunknown command or option \"-v\"\n\n" + kGeneralUsage +
                                              "\n\n\nLog file:\n" + log_file(home).string() +
                                              "\n\ncorvanite 0.1.0\n");
    // The same failure also appears as an ERROR record on standard error.
    EXPECT_NE(run.err.find("ERROR corvanite] Corvanite exited with a fatal error: unknown command or option \"-v\""),
              std::string::npos);
}

TEST(CommandLine, ProfileRunChecksItsOptionsAndReportsOnStandardError) {
    TempDir home;
    // --help is still recognised when it stands where --scene expects its value.
    const auto help = run_program({"profile-run", "--scene", "--help"}, home.path());
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage:\n  corvanite profile-run [options]\n\nOptions:\n")) << help.out;
    EXPECT_TRUE(help.out.ends_with("for reproducible end-to-end captures.\n"));

    const auto bad = run_program({"profile-run", "--width", "0"}, home.path());
    EXPECT_EQ(bad.exit_status, 1);
    // A bad value gives the message without the usage text. Compare the missing-value case below.
    EXPECT_EQ(after_log_records(bad.err),
              "--width must be greater than zero\n\n\nLog file:\n" + log_file(home).string() + "\n\ncorvanite 0.1.0\n");

    const auto missing = run_program({"profile-run", "--width"}, home.path());
    EXPECT_EQ(missing.exit_status, 1);
    // A flag with no value is reported with the usage text following it.
    EXPECT_TRUE(after_log_records(missing.err).starts_with("missing value for \"--width\"\n\nUsage:\n"));

    const auto unknown = run_program({"profile-run", "--scene", "nope"}, home.path());
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_TRUE(after_log_records(unknown.err)
                    .starts_with("unknown profile scene \"nope\"; available scene ids: chroma_disk, chroma_disk2\n"))
        << unknown.err;
    // chroma_disk rejects --render-scale, so the option is checked per scene, not only for its
    // value.
    const auto unscaled = run_program({"profile-run", "--scene", "chroma_disk", "--render-scale", "0.5"}, home.path());
    EXPECT_EQ(unscaled.exit_status, 1);
    EXPECT_TRUE(after_log_records(unscaled.err)
                    .starts_with("profile scene \"chroma_disk\" does not support --render-scale\n"))
        << unscaled.err;
}

TEST(DiagnosticLog, PathAndRecordLayout) {
    TempDir home;
    const auto run = run_program({"--version"}, home.path());
    ASSERT_TRUE(fs::exists(log_file(home)));
    const std::string text = read_file(log_file(home));
    // The whole file must be exactly one record: a UTC timestamp to the second, the level padded
    // to five characters, the logger name, then the message.
    const std::regex record(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO  corvanite\] Diagnostic log: (.*)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, record)) << text;
    EXPECT_EQ(m[1].str(), log_file(home).string());
    // Standard error must equal the file byte for byte, so nothing else is written to stderr on
    // --version.
    EXPECT_EQ(run.err, text);  // every record is echoed to standard error

    // A multi-line message: continuation lines indented by four blanks, in the file too.
    run_program({"-x"}, home.path());
    const std::string after = read_file(log_file(home));
    // Empty lines inside the message become four blanks, not empty lines.
    EXPECT_NE(after.find("unknown command or option \"-x\"\n    \n    Usage:\n      corvanite\n"), std::string::npos);
}

TEST(DiagnosticLog, EmptyLocalAppDataFallsBackToTheStateDirectory) {
    TempDir home;
    // An empty LOCALAPPDATA counts as unset, so the path falls back to HOME/.local/state.
    const auto run = run_program({"--version"}, home.path(), {{"LOCALAPPDATA", ""}});
    const fs::path expected = home / ".local" / "state" / "Corvanite" / "logs" / "corvanite.log";
    EXPECT_TRUE(fs::exists(expected));
    EXPECT_FALSE(fs::exists(home / "Corvanite"));
    // Neither HOME itself nor the working directory may gain a Corvanite directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "Corvanite" / "logs"));
    EXPECT_NE(run.err.find("Diagnostic log: " + expected.string()), std::string::npos);
}

TEST(DiagnosticLog, WithoutAnyBaseDirectoryRecordsStillReachStandardError) {
    TempDir home;
    // With both variables empty there is no base directory. The run must still report and leave
    // HOME (here home) untouched.
    const auto run = run_program({"-v"}, home.path(), {{"LOCALAPPDATA", ""}, {"HOME", ""}});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("WARN  corvanite] No diagnostic log file for this run: LOCALAPPDATA is not set, so there "
                           "is no per-user log directory\n"),
              std::string::npos);
    EXPECT_NE(run.err.find("ERROR corvanite] Corvanite exited with a fatal error"), std::string::npos);
    EXPECT_TRUE(after_log_records(run.err).ends_with(
        "\n\nNo log file could be written for this run.\n\ncorvanite 0.1.0\n"));
    // No directory or file may be created under home.
    EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(DiagnosticLog, AnOversizeFileFromAnEarlierRunIsRotatedBeforeTheFirstRecord) {
    TempDir home;
    fs::create_directories(log_file(home).parent_path());
    { std::ofstream(log_file(home)) << "old"; }
    // 2 MiB is 2097152 bytes, so the file holds 2097142. Any first record longer than 10 bytes
    // would carry it past 2 MiB.
    fs::resize_file(log_file(home), 2 * 1024 * 1024 - 10);
    fs::path backup = log_file(home);
    backup += ".1";
    { std::ofstream(backup) << "older generation"; }
    run_program({"--version"}, home.path());
    // The old file became the .1 backup at full size, replacing the earlier generation's 16 bytes.
    EXPECT_EQ(fs::file_size(backup), 2u * 1024 * 1024 - 10);
    const std::string fresh = read_file(log_file(home));
    EXPECT_TRUE(fresh.starts_with("[")) << fresh;
    EXPECT_NE(fresh.find("Diagnostic log: "), std::string::npos);
}

TEST(DiagnosticLog, TheLevelFilterComesFromSpdlogLevel) {
    TempDir home;
    // The Diagnostic log record is INFO, so a warn or error filter leaves stderr empty.
    EXPECT_EQ(run_program({"--version"}, home.path(), {{"SPDLOG_LEVEL", "corvanite=warn"}}).err, "");
    EXPECT_EQ(run_program({"--version"}, home.path(), {{"SPDLOG_LEVEL", "error"}}).err, "");
    // A per-logger level overrides the global off, so the INFO record returns.
    EXPECT_NE(run_program({"--version"}, home.path(), {{"SPDLOG_LEVEL", "off,corvanite=info"}}).err, "");
    // Colour only when forced, and never when NO_COLOR is set.
    EXPECT_NE(run_program({"--version"}, home.path(), {{"CLICOLOR_FORCE", "1"}}).err.find("\x1b["), std::string::npos);
    // NO_COLOR wins over CLICOLOR_FORCE: no escape sequence may appear.
    EXPECT_EQ(run_program({"--version"}, home.path(), {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}).err.find("\x1b["),
              std::string::npos);
}

}  // namespace
}  // namespace corvanite::e2e
