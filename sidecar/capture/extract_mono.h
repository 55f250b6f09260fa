// Reduction of one delivered buffer to mono float samples: the plain average of its channels, at its own
// rate. Reads 32-bit float and 16-bit signed integer samples, interleaved or one plane per channel.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_platform.h"

namespace lumra {

// Puts the mono samples of `buffer` into `out`, replacing what it held: empty when the buffer cannot be read
// or its sample format is unsupported (then with a warning line). `out` keeps its memory from one call to the
// next, so that a steady stream of buffers costs no allocation.
void extractMono(const platform::SampleBuffer& buffer, std::string_view label, std::vector<float>& out);

// "format[<label>]: <rate>Hz ch=<n> bits=<n> float=<bool> int=<bool> planar=<bool>"
std::string formatDescription(const platform::SampleFormat& format, std::string_view label);

}  // namespace lumra
