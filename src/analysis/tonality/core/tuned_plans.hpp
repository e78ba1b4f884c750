#pragma once
// The plans of the tonality model's transforms. Each size's plan was chosen once by FFTW's
// measuring planner on the machines the program is built for and is kept in the source as
// FFTW wisdom (tuned_wisdom.cpp): every run makes the same plans without measuring, so a short
// file pays no planning time and two runs never differ by a timing. Where the kept choice does
// not apply (another FFTW version, a processor without the instructions it uses) the plan is
// the estimating planner's, as without the wisdom.
//
// scripts/regenerate-tonality-wisdom measures the choices afresh (tonality_wisdom_by_measuring).

#include <cstring>
#include <functional>
#include <string>

#include <fftw3.h>

#include "stft/fftw_owners.hpp"

namespace corvanite::tonality {

// A plan from `make`, called with the planner flags (`extra` plus the patience): the kept
// choice, else the estimating planner's. Never null where FFTW can plan the transform at all.
fftw_plan make_tuned_plan(const std::function<fftw_plan(unsigned flags)>& make, unsigned extra = 0);

// Zeroes `array` again: a measuring planner leaves its own values in the arrays it plans on.
template <typename T>
void clear_after_planning(FftwArray<T>& array) {
    std::memset(static_cast<void*>(array.data()), 0, sizeof(T) * array.size());
}

// The wisdom the program keeps (FFTW's text form).
extern const char* const kTonalityWisdom;

// Measures every plan of one TonalityAnalyzer afresh (slowly: minutes) and returns FFTW's
// wisdom for them. The kept wisdom is left out of the measurement and forgotten afterwards.
std::string tonality_wisdom_by_measuring();

}  // namespace corvanite::tonality
