// The leak checker's settings in a build with AddressSanitizer or LeakSanitizer
// (CORVANITE_SANITIZE): linked into every program of such a build, so that the tests and a
// run by hand check alike, without LSAN_OPTIONS.

#include <dlfcn.h>

namespace corvanite::embedded {
extern const char leak_suppressions[];
}

// The leaks of outside libraries that are not reported (leak_suppressions.txt). The checker
// asks for them itself; LSAN_OPTIONS=suppressions=<file> adds to them.
extern "C" const char* __lsan_default_suppressions() { return corvanite::embedded::leak_suppressions; }

// Libraries loaded at run time stay loaded until the process ends. Mesa unloads its driver
// when the display closes, before the check at exit: the checker then no longer reads the
// driver's variables, takes the blocks they hold for leaked and cannot name their library
// ("<unknown module>"). Kept loaded, those blocks are reachable, as they are, and a real
// leak in such a library is reported under the library's name.
extern "C" void* dlopen(const char* file, int mode) noexcept {
    using Open = void* (*)(const char*, int);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    return next(file, mode | RTLD_NODELETE);
}
