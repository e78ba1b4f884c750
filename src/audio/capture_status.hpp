#pragma once
// The health of the capture as the control panel shows it.

#include <cstdint>
#include <string>

namespace corvanite::audio {

struct CaptureStatus {
    enum class Kind : std::uint8_t { Starting, Active, Reconnecting, Failed };
    Kind kind = Kind::Starting;
    std::string text;  // why, for Failed

    static CaptureStatus starting() { return {Kind::Starting, {}}; }
    static CaptureStatus active() { return {Kind::Active, {}}; }
    static CaptureStatus reconnecting() { return {Kind::Reconnecting, {}}; }
    static CaptureStatus failed(std::string why) { return {Kind::Failed, std::move(why)}; }
    bool operator==(const CaptureStatus&) const = default;
};

// "Capture: Starting", "Capture: Active", "Capture: Reconnecting" or "Capture: Failed".
inline const char* capture_status_label(const CaptureStatus& status) {
    switch (status.kind) {
        case CaptureStatus::Kind::Starting: return "Capture: Starting";
        case CaptureStatus::Kind::Active: return "Capture: Active";
        case CaptureStatus::Kind::Reconnecting: return "Capture: Reconnecting";
        case CaptureStatus::Kind::Failed: return "Capture: Failed";
    }
    return "Capture: Failed";
}

}  // namespace corvanite::audio
