#pragma once
// Audio device listing and switching, each a one-shot run of lumra-capture whose output is collected.

#include <string>

#include "lumra/outcome.h"

namespace lumra::desktop {

// The capture tool's input device JSON, as text (not parsed), trimmed.
Outcome<std::string> listInputDevices(const std::string& sidecarPath);
// The capture tool's output device JSON, as text (not parsed), trimmed.
Outcome<std::string> listOutputDevices(const std::string& sidecarPath);
// Makes `uid` the default output; the error is the tool's own trimmed standard error when it refuses.
Outcome<Nothing> setOutputDevice(const std::string& sidecarPath, const std::string& uid);

}  // namespace lumra::desktop
