/*
 * Serves one recording to the page as Base64. openRecording first confines the path to the
 * recordings folder, then opens it without following a final symlink or blocking, and accepts only
 * a regular file. readRecordingBase64 compares the fstat size with the limit, reads the descriptor
 * to its end in 1 MiB chunks, and encodes the bytes. Once a file has opened, readRecordingBase64
 * closes its descriptor on both the refusal and the read path.
 */
#include "recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <memory>

#include "os_error.h"
#include "recordings_folder.h"

namespace lumra::desktop {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kReadChunk = 1 << 20;

// Reading stops only when read returns 0, so the result is what the file actually held at that
// point; sizeHint only saves reallocations. A read interrupted by a signal is retried.
Outcome<std::string> readWhole(int fd, std::size_t sizeHint) {
    std::string bytes;
    bytes.reserve(sizeHint);
    auto chunk = std::make_unique<char[]>(kReadChunk);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.get(), kReadChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Outcome<std::string>::failure(osErrorText(errno));
        if (n == 0) return Outcome<std::string>::success(std::move(bytes));
        bytes.append(chunk.get(), static_cast<std::size_t>(n));
    }
}

// Opens without following a last-moment symlink and without blocking on a FIFO someone put in the folder.
Outcome<OpenRecording> openRegularFile(const std::string& resolved) {
    using Result = Outcome<OpenRecording>;
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return Result::failure(osErrorText(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return Result::failure(osErrorText(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Result::failure("not a regular file");
    }
    // The size comes from the same open descriptor, so the limit check applies to the file that
    // will be read.
    return Result::success({fd, static_cast<std::int64_t>(info.st_size)});
}

std::string megabytes(std::int64_t bytes) {
    char text[32];
    // Decimal megabytes: the default limit of 67108864 bytes shows as "67.1 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Every started group of three bytes gives four characters, so 10 bytes reserve (12 / 3) * 4 =
    // 16.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form a 24-bit value that is cut into four 6-bit indices; bytes 0x00, 0x00,
        // 0x01 give indices 0, 0, 0, 1, which is "AAAB".
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two characters and "==", two bytes give three and "="; 4 bytes
        // encode as 4 + 4 = 8 characters.
        const unsigned v = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Outcome<OpenRecording> openRecording(const std::string& path, const std::string& folder) {
    const auto real = confineToRecordings(path, folder);
    if (!real.ok()) return Outcome<OpenRecording>::failure(real.error());
    return openRegularFile(real.value());
}


Outcome<std::string> readRecordingBase64(const std::string& path, const std::string& folder, std::int64_t limit) {
    using Result = Outcome<std::string>;
    const std::string prefix = "read " + path + ": ";
    const auto file = openRecording(path, folder);
    if (!file.ok()) return Result::failure(prefix + file.error());
    // Refused before any byte is read, so an oversized file costs no memory.
    if (file.value().size > limit) {
        ::close(file.value().fd);
        return Result::failure(prefix + "the file is too large to be read this way (" + megabytes(file.value().size) +
                               ", at most " + megabytes(limit) + "); upload it from its file instead");
    }
    auto bytes = readWhole(file.value().fd, static_cast<std::size_t>(file.value().size));
    ::close(file.value().fd);
    if (!bytes.ok()) return Result::failure(prefix + bytes.error());
    return Result::success(base64Encode(bytes.value()));
}

}  // namespace lumra::desktop
