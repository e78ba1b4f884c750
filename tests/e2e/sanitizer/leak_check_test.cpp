// The leak checker of a sanitizer build (src/sanitizer/): the outside libraries' own leaks
// that the program meets are not reported, nor what the graphics driver holds when it has
// been unloaded, and a leak of ours still fails the run. The probe program
// (support/leak_probe.cpp) is linked like every program of the build.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/run_program.hpp"

namespace corvanite::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ProbeCase {
    const char* name;
    std::vector<std::string> actions;
    bool leaks_ours;
    std::vector<std::string> suppressed;  // the suppressions that must have been used
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// The lines of leak_suppressions.txt, as the checker lists those it used.
const std::vector<std::string> kLibraries{"libdbus-1.so", "libfontconfig.so"};

class LeakCheck : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(LeakCheck, ReportsOurLeaksOnly) {
#ifndef CORVANITE_LEAK_PROBE
    GTEST_SKIP() << "not a leak-checking build (CORVANITE_SANITIZE=address)";
#else
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        GTEST_SKIP() << "needs a display";
    }
    TempDir home;
    // On the display and without a session bus, as the program starts on a desktop
    // without one: libdbus then leaks at SDL's start.
    const ProgramRun run = finish_program(start_program_at(
        CORVANITE_LEAK_PROBE, GetParam().actions, home.path(),
        {{"DISPLAY", display}, {"SDL_VIDEODRIVER", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}));
    if (GetParam().leaks_ours) {
        EXPECT_NE(run.exit_status, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("ERROR: LeakSanitizer: detected memory leaks"));
        EXPECT_THAT(run.err, HasSubstr(" in corvanite_planted_leak "));
        EXPECT_THAT(run.err, HasSubstr(" 40 byte(s) leaked in 1 allocation(s)."));
    } else {
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_THAT(run.err, Not(HasSubstr("LeakSanitizer")));
    }
    EXPECT_THAT(run.err, Not(HasSubstr("<unknown module>")));
    for (const std::string& library : GetParam().suppressed) {
        EXPECT_THAT(run.err, HasSubstr(" " + library + "\n")) << "the library's leak was not met or not suppressed";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Runs, LeakCheck,
                         ::testing::Values(ProbeCase{"Nothing", {}, false, {}},
                                           ProbeCase{"OutsideLibraries", {"window", "fonts"}, false, kLibraries},
                                           ProbeCase{"OurLeak", {"ours"}, true, {}},
                                           ProbeCase{"OurLeakAmongOutsideLibraries", {"window", "fonts", "ours"}, true,
                                                     kLibraries}),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanite::e2e
