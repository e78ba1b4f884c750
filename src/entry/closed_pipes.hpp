#pragma once
// Writes to a pipe whose reader has gone (`corvanite 2>&1 | head -1`, a closed terminal
// pipe) must not end the program: the log goes on to its file, and the close-time saves
// still run.

namespace corvanite::entry {

// Catches SIGPIPE with a handler that does nothing, so such a write fails with EPIPE and
// the writer carries on (the standard error writes ignore their errors). A handler
// rather than SIG_IGN: an ignored signal stays ignored in the programs this process
// starts (the file manager), a caught one is back at its default action there.
// Called once, first thing, before any thread exists.
void survive_closed_pipes();

}  // namespace corvanite::entry
