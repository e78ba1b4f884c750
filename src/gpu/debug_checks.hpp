#pragma once
// The GPU layer's debug checks. While they are on, the GL context is a debug context whose
// messages arrive synchronously (each names the call that caused it), and binding a bind
// group checks that every resource it names is still the object it was made with (GL gives
// the name of a destroyed object to the next one created, so a stale group would bind that
// one silently). They slow every GL call, so they are off unless a test turns them on or
// the environment variable CORVANITE_GPU_DEBUG_CHECKS is present (whatever its value).
// Without them GL errors are still logged and counted, as the driver reports them.
// Decided before the first surface is created; the main thread only.

namespace corvanite::gpu {

bool debug_checks();
void set_debug_checks(bool enabled);

}  // namespace corvanite::gpu
