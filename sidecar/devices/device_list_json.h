// The device-list document printed by the two listings: {"devices":[{"id","name"}...],"default"} in compact
// form, without a trailing line feed.
#pragma once

#include <string>

#include "platform/audio_platform.h"

namespace lumra {

// Printed instead when the document cannot be serialised (a name that is not valid UTF-8).
constexpr const char* kEmptyDeviceListJson = R"({"devices":[],"default":""})";

std::string deviceListJson(const platform::DeviceList& list);

}  // namespace lumra
