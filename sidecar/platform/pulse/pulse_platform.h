// The audio platform on the sound server (PulseAudio, or PipeWire's Pulse server).
#pragma once

#include <memory>

#include "platform/audio_platform.h"

namespace lumra::platform {

std::unique_ptr<AudioPlatform> makePulsePlatform();

}  // namespace lumra::platform
