// Who we are to the sound server: the properties desktop volume controls and privacy indicators show for our
// connections and streams, so that a user sees Lumra recording and not a nameless tool.
#pragma once

#include <pulse/proplist.h>

#include <memory>

namespace lumra::platform::pulse {

constexpr const char* kApplicationName = "Lumra";
// The desktop app's id, which is also the name of its icon.
constexpr const char* kApplicationId = "com.lumra.desktop";
constexpr const char* kIconName = "com.lumra.desktop";
// Recording for later use, not a call of our own.
constexpr const char* kMediaRole = "production";
constexpr const char* kMicrophoneStreamName = "Microphone";
constexpr const char* kSystemStreamName = "System audio";

struct ProplistFree {
    void operator()(pa_proplist* list) const { pa_proplist_free(list); }
};
using Proplist = std::unique_ptr<pa_proplist, ProplistFree>;

// For a connection: application name, id and icon.
Proplist clientProperties();
// For a recording stream: the same, and the media role.
Proplist streamProperties();

}  // namespace lumra::platform::pulse
