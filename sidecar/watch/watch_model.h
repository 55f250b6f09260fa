// What `lumra-capture --watch` prints: one JSON object per line, from the pictures of the sound server. The
// first picture of a connection gives a "state" line (the whole picture); each later one the lines of what
// changed since: captures (other applications recording from a microphone) and communication playbacks
// starting and ending, defaults changing, devices coming and going. Our own streams, recordings of an
// output's monitor and paused (corked) streams are left out.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/server_watch.h"

namespace lumra {

class WatchModel {
  public:
    // `self`: the process id whose streams are ours, besides every stream of the app.
    explicit WatchModel(pid_t self) : self_(self) {}

    // `now`: milliseconds since 1970, the "since" of what is first seen now.
    std::vector<std::string> picture(const platform::ServerPicture& picture, bool first, int64_t now);
    std::string lost(const std::string& error);

  private:
    struct Stream {
        uint32_t id;
        std::string app, binary, icon, role, device, deviceName;
        std::optional<int64_t> pid;
        int64_t since;
    };
    struct View {
        std::string server, defaultSource, defaultSink;
        std::vector<platform::WatchedDevice> sources, sinks;
        std::map<uint32_t, Stream> captures, playbacks;
    };
    View viewOf(const platform::ServerPicture& picture, int64_t now) const;
    bool ours(const platform::ServerStream& stream) const;

    pid_t self_;
    std::optional<View> last_;
};

}  // namespace lumra
