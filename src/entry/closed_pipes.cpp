/*
 * Installs a do-nothing SIGPIPE handler, so writes to a pipe with no reader fail with EPIPE
 * instead of ending the process.
 */
#include "entry/closed_pipes.hpp"

#include <signal.h>

namespace corvanite::entry {

namespace {

void on_sigpipe(int) {}

}  // namespace

void survive_closed_pipes() {
    struct sigaction action {};
    action.sa_handler = on_sigpipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace corvanite::entry
