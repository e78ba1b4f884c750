// Prints FFTW wisdom for the tonality model's transforms, measured on this machine (minutes).
// scripts/regenerate-tonality-wisdom keeps it in src/analysis/tonality/core/tuned_wisdom.cpp.
#include <cstdio>

#include "analysis/tonality/core/tuned_plans.hpp"

int main() {
    const std::string wisdom = corvanite::tonality::tonality_wisdom_by_measuring();
    if (wisdom.empty()) {
        std::fputs("no wisdom\n", stderr);
        return 1;
    }
    std::fputs(wisdom.c_str(), stdout);
    return 0;
}
