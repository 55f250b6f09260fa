#include "recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "os_error.h"

namespace lumra::desktop {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kNamePrefix = "lumra-";
constexpr std::string_view kNameSuffixes[] = {".wav", ".mic.wav", ".sys.wav"};
constexpr std::size_t kReadChunk = 1 << 20;

// The canonical absolute path, or the errno of the failure.
Outcome<std::string> resolve(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return Outcome<std::string>::failure(osErrorText(errno));
    return Outcome<std::string>::success(resolved.get());
}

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
    return Result::success({fd, static_cast<std::int64_t>(info.st_size)});
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const unsigned v = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool isRecordingFileName(std::string_view name) {
    if (!name.starts_with(kNamePrefix)) return false;
    name.remove_prefix(kNamePrefix.size());
    const std::size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) return false;
    const std::string_view suffix = name.substr(digits);
    for (const auto allowed : kNameSuffixes) {
        if (suffix == allowed) return true;
    }
    return false;
}

Outcome<OpenRecording> openRecording(const std::string& path, const std::string& folder) {
    using Result = Outcome<OpenRecording>;
    const auto resolved = resolve(path);
    if (!resolved.ok()) return Result::failure(resolved.error());
    const auto home = resolve(folder);
    if (!home.ok())
        return Result::failure("the recordings folder " + folder + " is unusable: " + home.error());

    const std::string& real = resolved.value();
    const std::size_t slash = real.rfind('/');
    const bool inFolder = real.substr(0, slash == 0 ? 1 : slash) == home.value();
    if (!inFolder || !isRecordingFileName(std::string_view(real).substr(slash + 1))) {
        return Result::failure(
            "not a recording of this app (only lumra-<digits>.wav and its .mic.wav and .sys.wav files in " +
            home.value() + " can be read)");
    }
    return openRegularFile(real);
}

Outcome<std::string> readRecordingBase64(const std::string& path, const std::string& folder) {
    using Result = Outcome<std::string>;
    const std::string prefix = "read " + path + ": ";
    const auto file = openRecording(path, folder);
    if (!file.ok()) return Result::failure(prefix + file.error());
    auto bytes = readWhole(file.value().fd, static_cast<std::size_t>(file.value().size));
    ::close(file.value().fd);
    if (!bytes.ok()) return Result::failure(prefix + bytes.error());
    return Result::success(base64Encode(bytes.value()));
}

}  // namespace lumra::desktop
