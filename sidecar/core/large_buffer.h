// Large sample and byte buffers backed by transparent huge pages where the kernel allows it.
//
// A recording's buffers run to hundreds of megabytes. Touching them page by page costs one fault per 4 KiB,
// which on virtual machines is a noticeable share of an offline run; 2 MiB pages cut the faults 512-fold.
// Where huge pages are unavailable the buffers are ordinary ones.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumra {

// Advises the kernel to back [data, data + bytes) with huge pages. Harmless when it cannot.
void adviseHugePages(void* data, size_t bytes);

// count zero floats aligned to 64 bytes (enough for any SIMD width), huge-page backed when large. Release
// with std::free. Null when out of memory.
float* allocateZeroedFloats(size_t count);

// n zero floats.
std::vector<float> zeroedLargeBuffer(size_t n);

// An empty string with room for `capacity` bytes.
std::string largeByteBuffer(size_t capacity);

}  // namespace lumra
