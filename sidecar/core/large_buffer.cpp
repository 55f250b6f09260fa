#include "core/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lumra {

namespace {
constexpr uintptr_t kHugePage = 2u << 20;
constexpr size_t kWorthIt = kHugePage;  // below this, faults are too few to matter
constexpr size_t kSimdAlignment = 64;
}  // namespace

void adviseHugePages(void* data, size_t bytes) {
    if (bytes < kWorthIt) return;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

float* allocateZeroedFloats(size_t count) {
    const size_t bytes = count * sizeof(float);
    // Large blocks start on a huge-page boundary so that all of them, not just their interior, can use huge
    // pages.
    const size_t alignment = bytes >= kWorthIt ? kHugePage : kSimdAlignment;
    const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (!p) return nullptr;
    adviseHugePages(p, rounded);
    std::memset(p, 0, rounded);
    return static_cast<float*>(p);
}

std::vector<float> zeroedLargeBuffer(size_t n) {
    std::vector<float> v;
    v.reserve(n);  // allocated but not yet touched, so the advice applies before the first fault
    adviseHugePages(v.data(), n * sizeof(float));
    v.resize(n);
    return v;
}

std::string largeByteBuffer(size_t capacity) {
    std::string s;
    s.reserve(capacity);
    adviseHugePages(s.data(), capacity);
    return s;
}

}  // namespace lumra
