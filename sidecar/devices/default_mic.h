// Which microphone a capture run records when none was named: a built-in one when the machine has it, so
// that a Bluetooth headset set as the system input is not opened as a microphone (that drops it into its
// low-quality hands-free profile for the whole call); otherwise the system's default input.
#pragma once

#include <optional>

#include "platform/audio_platform.h"

namespace lumra {

bool isBluetoothDevice(const platform::DeviceInfo& device);

// The built-in input of `inputs`, if any: the first whose form factor is internal or whose active port is
// the internal microphone; never one whose active port has nothing plugged in, never a Bluetooth one. Being
// on an onboard bus proves nothing: a desktop PC's line-in is on it too.
std::optional<platform::DeviceInfo> builtInInput(const platform::DeviceList& inputs);

// Prints the line that announces a built-in choice. Absent when the platform lists no usable input.
std::optional<platform::DeviceInfo> defaultMicDevice(platform::AudioPlatform& platform);

}  // namespace lumra
