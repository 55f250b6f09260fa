/*
 * Implements reading for an in-memory span, block-by-block streaming of a whole source, and
 * whole-track loading, all through the SampleSource read contract.
 */
#include "audio/sample_source.h"

#include <algorithm>

#include "core/large_buffer.h"

namespace lumra {

void SpanSource::read(int64_t first, std::span<float> out) {
    const auto size = static_cast<int64_t>(samples_.size());
    const auto n = static_cast<int64_t>(out.size());
    const int64_t begin = std::clamp<int64_t>(-first, 0, n);          // leading positions before the track
    const int64_t end = std::clamp<int64_t>(size - first, begin, n);  // end of the positions inside it
    std::fill(out.begin(), out.begin() + begin, 0.0f);
    // The clamps keep 0 <= begin <= end <= n, so the copy range always lies inside the span. For
    // example, first = -3, n = 10 and size = 5 give begin = 3 and end = 8: out[3..7] gets samples
    // 0..4 and the rest are zero.
    std::copy(samples_.begin() + (first + begin), samples_.begin() + (first + end), out.begin() + begin);
    std::fill(out.begin() + end, out.end(), 0.0f);
}

void forEachBlock(SampleSource& source, std::vector<float>& buffer, const SampleSink& sink) {
    const int64_t size = source.size();
    const auto block = static_cast<int64_t>(buffer.size());
    // Does nothing for an empty track, and the last block is cut to the samples left.
    for (int64_t first = 0; first < size; first += block) {
        const std::span<float> out(buffer.data(), static_cast<size_t>(std::min(block, size - first)));
        source.read(first, out);
        sink(out);
    }
}

std::vector<float> readWhole(SampleSource& source) {
    std::vector<float> out = zeroedLargeBuffer(static_cast<size_t>(source.size()));
    source.read(0, out);
    return out;
}

}  // namespace lumra
