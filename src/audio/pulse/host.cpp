/*
 * Lists the server's sinks and sources as Device values, finds the default sink, and derives a
 * device's default stream configuration. A Host opens its Connection lazily and shares it with
 * every Device it returns, so devices and their streams keep a connection alive after the host
 * replaces it. Each query issues an asynchronous libpulse request under the loop lock and blocks
 * in Connection::wait_for; the callbacks fill a caller-owned struct on the loop thread and signal
 * when the list ends.
 */
#include "audio/pulse/host.hpp"

#include <pulse/introspect.h>

#include "audio/pulse/connection.hpp"

namespace corvanite::audio::pulse {

namespace {

// Filled by both on_sink and on_source on the loop thread; the waiting thread reads devices only
// after wait_for returns with the lock held again.
struct SinkListing {
    Connection* connection;
    std::vector<DeviceInfo> devices;
};

std::optional<std::string> text_or_none(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* listing = static_cast<SinkListing*>(userdata);
    // libpulse calls once more with eol set, or with no info on error, to end the list; that call
    // is what wakes the waiting thread.
    if (eol != 0 || info == nullptr) {
        listing->connection->signal();
        return;
    }
    DeviceInfo d;
    d.data_flow = DataFlow::Render;
    d.name = info->name != nullptr ? info->name : "";
    d.description = text_or_none(info->description);
    // An input stream on this render device records from here, so capturing a sink is loopback of
    // what it plays.
    d.record_source = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
    d.sample_spec = info->sample_spec;
    d.channel_map = info->channel_map;
    listing->devices.push_back(std::move(d));
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* listing = static_cast<SinkListing*>(userdata);
    if (eol != 0 || info == nullptr) {
        listing->connection->signal();
        return;
    }
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        return;  // monitors are reached through their sinks, as loopback
    }
    DeviceInfo d;
    d.data_flow = DataFlow::Capture;
    d.name = info->name != nullptr ? info->name : "";
    d.description = text_or_none(info->description);
    // A capture device records from itself.
    d.record_source = d.name;
    d.sample_spec = info->sample_spec;
    d.channel_map = info->channel_map;
    listing->devices.push_back(std::move(d));
}

struct DefaultSinkQuery {
    Connection* connection;
    std::optional<std::string> name;
};

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<DefaultSinkQuery*>(userdata);
    // An empty or missing default sink name leaves name unset, which default_output_device reports
    // as no device.
    if (info != nullptr && info->default_sink_name != nullptr && info->default_sink_name[0] != '\0') {
        query->name = std::string(info->default_sink_name);
    }
    query->connection->signal();
}

}  // namespace

Host default_host() { return Host(); }

Result<std::shared_ptr<Connection>> Host::connection() {
    // A connection that is no longer READY is replaced; the old one lives on as long as a Device
    // or Stream still holds it.
    if (connection_ != nullptr) {
        const LoopLock lock(connection_->mainloop());
        if (pa_context_get_state(connection_->context()) == PA_CONTEXT_READY) {
            return connection_;
        }
    }
    auto opened = Connection::open();
    if (!opened) {
        return fail(std::move(opened.error()));
    }
    connection_ = *opened;
    return connection_;
}

Result<std::vector<Device>> Host::devices() {
    auto c = connection();
    if (!c) {
        return fail(std::move(c.error()));
    }
    Connection& conn = **c;
    SinkListing listing{&conn, {}};
    {
        const LoopLock lock(conn.mainloop());
        // Both lists are fetched under one lock hold, sinks first, which fixes the order of the
        // result: all render devices, then capture devices.
        if (!conn.wait_for(pa_context_get_sink_info_list(conn.context(), &on_sink, &listing))) {
            return fail(fmt::format("could not list the PulseAudio sinks: {}", conn.last_error()));
        }
        if (!conn.wait_for(pa_context_get_source_info_list(conn.context(), &on_source, &listing))) {
            return fail(fmt::format("could not list the PulseAudio sources: {}", conn.last_error()));
        }
    }
    std::vector<Device> devices;
    devices.reserve(listing.devices.size());
    for (auto& info : listing.devices) {
        devices.emplace_back(std::move(info), *c);
    }
    return devices;
}

std::optional<Device> Host::default_output_device() {
    auto c = connection();
    if (!c) {
        return std::nullopt;
    }
    Connection& conn = **c;
    DefaultSinkQuery query{&conn, std::nullopt};
    {
        const LoopLock lock(conn.mainloop());
        if (!conn.wait_for(pa_context_get_server_info(conn.context(), &on_server_info, &query))) {
            return std::nullopt;
        }
    }
    if (!query.name) {
        return std::nullopt;
    }
    // Devices are listed afresh and matched by name to the default sink; a capture device with the
    // same name is not taken.
    auto all = devices();
    if (!all) {
        return std::nullopt;
    }
    for (auto& device : *all) {
        if (device.data_flow() == DataFlow::Render && device.info().name == *query.name) {
            return std::move(device);
        }
    }
    return std::nullopt;
}

// Formats outside the four mapped here, such as a 24-bit server format, become F32; a stream built
// with that config asks the server for FLOAT32NE, so the server converts.
SampleFormat delivered_format(pa_sample_format_t server_format) {
    switch (server_format) {
        case PA_SAMPLE_U8: return SampleFormat::U8;
        case PA_SAMPLE_S16NE: return SampleFormat::I16;
        case PA_SAMPLE_S32NE: return SampleFormat::I32;
        default: return SampleFormat::F32;
    }
}

Device::Device(DeviceInfo info, std::shared_ptr<Connection> connection)
    : info_(std::move(info)), connection_(std::move(connection)) {}

Result<DeviceDescription> Device::description() const {
    if (!info_.description) {
        return fail(fmt::format("device '{}' has no description", info_.name));
    }
    // Only the name is filled; the server listing gives no extended lines or interface text.
    return DeviceDescription{*info_.description, {}, std::nullopt};
}

Result<std::string> Device::id() const {
    if (info_.name.empty()) {
        return fail("device has no name");
    }
    return info_.name;
}

namespace {

Result<SupportedStreamConfig> config_for(const DeviceInfo& info, DataFlow wanted) {
    if (info.data_flow != wanted) {
        return fail("The requested stream type is not supported by the device.");
    }
    if (!pa_sample_spec_valid(&info.sample_spec)) {
        return fail(fmt::format("device '{}' reports no usable sample format", info.name));
    }
    // The device's own rate, channel count and format become the default: a sink reporting S16NE,
    // 48000 Hz, 2 channels gives {48000, 2, I16}.
    return SupportedStreamConfig{info.sample_spec.rate, static_cast<std::uint16_t>(info.sample_spec.channels),
                                 delivered_format(info.sample_spec.format)};
}

}  // namespace

Result<SupportedStreamConfig> Device::default_input_config() const { return config_for(info_, DataFlow::Capture); }

Result<SupportedStreamConfig> Device::default_output_config() const { return config_for(info_, DataFlow::Render); }

}  // namespace corvanite::audio::pulse
