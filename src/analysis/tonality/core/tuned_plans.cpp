#include "analysis/tonality/core/tuned_plans.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "analysis/tonality/tonality_analyzer.hpp"
#include "stft/fftw_planner.hpp"

namespace corvanite::tonality {

namespace {

// The patience at which the kept plans were measured; a request names it to find them.
constexpr unsigned kKeptPatience = FFTW_PATIENT;

std::atomic<bool> measuring{false};

void import_kept_wisdom() {
    static std::once_flag once;
    std::call_once(once, [] {
        ensure_fftw_thread_safe();
        // A string from another FFTW version is refused as a whole: the plans are then estimated.
        fftw_import_wisdom_from_string(kTonalityWisdom);
    });
}

}  // namespace

fftw_plan make_tuned_plan(const std::function<fftw_plan(unsigned flags)>& make, unsigned extra) {
    if (measuring.load()) {
        return make(kKeptPatience | extra);
    }
    import_kept_wisdom();
    if (fftw_plan kept = make(kKeptPatience | FFTW_WISDOM_ONLY | extra)) {
        return kept;
    }
    return make(FFTW_ESTIMATE | extra);
}

std::string tonality_wisdom_by_measuring() {
    ensure_fftw_thread_safe();
    fftw_forget_wisdom();
    measuring.store(true);
    {
        const TonalityAnalyzer analyzer = TonalityAnalyzer::create(0, 1.0, 48000.0f);
    }
    measuring.store(false);
    const std::unique_ptr<char, decltype(&std::free)> text(fftw_export_wisdom_to_string(), &std::free);
    fftw_forget_wisdom();
    return text ? std::string(text.get()) : std::string();
}

}  // namespace corvanite::tonality
