#pragma once
// A broken internal contract stops the thread that detects it with a fixed text.
// Each thread's entry catches `ContractStop`: the main thread reports it as fatal,
// the analysis thread ends, the ear-split thread hands it back to the engine's thread.
// Bad input and failed I/O are never contract stops: they are `Error` values.

#include <stdexcept>
#include <string>

namespace corvanite {

class ContractStop : public std::logic_error {
public:
    explicit ContractStop(const std::string& text) : std::logic_error(text) {}
    explicit ContractStop(const char* text) : std::logic_error(text) {}
};

[[noreturn]] inline void contract_stop(const char* text) { throw ContractStop(text); }

// Stops with `text` unless `condition` holds.
inline void contract(bool condition, const char* text) {
    if (!condition) {
        contract_stop(text);
    }
}

}  // namespace corvanite
