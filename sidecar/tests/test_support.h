// Helpers shared by the sidecar's unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumra::test {

// A fresh directory for this test process (HOME also points into it, so diagnostics logs land there).
const std::string& scratchDir();
std::string scratchPath(const std::string& name);

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

// Little-endian encoders and RIFF chunk assembly for hand-made WAV files.
std::string le16(uint16_t v);
std::string le32(uint32_t v);
std::string chunk(const std::string& id, const std::string& body, bool pad = true);
std::string fmtBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t format = 1);
std::string pcm16(const std::vector<int16_t>& samples);
// "RIFF", size, "WAVE", then the chunks.
std::string riff(const std::string& chunks);

// Deterministic noise through four one-pole low-passes (at 48 kHz its content lies mostly below 2 kHz, so
// linear interpolation reads it between samples accurately), scaled to RMS 0.1. Seeds give unrelated signals.
std::vector<float> lowNoise(size_t n, uint32_t seed);

}  // namespace lumra::test
