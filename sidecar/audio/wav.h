// Mono 16-bit PCM WAV files: the fixed 44-byte layout lumra-capture writes, and a tolerant RIFF reader that
// accepts any 16-bit file with any channel count and mixes it down to mono.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumra {

struct WavData {
    std::vector<float> samples;  // mono, nominally -1..1 (sample / 32768)
    double rate = 0;             // hertz
};

// No result when the file cannot be read, is 44 bytes or shorter, is not RIFF, has no "data" chunk, is not
// 16-bit, or declares zero channels.
std::optional<WavData> readWav16(const std::string& path);

// Writes through a temporary file beside `to` and renames it into place, so `to` is either the complete new
// file or whatever was there before. Failures are not reported to the caller; a buffer or rate that the
// 32-bit header cannot represent is refused with a warning on standard error.
void writeWav16(std::span<const float> samples, double sampleRate, const std::string& to);

// base less a final ".wav" (case-sensitive), then "." + label + ".wav".
std::string channelPath(const std::string& base, const std::string& label);

}  // namespace lumra
