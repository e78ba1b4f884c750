/*
 * Turns audio-layer devices into AudioSource entries and finds devices again from them.
 * describe_from builds a display label from the trimmed device name and the first distinct
 * description line, and an identity from the device id or, lacking one, the raw name plus that
 * label. enumerate_audio_sources and find_device_for_source both go through AudioSource::describe,
 * so a device matches a stored identity only when it is described the same way again. trim_unicode
 * decodes UTF-8 itself so that every Unicode white space is trimmed, not only ASCII.
 */
#include "audio/audio_source.hpp"

#include <algorithm>

namespace corvanite::audio {

namespace {

// Decodes the code point that starts at `at`; `length` receives its byte count.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    // Continuation bytes past the end of the text read as zero, so a lead byte cut off at the end
    // still decodes without reading out of range.
    auto cont = [&](std::size_t k) -> char32_t {
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) & 0x3Fu : 0u;
    };
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        return ((b0 & 0x1Fu) << 6) | cont(1);
    }
    if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        return ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
    }
    // Any lead byte not matched above is taken as the start of a four-byte sequence.
    length = 4;
    return ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 1;
        if (!is_white_space(decode_at(text, begin, length))) {
            break;
        }
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over continuation bytes (10xxxxxx) but never below begin, so the back scan
        // cannot run into the part the front scan kept.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
            --start;  // back to the first byte of the last code point
        }
        std::size_t length = 1;
        if (!is_white_space(decode_at(text, start, length))) {
            break;
        }
        end = start;
    }
    // A lead byte near the end can report more bytes than remain, leaving begin past the size; the
    // min keeps substr in range and yields an empty view then.
    return text.substr(std::min(begin, text.size()), end - std::min(begin, end));
}

AudioSource describe_from(const pulse::DeviceDescription& description, const std::optional<std::string>& id,
                          AudioSourceKind kind) {
    const std::string_view base = trim_unicode(description.name);
    std::optional<std::string_view> candidate;
    // Only the first line that is nonempty after trimming and differs from the trimmed name is
    // kept; extended lines are tried before the interface text.
    auto consider = [&](std::string_view line) {
        if (candidate) {
            return;
        }
        const std::string_view trimmed = trim_unicode(line);
        if (!trimmed.empty() && trimmed != base) {
            candidate = trimmed;
        }
    };
    for (const auto& line : description.extended) {
        consider(line);
    }
    if (description.interface_text) {
        consider(*description.interface_text);
    }

    std::optional<std::string> detail;
    if (candidate) {
        const std::string_view c = *candidate;
        // Example: name "Speakers" and candidate "Speakers (USB Audio)" give rest "(USB Audio)",
        // whose parentheses are stripped to detail "USB Audio". A rest of "()" leaves no detail; a
        // candidate that does not start with the name becomes the detail whole.
        if (c.size() > base.size() && c.starts_with(base)) {
            std::string_view rest = trim_unicode(c.substr(base.size()));
            if (rest.starts_with('(') && rest.ends_with(')')) {
                while (rest.starts_with('(')) {
                    rest.remove_prefix(1);
                }
                while (rest.ends_with(')')) {
                    rest.remove_suffix(1);
                }
                rest = trim_unicode(rest);
                if (!rest.empty()) {
                    detail = std::string(rest);
                }
            } else {
                detail = std::string(c);
            }
        } else {
            detail = std::string(c);
        }
    }

    // With the example above the label is "USB Audio · Speakers"; without a detail it is the
    // trimmed name alone.
    std::string label = detail ? *detail + " \u00B7 " + std::string(base) : std::string(base);
    // ByName keeps the untrimmed name, so a name that changes only in surrounding white space no
    // longer matches.
    AudioSourceIdentity identity = id ? AudioSourceIdentity{AudioSourceIdentity::ById{*id, kind}}
                                      : AudioSourceIdentity{AudioSourceIdentity::ByName{description.name, label, kind}};
    return AudioSource{std::move(label), std::move(identity), kind, true};
}

std::optional<AudioSource> AudioSource::describe(const pulse::Device& device, AudioSourceKind kind) {
    auto description = device.description();
    if (!description) {
        return std::nullopt;
    }
    auto id = device.id();
    return describe_from(*description, id ? std::optional<std::string>(*id) : std::nullopt, kind);
}

bool AudioSource::eq(const AudioSource& a, const AudioSource& b) {
    return a.identity == b.identity && a.available == b.available;
}

std::vector<AudioSource> enumerate_audio_sources() {
    pulse::Host host = pulse::default_host();
    std::vector<AudioSource> sources;
    // Each group calls host.devices() anew, so the two groups come from separate listings.
    auto add_group = [&](pulse::DataFlow flow, AudioSourceKind kind) {
        auto devices = host.devices();
        if (!devices) {
            return;
        }
        for (const auto& device : *devices) {
            if (device.data_flow() != flow) {
                continue;
            }
            if (auto source = AudioSource::describe(device, kind)) {
                sources.push_back(std::move(*source));
            }
        }
    };
    add_group(pulse::DataFlow::Render, AudioSourceKind::OutputDevice);
    add_group(pulse::DataFlow::Capture, AudioSourceKind::InputDevice);
    return sources;
}

// For ByName identities the label is part of the comparison, so a device whose description now
// yields a different label is reported unavailable.
AudioSource find_matching_source(const AudioSource& selected, const std::vector<AudioSource>& list) {
    for (const auto& entry : list) {
        if (entry.identity == selected.identity) {
            return entry;
        }
    }
    AudioSource kept = selected;
    kept.available = false;
    return kept;
}

std::optional<pulse::Device> find_device_for_source(const std::vector<pulse::Device>& devices,
                                                    const AudioSourceIdentity& identity, AudioSourceKind kind) {
    // Every kind other than InputDevice, applications and system audio included, is looked up
    // among render devices.
    const pulse::DataFlow flow =
        kind == AudioSourceKind::InputDevice ? pulse::DataFlow::Capture : pulse::DataFlow::Render;
    for (const auto& device : devices) {
        if (device.data_flow() != flow) {
            continue;
        }
        // The identity carries the kind, so the device must be described with the caller's kind to
        // compare equal.
        auto described = AudioSource::describe(device, kind);
        if (described && described->identity == identity) {
            return device;
        }
    }
    return std::nullopt;
}

}  // namespace corvanite::audio
