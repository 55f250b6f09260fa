/*
 * Writes a file by way of a uniquely named temporary beside it. The bytes are written, given their
 * mode and flushed to disk, the temporary is renamed over the target, and then the folder is
 * flushed. A failure at any step removes the temporary and reports the system's error text.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "os_error.h"

namespace lumra::desktop {
namespace {

// Owner-only mode for the folder created here.
constexpr mode_t kNewFolder = 0700;

bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted before writing anything is retried; a zero-length write or any other
        // error gives up.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Outcome<Nothing> writeFileAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    if (!fs::is_directory(folder)) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return Outcome<Nothing>::failure(error.message());
        ::chmod(folder.c_str(), kNewFolder);
    }
    std::string temporary = path + ".tmp-XXXXXX";
    // mkostemp replaces the six X's with unique characters and creates the file exclusively, so
    // two writers never share a temporary.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Outcome<Nothing>::failure(osErrorText(errno));
    // The mode is set before any bytes land; && stops at the first step that fails.
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved before close can change errno.
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // When the write succeeded, errno comes from the failed rename.
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return Outcome<Nothing>::failure(osErrorText(error));
    }
    // The rename itself reaches the disk only with the folder.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return succeeded();
}

}  // namespace lumra::desktop
