/*
 * Tests the audio-source model. describe_from turns a device description into a trimmed label and
 * an identity. AudioSource::eq compares identity, kind and availability, but not the label.
 * find_matching_source carries a selection over to a fresh list. find_device_for_source looks a
 * source up among devices of its own direction only. The file also checks the picker's group names
 * and order, and the default configuration and delivered sample format of a pulse::Device.
 */
#include "audio/audio_source.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvanite::audio {
namespace {

using pulse::DeviceDescription;

// One table row: a device description and the label it must produce.
struct LabelCase {
    DeviceDescription description;
    std::string label;
};

TEST(AudioSourceDescribe, LabelsFromDescriptions) {
    // The labels follow a "detail · name" shape, with the name trimmed. Parentheses at the end of
    // the first non-blank list entry give the detail, even when nested. Empty parentheses, or an
    // entry equal to the name, give no detail. Any other entry gives itself as the detail. In the
    // row where that entry equals the name, the third field supplies the detail instead. When the
    // third field trims down to the name, the name alone remains.
    const std::vector<LabelCase> cases = {
        {{"Speakers", {"Speakers (USB Audio)"}, std::nullopt}, "USB Audio \u00B7 Speakers"},
        {{"Speakers", {"Speakers ()"}, std::nullopt}, "Speakers"},
        {{"Line In", {"Line In 2"}, std::nullopt}, "Line In 2 \u00B7 Line In"},
        {{"Mic", {"Mic"}, std::string("Headset")}, "Headset \u00B7 Mic"},
        {{"Mic", {}, std::string("  Mic ")}, "Mic"},
        {{"  Speakers\t", {}, std::nullopt}, "Speakers"},
        {{"Speakers", {"Speakers ((Realtek))"}, std::nullopt}, "Realtek \u00B7 Speakers"},
        {{"Speakers", {"Spk"}, std::nullopt}, "Spk \u00B7 Speakers"},  // shorter than the name
        {{"Speakers", {"", "  ", "Front"}, std::string("Back")}, "Front \u00B7 Speakers"},  // first not skipped
        {{"\u00A0Speakers\u3000", {}, std::nullopt}, "Speakers"},  // Unicode white space
    };
    for (const auto& c : cases) {
        // Tags each row with its name, so a failure shows which row broke.
        SCOPED_TRACE(c.description.name);
        EXPECT_EQ(describe_from(c.description, std::nullopt, AudioSourceKind::OutputDevice).label, c.label);
    }
}

// With an id the identity is ById(id, kind). Without one it is ByName(raw untrimmed name, trimmed
// label, kind), and the label is trimmed either way.
TEST(AudioSourceDescribe, IdentityByIdOrByUntrimmedName) {
    const DeviceDescription d{" Speakers ", {}, std::nullopt};
    const auto by_id = describe_from(d, std::string("alsa_output.usb"), AudioSourceKind::OutputDevice);
    EXPECT_EQ(by_id.identity, (AudioSourceIdentity{AudioSourceIdentity::ById{"alsa_output.usb", AudioSourceKind::OutputDevice}}));
    EXPECT_TRUE(by_id.available);
    const auto by_name = describe_from(d, std::nullopt, AudioSourceKind::InputDevice);
    EXPECT_EQ(by_name.label, "Speakers");
    EXPECT_EQ(by_name.kind, AudioSourceKind::InputDevice);
    EXPECT_EQ(by_name.identity,
              (AudioSourceIdentity{AudioSourceIdentity::ByName{" Speakers ", "Speakers", AudioSourceKind::InputDevice}}));
}

// Unlike the discovery tests' helper, this one keeps label and id separate, so the tests can vary
// the label alone.
AudioSource source(std::string label, std::string id, AudioSourceKind kind = AudioSourceKind::OutputDevice) {
    return AudioSource{std::move(label), AudioSourceIdentity{AudioSourceIdentity::ById{std::move(id), kind}}, kind, true};
}

TEST(AudioSourceEquality, IgnoresLabelButNotAvailability) {
    const auto a = source("One", "sink_a");
    auto b = source("Other label", "sink_a");
    // The labels differ, but the sources are still equal.
    EXPECT_TRUE(AudioSource::eq(a, b));
    b.available = false;
    EXPECT_FALSE(AudioSource::eq(a, b));
    EXPECT_FALSE(AudioSource::eq(a, source("One", "sink_a", AudioSourceKind::InputDevice)));
    EXPECT_FALSE(AudioSource::eq(a, source("One", "sink_b")));
    // Same texts in different variants are different identities.
    AudioSource by_name{"One", AudioSourceIdentity{AudioSourceIdentity::ByName{"sink_a", "One", AudioSourceKind::OutputDevice}},
                        AudioSourceKind::OutputDevice, true};
    EXPECT_FALSE(AudioSource::eq(a, by_name));
}

TEST(AudioSourceMatching, SelectionFollowsTheNewList) {
    const auto selected = source("Old label", "sink_a");
    const std::vector<AudioSource> list = {source("B", "sink_b"), source("New label", "sink_a")};
    // The match is the list's entry, so its fresh label and availability replace the selection's.
    const auto found = find_matching_source(selected, list);
    EXPECT_EQ(found.label, "New label");
    EXPECT_TRUE(found.available);
    EXPECT_TRUE(AudioSource::eq(found, selected));
}

TEST(AudioSourceMatching, VanishedSelectionStaysUnavailable) {
    const auto selected = source("Speakers", "sink_a");
    // A selection missing from the list keeps its old label but is marked unavailable.
    const auto kept = find_matching_source(selected, {source("B", "sink_b")});
    EXPECT_EQ(kept.label, "Speakers");
    EXPECT_FALSE(kept.available);
    // The running capture's source (available) no longer equals the selection: rebuild.
    EXPECT_FALSE(AudioSource::eq(selected, kept));
    // An unavailable selection matches again once the device is back.
    const auto back = find_matching_source(kept, {source("Speakers", "sink_a")});
    EXPECT_TRUE(back.available);
    // An empty list also leaves the selection unavailable.
    EXPECT_FALSE(find_matching_source(kept, {}).available);
}

// Builds a pulse::Device from only its direction, name and optional description.
pulse::Device device(pulse::DataFlow flow, std::string name, std::optional<std::string> description) {
    pulse::DeviceInfo info;
    info.data_flow = flow;
    info.name = std::move(name);
    info.description = std::move(description);
    return pulse::Device(std::move(info));
}

TEST(AudioSourceMatching, DeviceIsFoundInItsDirectionOnly) {
    const std::vector<pulse::Device> devices = {
        device(pulse::DataFlow::Capture, "mic", "Mic"),
        device(pulse::DataFlow::Render, "broken", std::nullopt),
        device(pulse::DataFlow::Render, "speakers", "Speakers"),
    };
    const auto out_id = AudioSourceIdentity{AudioSourceIdentity::ById{"speakers", AudioSourceKind::OutputDevice}};
    // The ById id is compared with the device name among Render devices.
    const auto found = find_device_for_source(devices, out_id, AudioSourceKind::OutputDevice);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->info().name, "speakers");
    const auto mic_id = AudioSourceIdentity{AudioSourceIdentity::ById{"mic", AudioSourceKind::InputDevice}};
    EXPECT_TRUE(find_device_for_source(devices, mic_id, AudioSourceKind::InputDevice).has_value());
    // A capture device is not looked for among render devices, and a device that cannot be
    // described cannot be found.
    EXPECT_FALSE(find_device_for_source(devices, AudioSourceIdentity{AudioSourceIdentity::ById{"mic", AudioSourceKind::OutputDevice}},
                                        AudioSourceKind::OutputDevice));
    EXPECT_FALSE(find_device_for_source(devices, AudioSourceIdentity{AudioSourceIdentity::ById{"broken", AudioSourceKind::OutputDevice}},
                                        AudioSourceKind::OutputDevice));
    // Reserved kinds are looked up among render devices.
    EXPECT_TRUE(find_device_for_source(devices, AudioSourceIdentity{AudioSourceIdentity::ById{"speakers", AudioSourceKind::SystemAudio}},
                                       AudioSourceKind::SystemAudio));
}

