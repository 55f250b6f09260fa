// The three device jobs of lumra-capture: list inputs, list outputs (JSON on standard output), and make an
// output the default. Each returns the exit status, or ends the process through fail().
#pragma once

#include <string>

#include "platform/audio_platform.h"

namespace lumra {

int listInputDevices(platform::AudioPlatform& platform);
int listOutputDevices(platform::AudioPlatform& platform);
int setOutputDevice(platform::AudioPlatform& platform, const std::string& uid);

}  // namespace lumra
