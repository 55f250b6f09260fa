/*
 * Turns one delivered buffer into mono floats. It first reads the sample encoding and width to
 * pick a 32-bit float or 16-bit integer reader. It then averages either interleaved frames or
 * separate planes into the caller's vector. A buffer with a read error, no blocks or another
 * format leaves the vector empty. formatDescription builds the format line from the same layout.
 */
#include "capture/extract_mono.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/log.h"

namespace lumra {

namespace {

// Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
constexpr float kInt16Scale = 32768.0f;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

struct Layout {
    uint32_t channels;
    bool isFloat;
    bool isSignedInt;
    bool planar;
    uint32_t bits;
};

Layout layoutOf(const platform::SampleFormat& format) {
    // A channel count of 0 is read as 1, so the frame count and the averaging scale stay defined.
    return {std::max<uint32_t>(format.channels, 1),
            format.encoding == platform::SampleEncoding::floatingPoint,
            format.encoding == platform::SampleEncoding::signedInteger, format.planar, format.bitsPerSample};
}

// Sample i of a block; memcpy because delivered memory carries no alignment promise.
template <class T>
float sampleAt(const void* data, std::size_t i) {
    T value;
    std::memcpy(&value, static_cast<const char*>(data) + i * sizeof(T), sizeof(T));
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else {
        return static_cast<float>(value) / kInt16Scale;
    }
}

template <class T>
void mixInterleaved(const platform::SampleBlock& block, uint32_t channels, std::vector<float>& out) {
    if (!block.data) return;
    std::size_t count = block.byteSize / sizeof(T);
    // Fewer samples than one frame leaves `out` as extractMono cleared it, empty.
    if (count < channels) return;
    // A trailing partial frame is dropped. For example, 10 bytes of 16-bit stereo is 5 samples,
    // which gives 2 frames, and the fifth sample is ignored.
    std::size_t frames = count / channels;
    const float scale = 1.0f / static_cast<float>(channels);
    out.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (uint32_t c = 0; c < channels; ++c) sum += sampleAt<T>(block.data, f * channels + c);
        out[f] = sum * scale;
    }
}

template <class T>
void mixPlanar(std::span<const platform::SampleBlock> blocks, uint32_t channels, std::vector<float>& out) {
    const std::span<const platform::SampleBlock> considered =
        blocks.first(std::min<std::size_t>(channels, blocks.size()));
    const auto present = [](const platform::SampleBlock& plane) { return plane.data != nullptr; };
    const auto planes =
        static_cast<std::size_t>(std::count_if(considered.begin(), considered.end(), present));
    if (planes == 0) return;
    // The length comes from the first block even when its own data is absent.
    std::size_t frames = blocks.front().byteSize / sizeof(T);
    if (frames == 0) return;
    // The average runs over the planes present, not the channel count. In stereo with one missing
    // plane, the other plane passes at full scale.
    const float scale = 1.0f / static_cast<float>(planes);
    // Zero-filled because each plane is added in.
    out.assign(frames, 0.0f);
    for (const platform::SampleBlock& plane : considered) {
        if (!present(plane)) continue;
        // A plane shorter than the first block contributes nothing past its own end.
        const std::size_t n = std::min(frames, plane.byteSize / sizeof(T));
        for (std::size_t i = 0; i < n; ++i) out[i] += sampleAt<T>(plane.data, i);
    }
    for (float& x : out) x *= scale;
}

template <class T>
void mixDown(const platform::SampleBuffer& buffer, const Layout& layout, std::vector<float>& out) {
    if (layout.planar) {
        mixPlanar<T>(buffer.blocks, layout.channels, out);
    } else {
        // Interleaved data is read from the first block only.
        mixInterleaved<T>(buffer.blocks.front(), layout.channels, out);
    }
}

}  // namespace

void extractMono(const platform::SampleBuffer& buffer, std::string_view label, std::vector<float>& out) {
    // Cleared first so that every early return leaves `out` empty while it keeps its capacity.
    out.clear();
    const Layout layout = layoutOf(buffer.format);
    if (!buffer.readError.empty()) {
        logErr("[WARN] " + std::string(label) + ": cannot read a buffer: " + std::string(buffer.readError));
        return;
    }
    if (buffer.blocks.empty()) return;
    // Only these two pairs are read. 24-bit integers or 64-bit floats, for example, fall through
    // to the warning.
    if (layout.isFloat && layout.bits == 32) return mixDown<float>(buffer, layout, out);
    if (layout.isSignedInt && layout.bits == 16) return mixDown<int16_t>(buffer, layout, out);
    logErr("[WARN] " + std::string(label) + ": unsupported PCM (float=" + boolText(layout.isFloat) +
           " int=" + boolText(layout.isSignedInt) + " bits=" + std::to_string(layout.bits) + ") — skipping");
}

std::string formatDescription(const platform::SampleFormat& format, std::string_view label) {
    const Layout layout = layoutOf(format);
    // The rate is cut to a whole number of hertz for the line.
    return "format[" + std::string(label) + "]: " + std::to_string(static_cast<int64_t>(format.sampleRate)) +
           "Hz ch=" + std::to_string(format.channels) + " bits=" + std::to_string(format.bitsPerSample) +
           " float=" + boolText(layout.isFloat) + " int=" + boolText(layout.isSignedInt) +
           " planar=" + boolText(layout.planar);
}

}  // namespace lumra
