/*
 * Shared test helpers: a scratch directory that also becomes HOME, file read, write and exists
 * helpers, builders for little-endian RIFF/WAVE bytes, and a fixed smoothed-noise generator. The
 * directory is made once per process during static initialisation, so it exists before any test
 * runs, and it is removed by an exit handler.
 */
#include "test_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumra::test {

namespace {

// mkdtemp replaces the X's in place and creates the directory, so templ ends up holding the real
// path. HOME is pointed at a subdirectory so that writes under the home directory stay in the
// scratch tree.
std::string makeScratchDir() {
    std::string templ = "/tmp/lumra-test-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    const std::string home = templ + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    // The handler reaches the path through scratchDir, which reads kScratch; kScratch is set as
    // soon as this function returns.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchDir(), ignored);
    });
    return templ;
}

// Set up before any test runs, so no test writes into the real home directory. Never destroyed: the exit
// handler that removes the directory runs after static destructors.
const std::string* const kScratch = new std::string(makeScratchDir());

}  // namespace

const std::string& scratchDir() {
    return *kScratch;
}
std::string scratchPath(const std::string& name) {
    return *kScratch + "/" + name;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Low byte first.
std::string le16(uint16_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}
std::string le32(uint32_t v) {
    return le16(static_cast<uint16_t>(v & 0xffff)) + le16(static_cast<uint16_t>(v >> 16));
}

// A chunk is its four-character id, a 32-bit little-endian body size and the body. pad adds a zero
// byte after an odd body, and the size field does not count it.
std::string chunk(const std::string& id, const std::string& body, bool pad) {
    std::string out = id + le32(static_cast<uint32_t>(body.size())) + body;
    if (pad && body.size() % 2 == 1) out.push_back('\0');
    return out;
}

// For 2 channels of 16 bits at 48000, the block align is 4 and the byte rate 192000.
std::string fmtBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t format) {
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return le16(format) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

std::string pcm16(const std::vector<int16_t>& samples) {
    std::string out;
    for (int16_t s : samples) out += le16(static_cast<uint16_t>(s));
    return out;
}

std::string riff(const std::string& chunks) {
    // The RIFF size counts the "WAVE" tag plus all chunks, hence 4 + chunks.size().
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

std::vector<float> lowNoise(size_t n, uint32_t seed) {
    std::vector<float> x(n);
    uint32_t state = seed * 2654435761u + 1u;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, divided by 2^23 and less 1, give a value in [-1, 1).
        v = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    // Four passes of a one-pole low-pass with coefficient 0.25 smooth the white noise.
    for (int stage = 0; stage < 4; ++stage) {
        float y = 0.0f;
        for (float& v : x) v = y += 0.25f * (v - y);
    }
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    // Scales the result to an RMS of 0.1; n must be at least 1 for the divisor to be nonzero.
    const auto gain = static_cast<float>(0.1 / std::sqrt(sum / static_cast<double>(n)));
    for (float& v : x) v *= gain;
    return x;
}

}  // namespace lumra::test