TEST(AudioSourceKinds, PickerGroupsAndOrder) {
    // The group headings shown in the picker.
    EXPECT_EQ(picker_group(AudioSourceKind::InputDevice), "Input devices");
    EXPECT_EQ(picker_group(AudioSourceKind::SystemAudio), "System audio");
    // Picker order: system audio, then application audio, then output devices, then input devices.
    EXPECT_LT(picker_group_order(AudioSourceKind::SystemAudio), picker_group_order(AudioSourceKind::ApplicationAudio));
    EXPECT_LT(picker_group_order(AudioSourceKind::ApplicationAudio), picker_group_order(AudioSourceKind::OutputDevice));
    EXPECT_LT(picker_group_order(AudioSourceKind::OutputDevice), picker_group_order(AudioSourceKind::InputDevice));
}

// A render device's default output config copies the sample spec's rate and channel count. The
// format is the one the stream delivers, not the device's own.
TEST(PulseDevice, DefaultConfigurationOfItsOwnDirectionOnly) {
    pulse::DeviceInfo info;
    info.data_flow = pulse::DataFlow::Render;
    info.name = "sink";
    info.description = "Sink";
    info.sample_spec = {PA_SAMPLE_S24LE, 44100, 6};
    const pulse::Device sink(info);
    const auto config = sink.default_output_config();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->sample_rate, 44100u);
    EXPECT_EQ(config->channels, 6u);
    EXPECT_EQ(config->sample_format, SampleFormat::F32);  // delivered as FLOAT32
    // A render device offers no input configuration.
    EXPECT_FALSE(sink.default_input_config().has_value());
    // Native-endian 16-bit, unsigned 8-bit and 32-bit integers are delivered as they are. A
    // reverse-endian 16-bit sample is delivered as F32.
    EXPECT_EQ(pulse::delivered_format(PA_SAMPLE_S16NE), SampleFormat::I16);
    EXPECT_EQ(pulse::delivered_format(PA_SAMPLE_U8), SampleFormat::U8);
    EXPECT_EQ(pulse::delivered_format(PA_SAMPLE_S32NE), SampleFormat::I32);
    EXPECT_EQ(pulse::delivered_format(PA_SAMPLE_FLOAT32NE), SampleFormat::F32);
    EXPECT_EQ(pulse::delivered_format(PA_SAMPLE_S16RE), SampleFormat::F32);
}

}  // namespace
}  // namespace corvanite::audio
