#include "analyze/analyze_command.hpp"

#include "analyze/analyze_options.hpp"

namespace corvanite::analyze {

Result<void> run_analyze_command(std::span<const std::string> args) {
    auto options = parse_analyze_options(args);
    if (!options) {
        return fail(std::move(options.error()));
    }
    return fail("the analysis engine is not built yet");
}

}  // namespace corvanite::analyze
