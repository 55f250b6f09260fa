// Mono 16-bit PCM WAV files: the fixed 44-byte layout lumra-capture writes, and a tolerant RIFF reader that
// accepts any 16-bit file with any channel count and mixes it down to mono.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumra/outcome.h"

namespace lumra {

struct WavData {
    std::vector<float> samples;  // mono, nominally -1..1 (sample / 32768)
    double rate = 0;             // hertz
};

// No result when the file cannot be read, is not a regular file, is 44 bytes or shorter, is not RIFF, has no
// "data" chunk, is not 16-bit, or declares zero channels. Never blocks (a FIFO is refused, not opened for
// good), and nothing it allocates is sized by the file's declarations beyond the file's real size.
std::optional<WavData> readWav16(const std::string& path);

// Writes through a temporary file beside `to` (mode 0600: recordings are private), flushes it to the disk and
// renames it into place, so `to` is either the complete new file or whatever was there before. Fails with the
// reason (the system's error text, or a buffer or rate that the 32-bit header cannot represent).
Outcome<Nothing> writeWav16(std::span<const float> samples, double sampleRate, const std::string& to);

// Fills `out` with samples first .. first + out.size() - 1 of a track being written.
using SampleBlockSource = std::function<void(std::size_t first, std::span<float> out)>;

// writeWav16 of `count` samples that `source` produces a block at a time, in ascending order, so that a
// derived track (a mix, a scaled copy) is written without ever being held whole.
Outcome<Nothing> writeWav16(std::size_t count, const SampleBlockSource& source, double sampleRate,
                            const std::string& to);

// Flushes the directory that holds `path`, so that a file created or renamed there survives a power cut.
Outcome<Nothing> syncParentDirectory(const std::string& path);

// base less a final ".wav" (case-sensitive), then "." + label + ".wav".
std::string channelPath(const std::string& base, const std::string& label);

}  // namespace lumra
