#pragma once
// The start-up of a GUI run and of profile-run: the single-instance lock, the event loop,
// the scenes, what a GUI run remembers (window geometry, tuning), the Application, the
// loop, and the release of everything in a fixed order afterwards. A profile-run reads and
// writes no settings, window-state or preset file.

#include <optional>

#include "app/profile_run.hpp"
#include "core/error.hpp"

namespace corvanite::app {

// The cause of an error whose report has already been made (a fatal report during the
// loop, a refused or unfinished profile-run): the run ends with exit status 1 and nothing
// more is reported.
struct AlreadyReported {};

// Runs the GUI (no profile) or a profile-run. Errors: the lock's (wrapped in "Corvanite is
// already running." and its advice), the event loop's, a profile scene that does not exist
// or does not scale, and AlreadyReported after a failed or unfinished run.
Result<void> run_start_up(std::optional<ProfileRunState> profile);

}  // namespace corvanite::app
