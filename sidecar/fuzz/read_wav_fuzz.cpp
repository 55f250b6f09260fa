// libFuzzer target: readWav16 on arbitrary file contents. It must never crash, read out of bounds or hang,
// and what it returns must be a sane buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/wav.h"

namespace {

// The reader takes a path, so each input goes into one in-memory file, reopened through /proc.
int memoryFile() {
    static const int fd = memfd_create("lumra-fuzz-wav", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    const auto wav = lumra::readWav16("/proc/self/fd/" + std::to_string(fd));
    if (!wav) return 0;
    if (!(wav->rate >= 0.0 && wav->rate <= 4294967295.0)) std::abort();
    if (wav->samples.size() > size / 2) std::abort();
    for (float s : wav->samples)
        if (!(s >= -1.0f && s < 1.0f)) std::abort();
    return 0;
}
