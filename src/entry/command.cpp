/*
 * Picks the command from the process arguments and runs it, then turns a failure into the exit
 * status and a fatal report. app_main first readies the standard descriptors, SIGPIPE handling and
 * logging, so every later step can log. command_from_arguments maps the second argument to a
 * Command, and run_command dispatches, passing analyze and profile-run only the arguments after
 * the command word. A failure already reported at its source ends with status 1 and nothing more.
 */
#include "entry/command.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "analyze/analyze_command.hpp"
#include "app/start_up.hpp"
#include "core/contract.hpp"
#include "core/text_escape.hpp"
#include "core/version.hpp"
#include "core/write_fd.hpp"
#include "diagnostics/fatal_report.hpp"
#include "diagnostics/init_logging.hpp"
#include "diagnostics/logger.hpp"
#include "entry/closed_pipes.hpp"
#include "entry/profile_run_options.hpp"
#include "entry/standard_descriptors.hpp"

namespace corvanite::entry {

const std::string_view kGeneralUsage =
    "Usage:\n"
    "  corvanite\n"
    "  corvanite analyze <input.wav> [output.csv] [options]\n"
    "  corvanite profile-run [options]\n"
    "  corvanite --version\n"
    "\n"
    "Run `corvanite analyze` or `corvanite profile-run --help` for command options.";

namespace {


// The line feed is appended to the same buffer so the line goes out in one call; failures such as
// a closed standard output are ignored.
void write_stdout_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    write_fd_ignoring_errors(STDOUT_FILENO, line);
}

Result<void> run_start_up(const std::optional<ProfileRunOptions>& options) {
    // Without profile-run options the normal start-up runs.
    if (!options) {
        return app::run_start_up(std::nullopt);
    }
    // Copies the parsed options field by field into the start-up state; `audio` becomes
    // `audio_live`.
    app::ProfileRunState run;
    run.scene = options->scene;
    run.width = options->width;
    run.height = options->height;
    run.refresh_hz = options->refresh_hz;
    run.warmup = options->warmup;
    run.duration = options->duration;
    run.gui = options->gui;
    run.audio_live = options->audio;
    run.fullscreen = options->fullscreen;
    run.render_scale = options->render_scale;
    return app::run_start_up(std::move(run));
}

}  // namespace

bool reports_in_message_box(Command command) {
    // Every other command, Gui, Help and Version included, reports in the message box.
    return command != Command::Analyze && command != Command::ProfileRun;
}

Result<Command> command_from_arguments(std::span<const std::string> args) {
    // Only the program name, or no argument at all, means the GUI.
    if (args.size() <= 1) {
        return Command::Gui;
    }
    const std::string& first = args[1];
    if (first == "-h" || first == "--help") {
        return Command::Help;
    }
    if (first == "-V" || first == "--version") {
        return Command::Version;
    }
    if (first == "analyze") {
        return Command::Analyze;
    }
    if (first == "profile-run") {
        return Command::ProfileRun;
    }
    // Any other second argument is refused here, including options that only the subcommands take.
    return fail(fmt::format("unknown command or option {}\n\n{}", quoted_literal(first), kGeneralUsage));
}

Result<void> run_command(Command command, std::span<const std::string> args) {
    switch (command) {
        case Command::Help:
            write_stdout_line(kGeneralUsage);
            return {};
        case Command::Version:
            write_stdout_line(fmt::format("{} {}", kProgramName, kProgramVersion));
            return {};
        case Command::Analyze:
            // The subspan skips the program name and the command word; with nothing after them an
            // empty span is passed.
            return analyze::run_analyze_command(args.size() > 2 ? args.subspan(2) : std::span<const std::string>{});
        case Command::ProfileRun: {
            auto parsed = parse_profile_run_options(args.size() > 2 ? args.subspan(2) : std::span<const std::string>{});
            if (!parsed) {
                return fail(std::move(parsed.error()));
            }
            // A help request ends the command before any start-up runs.
            if (parsed->help) {
                write_stdout_line(kProfileRunUsage);
                return {};
            }
            return run_start_up(parsed->options);
        }
        case Command::Gui:
        // Count is not a command; both cases fall through to the GUI start-up below the switch.
        case Command::Count:
            break;
    }
    return run_start_up(std::nullopt);
}

int app_main(int argc, char** argv) {
    // Order matters: the descriptors are made usable and SIGPIPE is caught before logging opens
    // its file and writes to standard error, and the SIGPIPE handler goes in before any thread
    // exists.
    open_closed_standard_descriptors();
    survive_closed_pipes();
    const diagnostics::LogFileStatus log_status = diagnostics::init_logging();
    auto& log = diagnostics::logger("corvanite");
    // A reason means this run has no log file; with neither a reason nor a path nothing is logged.
    if (log_status.reason) {
        log.warn("No diagnostic log file for this run: {}", *log_status.reason);
    } else if (log_status.path) {
        log.info("Diagnostic log: {}", log_status.path->string());
    }

    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    // With argc 0 the program name is put in, so args[0] exists and the list reads as the GUI.
    if (args.empty()) {
        args.emplace_back(kProgramName);
    }

    Command command = Command::Gui;
    Result<void> outcome;
    if (auto chosen = command_from_arguments(args)) {
        command = *chosen;
        try {
            outcome = run_command(command, args);
        } catch (const ContractStop& stop) {
            outcome = fail(stop.what());
        }
    } else {
        outcome = fail(std::move(chosen.error()));
    }
    if (outcome) {
        return 0;
    }

    const Error& error = outcome.error();
    // Failures whose cause is AlreadyReported get only the exit status.
    if (error.cause_as<app::AlreadyReported>() != nullptr) {
        return 1;  // reported where it happened
    }
    log.error("Corvanite exited with a fatal error: {:#}", error);
    const std::string report = diagnostics::fatal_report_text(error, log_status.path);
    // `command` stays Gui when the arguments themselves were refused, so an unknown command is
    // reported in the message box.
    if (reports_in_message_box(command)) {
        diagnostics::show_fatal_error_dialog(diagnostics::kFatalCaption, report);
    } else {
        write_fd_ignoring_errors(STDERR_FILENO, report + "\n");
    }
    return 1;
}

}  // namespace corvanite::entry
