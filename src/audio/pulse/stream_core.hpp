#pragma once
// The part of a record stream that the main-loop thread touches. Internal to the libpulse layer.

#include <array>
#include <cstddef>
#include <cstdint>

#include <pulse/stream.h>

#include "audio/pulse/host.hpp"

namespace corvanite::audio::pulse {

struct StreamCore {
    Connection* connection = nullptr;
    pa_stream* stream = nullptr;
    SampleFormat format = SampleFormat::F32;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    DataCallback on_data;
    ErrorCallback on_error;
    bool failed = false;  // the error callback has run
    // Blocks that arrive misaligned for their sample type are copied here in pieces.
    alignas(16) std::array<std::byte, 16384> scratch{};

    // Reports a failure once. Called on the loop thread.
    void fail(std::string text);
};

// Hands `bytes` bytes of samples in the core's format to `on_data`: at once when `data` is
// aligned for the sample type, else copied through `scratch` in aligned pieces of whole frames.
// Never allocates.
void deliver_block(StreamCore& core, const void* data, std::size_t bytes);

}  // namespace corvanite::audio::pulse
