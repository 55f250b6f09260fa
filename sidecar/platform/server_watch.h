// The sound server seen from outside: its devices, defaults and every other application's streams, as one
// picture taken again at each change. It never opens a stream. One implementation talks to the sound server
// (platform/pulse/pulse_server_watch), tests feed pictures to what consumes them directly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumra::platform {

struct WatchedDevice {
    std::string id;    // the server's name, as in the device listings
    std::string name;  // what users see
};

// A recording (from a source) or a playback (to a sink) of some application.
struct ServerStream {
    uint32_t index = 0;                             // the server's index of the stream
    std::string device;                             // the id of its source or sink
    bool corked = false;                            // paused by its application
    std::map<std::string, std::string> properties;  // application.name, media.role, …
};

struct ServerPicture {
    std::string server;                      // name and version
    std::string defaultSource, defaultSink;  // "" when there is none
    std::vector<WatchedDevice> sources;      // inputs, no monitors of outputs
    std::vector<std::string> monitors;       // the ids of the monitors
    std::vector<WatchedDevice> sinks;
    std::vector<ServerStream> recordings;  // source outputs
    std::vector<ServerStream> playbacks;   // sink inputs
};

struct ServerWatchHandlers {
    // After each connection (first: true) and after each change the server reports.
    std::function<void(const ServerPicture&, bool first)> onPicture;
    // The connection could not be made or was lost; the watch tries again by itself.
    std::function<void(const std::string& error)> onLost;
};

class ServerWatch {
  public:
    virtual ~ServerWatch() = default;
    // Handlers run on the watch's own thread, one at a time. False when it cannot run at all.
    virtual bool start(ServerWatchHandlers handlers) = 0;
    // No handler runs after it returns.
    virtual void stop() = 0;
};

std::unique_ptr<ServerWatch> makePulseServerWatch();

}  // namespace lumra::platform
