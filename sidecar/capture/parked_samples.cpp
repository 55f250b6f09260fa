/*
 * Writes floats to a file that has no name, keeps only its descriptor, and reads them back from
 * offset 0. Closing the descriptor releases the storage, and a moved-from object holds -1.
 */
#include "capture/parked_samples.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace lumra {

namespace {

int openUnlinkedFile(const std::string& directory) {
    // O_TMPFILE takes the directory and makes a file with no name in it.
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without O_TMPFILE: a named file, unlinked at once.
    std::string pattern = directory + "/.lumra-park-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t bytes) {
    while (bytes > 0) {
        ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin.
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t bytes) {
    off_t offset = 0;
    while (bytes > 0) {
        // pread from offset 0 ignores the file position, which the writes left at the end.
        ssize_t n = ::pread(fd, data, bytes, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        offset += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<ParkedSamples> ParkedSamples::park(std::span<const float> samples,
                                                 const std::string& directory) {
    // An empty directory means the working directory.
    int fd = openUnlinkedFile(directory.empty() ? "." : directory);
    if (fd < 0) return std::nullopt;
    if (!writeAll(fd, reinterpret_cast<const char*>(samples.data()), samples.size_bytes())) {
        ::close(fd);
        return std::nullopt;
    }
    return ParkedSamples(fd, samples.size());
}

ParkedSamples::ParkedSamples(ParkedSamples&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), count_(other.count_) {}

ParkedSamples::~ParkedSamples() {
    if (fd_ >= 0) ::close(fd_);
}

bool ParkedSamples::restore(std::vector<float>& samples) const {
    // count_ is in floats; e.g. 1000 samples read back 1000·sizeof(float) bytes.
    samples.resize(count_);
    return readAll(fd_, reinterpret_cast<char*>(samples.data()), count_ * sizeof(float));
}

}  // namespace lumra
