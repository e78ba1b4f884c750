#pragma once
// The program's commands and the entry routine that runs one.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace corvanite::entry {

enum class Command : std::uint8_t { Gui, Help, Version, Analyze, ProfileRun, Count };

inline constexpr std::array<std::string_view, 5> kCommandNames = {"gui", "help", "version", "analyze", "profile-run"};
static_assert(kCommandNames.size() == static_cast<std::size_t>(Command::Count));

// Whether the command reports failures in the message box (GUI-type commands) rather
// than on standard error.
bool reports_in_message_box(Command command);

extern const std::string_view kGeneralUsage;

// The command named by the process arguments (the first is the program name): none
// argument after the name is the GUI; otherwise the second argument must match a
// command word exactly. Error: "unknown command or option {quoted}" + blank line + usage.
Result<Command> command_from_arguments(std::span<const std::string> args);

// Runs the command with the whole argument list, program name included.
Result<void> run_command(Command command, std::span<const std::string> args);

// The whole entry: standard descriptors, logging, dispatch, fatal report; returns the
// exit status.
int app_main(int argc, char** argv);

}  // namespace corvanite::entry
