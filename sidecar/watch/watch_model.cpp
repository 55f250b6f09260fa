/*
 * Turns each picture of the sound server into JSON lines by way of a View: viewOf filters the
 * picture's recordings and playbacks into maps keyed by stream index, and picture() compares that
 * View with last_, the View of the previous picture. With no previous View it prints the whole
 * state. Otherwise it prints, in a fixed order, device removals and additions, default changes,
 * and stream ends and starts, then keeps the new View. lost() clears last_, so the next picture is
 * printed whole again.
 */
#include "watch/watch_model.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace lumra {

namespace {

using Json = nlohmann::json;

// The app's own streams carry this name (the capture tool's and the desktop app's).
constexpr const char* kOwnApplicationName = "Lumra";

// A missing key gives the empty string, which orNull later prints as null, so an absent property
// and an empty one look the same.
std::string property(const platform::ServerStream& stream, const char* key) {
    auto it = stream.properties.find(key);
    return it == stream.properties.end() ? std::string() : it->second;
}

// The whole text must be a base-10 integer: "42" gives 42, while "42x", " 42" and "" give nothing.
std::optional<int64_t> number(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Json orNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// The first device with that id wins; an id not listed gives an empty name, which is printed as
// null.
std::string nameOf(const std::vector<platform::WatchedDevice>& devices, const std::string& id) {
    for (const auto& device : devices)
        if (device.id == id) return device.name;
    return {};
}

Json devicesJson(const std::vector<platform::WatchedDevice>& devices) {
    Json out = Json::array();
    for (const auto& device : devices) out.push_back({{"id", device.id}, {"name", device.name}});
    return out;
}

// Invalid UTF-8 from an application's properties is replaced, never a reason to lose the line.
std::string line(const Json& object) {
    // An indent of -1 keeps the object on one line (newlines inside strings are escaped), and
    // ensure_ascii false leaves non-ASCII text as UTF-8.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only these two roles count, so playbacks with any other role, or none, are never reported.
bool communicationRole(const std::string& role) {
    return role == "phone" || role == "communication";
}

}  // namespace

// A stream is ours by the app's name or by a process id equal to self_; a process id that is not a
// whole number never matches.
bool WatchModel::ours(const platform::ServerStream& stream) const {
    if (property(stream, "application.name") == kOwnApplicationName) return true;
    const auto pid = number(property(stream, "application.process.id"));
    return pid && *pid == self_;
}

// Reads last_ only to carry each stream's first sighting forward; nothing is changed here.
WatchModel::View WatchModel::viewOf(const platform::ServerPicture& picture, int64_t now) const {
    View view{
        picture.server, picture.defaultSource, picture.defaultSink, picture.sources, picture.sinks, {}, {}};
    auto streamOf = [&](const platform::ServerStream& s, const std::vector<platform::WatchedDevice>& devices,
                        const std::map<uint32_t, Stream>* before) {
        Stream out{s.index,
                   property(s, "application.name"),
                   property(s, "application.process.binary"),
                   property(s, "application.icon_name"),
                   property(s, "media.role"),
                   s.device,
                   nameOf(devices, s.device),
                   number(property(s, "application.process.id")),
                   now};
        // With no earlier View, every stream gets `now` as its first sighting.
        if (before) {
            // The same stream seen before keeps its first sighting.
            auto it = before->find(s.index);
            if (it != before->end()) out.since = it->second.since;
        }
        return out;
    };
    // last_ is cleared at a connection's first picture and when the server is lost, so a View here
    // means the indexes come from the same connection.
    const bool sameConnection = last_.has_value();
    for (const auto& s : picture.recordings) {
        // A stream that is corked in one picture is missing from that View, so when it resumes it
        // starts again with a new "since".
        if (ours(s) || s.corked) continue;
        // A recording of an output's monitor is no microphone in use.
        if (std::find(picture.monitors.begin(), picture.monitors.end(), s.device) != picture.monitors.end())
            continue;
        // Keyed by index, so a duplicate index keeps the first stream seen.
        view.captures.emplace(s.index,
                              streamOf(s, picture.sources, sameConnection ? &last_->captures : nullptr));
    }
    for (const auto& s : picture.playbacks) {
        if (ours(s) || s.corked || !communicationRole(property(s, "media.role"))) continue;
        view.playbacks.emplace(s.index,
                               streamOf(s, picture.sinks, sameConnection ? &last_->playbacks : nullptr));
    }
    return view;
}

namespace {

// Captures and playbacks differ only in the keys for their device: "source"/"sourceName" or
// "sink"/"sinkName".
template <class S>
Json streamJson(const S& s, const char* deviceKey, const char* deviceNameKey) {
    return {{"id", s.id},
            {"app", orNull(s.app)},
            {"binary", orNull(s.binary)},
            {"pid", s.pid ? Json(*s.pid) : Json(nullptr)},
            {"icon", orNull(s.icon)},
            {"role", orNull(s.role)},
            {deviceKey, orNull(s.device)},
            {deviceNameKey, orNull(s.deviceName)},
            {"since", s.since}};
}

}  // namespace

std::vector<std::string> WatchModel::picture(const platform::ServerPicture& picture, bool first,
                                             int64_t now) {
    // A first picture always gives a whole "state" line, even when an earlier View is still kept.
    if (first) last_.reset();
    View view = viewOf(picture, now);
    std::vector<std::string> out;
    // std::map iterates in ascending index order, so arrays and event lines come out sorted by
    // stream index.
    auto streams = [](const std::map<uint32_t, Stream>& all, const char* key, const char* nameKey) {
        Json array = Json::array();
        for (const auto& [id, s] : all) array.push_back(streamJson(s, key, nameKey));
        return array;
    };
    if (!last_) {
        out.push_back(line({{"event", "state"},
                            {"server", orNull(view.server)},
                            {"defaultSource", orNull(view.defaultSource)},
                            {"defaultSink", orNull(view.defaultSink)},
                            {"captures", streams(view.captures, "source", "sourceName")},
                            {"playbacks", streams(view.playbacks, "sink", "sinkName")},
                            {"sources", devicesJson(view.sources)},
                            {"sinks", devicesJson(view.sinks)}}));
        last_ = std::move(view);
        return out;
    }
    const View& before = *last_;
    using Devices = std::vector<platform::WatchedDevice>;
    // Devices are matched by id only, so a device renamed under the same id gives no line.
    auto listed = [](const Devices& devices, const std::string& id) {
        return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; });
    };
    // Removals are printed before additions.
    auto devices = [&](const Devices& was, const Devices& is, const char* kind) {
        for (const auto& d : was)
            if (!listed(is, d.id))
                out.push_back(line({{"event", "device-removed"}, {"kind", kind}, {"id", d.id}}));
        for (const auto& d : is)
            if (!listed(was, d.id))
                out.push_back(line({{"event", "device-added"},
                                    {"kind", kind},
                                    {"device", {{"id", d.id}, {"name", d.name}}}}));
    };
    struct Kind {
        const char *started, *ended, *object, *device, *deviceName;
    };
    // Streams are compared by index only: a kept stream whose properties or device change gives no
    // line. An ended line takes its app from the earlier View.
    auto changes = [&](const std::map<uint32_t, Stream>& was, const std::map<uint32_t, Stream>& is,
                       const Kind& k) {
        for (const auto& [id, s] : was)
            if (!is.contains(id))
                out.push_back(line({{"event", k.ended}, {"id", id}, {"app", orNull(s.app)}}));
        for (const auto& [id, s] : is)
            if (!was.contains(id))
                out.push_back(
                    line({{"event", k.started}, {k.object, streamJson(s, k.device, k.deviceName)}}));
    };
    // The order of the output is fixed: sources, sinks, default source, default sink, captures,
    // then playbacks.
    devices(before.sources, view.sources, "source");
    devices(before.sinks, view.sinks, "sink");
    // An empty default counts as a value: going from "usb" to "" prints an id of null.
    if (view.defaultSource != before.defaultSource)
        out.push_back(line({{"event", "default-source"}, {"id", orNull(view.defaultSource)}}));
    if (view.defaultSink != before.defaultSink)
        out.push_back(line({{"event", "default-sink"}, {"id", orNull(view.defaultSink)}}));
    changes(before.captures, view.captures,
            {"capture-started", "capture-ended", "capture", "source", "sourceName"});
    changes(before.playbacks, view.playbacks,
            {"playback-started", "playback-ended", "playback", "sink", "sinkName"});
    last_ = std::move(view);
    return out;
}

// After this, the next picture prints the whole state, and every stream's "since" starts anew.
std::string WatchModel::lost(const std::string& error) {
    last_.reset();
    return line({{"event", "server-lost"}, {"error", error}});
}

}  // namespace lumra
