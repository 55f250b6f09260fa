#include "capture/extract_mono.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/log.h"

namespace lumra {

namespace {

constexpr float kInt16Scale = 32768.0f;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

struct Layout {
    uint32_t channels;
    bool isFloat;
    bool isSignedInt;
    bool nonInterleaved;
    uint32_t bits;
};

Layout layoutOf(const platform::SampleFormat& format) {
    return {std::max<uint32_t>(format.channelsPerFrame, 1),
            (format.formatFlags & platform::kFormatFlagIsFloat) != 0,
            (format.formatFlags & platform::kFormatFlagIsSignedInteger) != 0,
            (format.formatFlags & platform::kFormatFlagIsNonInterleaved) != 0, format.bitsPerChannel};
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
std::vector<float> mixInterleaved(const platform::AudioBufferView& block, uint32_t channels) {
    if (!block.data) return {};
    std::size_t count = block.byteSize / sizeof(T);
    if (count < channels) return {};
    std::size_t frames = count / channels;
    const float scale = 1.0f / static_cast<float>(channels);
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (uint32_t c = 0; c < channels; ++c) sum += sampleAt<T>(block.data, f * channels + c);
        out[f] = sum * scale;
    }
    return out;
}

template <class T>
std::vector<float> mixPlanar(const std::vector<platform::AudioBufferView>& blocks, uint32_t channels) {
    std::vector<const platform::AudioBufferView*> planes;
    std::size_t considered = std::min<std::size_t>(channels, blocks.size());
    for (std::size_t i = 0; i < considered; ++i) {
        if (blocks[i].data) planes.push_back(&blocks[i]);
    }
    if (planes.empty()) return {};
    std::size_t frames = blocks.front().byteSize / sizeof(T);
    if (frames == 0) return {};
    const float scale = 1.0f / static_cast<float>(planes.size());
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        // A plane shorter than the first block contributes nothing past its own end.
        for (const auto* plane : planes) {
            if ((i + 1) * sizeof(T) <= plane->byteSize) sum += sampleAt<T>(plane->data, i);
        }
        out[i] = sum * scale;
    }
    return out;
}

template <class T>
std::vector<float> mixDown(const platform::SampleBuffer& buffer, const Layout& layout) {
    if (layout.nonInterleaved) return mixPlanar<T>(buffer.buffers, layout.channels);
    return mixInterleaved<T>(buffer.buffers.front(), layout.channels);
}

}  // namespace

std::vector<float> extractMono(const platform::SampleBuffer& buffer, std::string_view label) {
    const Layout layout = layoutOf(buffer.format);
    if (buffer.bufferListError) {
        logErr("[WARN] " + std::string(label) + ": withAudioBufferList failed: " + *buffer.bufferListError);
        return {};
    }
    if (buffer.buffers.empty()) return {};
    if (layout.isFloat && layout.bits == 32) return mixDown<float>(buffer, layout);
    if (layout.isSignedInt && layout.bits == 16) return mixDown<int16_t>(buffer, layout);
    logErr("[WARN] " + std::string(label) + ": unsupported PCM (float=" + boolText(layout.isFloat) +
           " int=" + boolText(layout.isSignedInt) + " bits=" + std::to_string(layout.bits) + ") — skipping");
    return {};
}

std::string formatDescription(const platform::SampleFormat& format, std::string_view label) {
    const Layout layout = layoutOf(format);
    return "format[" + std::string(label) + "]: " + std::to_string(static_cast<int64_t>(format.sampleRate)) +
           "Hz ch=" + std::to_string(format.channelsPerFrame) +
           " bits=" + std::to_string(format.bitsPerChannel) + " float=" + boolText(layout.isFloat) +
           " int=" + boolText(layout.isSignedInt) + " planar=" + boolText(layout.nonInterleaved);
}

}  // namespace lumra
