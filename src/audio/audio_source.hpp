#pragma once
// Audio sources: capturable endpoints named in a form that survives re-enumeration.
//
// A source has a display label for the picker, an identity by which the same device is
// found again (its id when the device reports one, else its untrimmed name and label),
// its kind, and whether the latest discovery still listed it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/pulse/host.hpp"
#include "core/error.hpp"

namespace corvanite::audio {

enum class AudioSourceKind : std::uint8_t { InputDevice = 0, OutputDevice = 1, ApplicationAudio = 2, SystemAudio = 3, Count };

// Picker group names, indexed by kind.
inline constexpr std::array<std::string_view, 4> kAudioSourceKindGroups = {"Input devices", "Output devices",
                                                                           "Applications", "System audio"};
static_assert(kAudioSourceKindGroups.size() == static_cast<std::size_t>(AudioSourceKind::Count));

constexpr std::string_view picker_group(AudioSourceKind kind) {
    return kAudioSourceKindGroups[static_cast<std::size_t>(kind)];
}
// Groups are shown in the order of kind xor 3: system audio first, input devices last.
constexpr std::uint8_t picker_group_order(AudioSourceKind kind) { return static_cast<std::uint8_t>(kind) ^ 3u; }

struct AudioSourceIdentity {
    struct ById {
        std::string id;
        AudioSourceKind kind;
        bool operator==(const ById&) const = default;
    };
    struct ByName {
        std::string name;   // the description's name exactly as reported
        std::string label;  // the display label made by AudioSource::describe
        AudioSourceKind kind;
        bool operator==(const ByName&) const = default;
    };
    std::variant<ById, ByName> value;

    // Same variant, same kind, equal texts byte for byte.
    bool operator==(const AudioSourceIdentity&) const = default;
};

struct AudioSource {
    std::string label;
    AudioSourceIdentity identity;
    AudioSourceKind kind = AudioSourceKind::OutputDevice;
    bool available = true;

    // None when the device cannot be described.
    static std::optional<AudioSource> describe(const pulse::Device& device, AudioSourceKind kind);
    // Equal identities and equal `available`; the label and the top-level kind are ignored.
    static bool eq(const AudioSource& a, const AudioSource& b);
};

// The label, identity and kind that a device description and id give.
AudioSource describe_from(const pulse::DeviceDescription& description, const std::optional<std::string>& id,
                          AudioSourceKind kind);

// White space (Unicode White_Space) removed at both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);

// Every source of the default host: render devices first (as output devices), then
// capture devices. Devices that cannot be described are left out; a failed listing
// leaves out its whole group. Never fails.
std::vector<AudioSource> enumerate_audio_sources();

// The selection re-resolved against a new list: the listed entry with the same identity
// (with its own label and `available`), or the selection itself with `available` false.
AudioSource find_matching_source(const AudioSource& selected, const std::vector<AudioSource>& list);

// The first device of the source's direction whose description as `kind` has the given
// identity (render devices for every kind except input devices).
std::optional<pulse::Device> find_device_for_source(const std::vector<pulse::Device>& devices,
                                                    const AudioSourceIdentity& identity, AudioSourceKind kind);

}  // namespace corvanite::audio
