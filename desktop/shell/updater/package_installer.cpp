/*
 * Unpacks a gzip-compressed tar held in memory and installs its files under an install root.
 * readPackage inflates the whole archive with gunzip, walks the 512-byte tar headers and keeps
 * only regular files whose paths are in kPackageFiles, requiring the main binary. installPackage
 * then writes each file to a sibling path with the .update-new suffix through writeBeside, and
 * only after all are written renames each over its target and syncs its folder. If a write fails,
 * the temporaries of the files already written are removed and no target has been replaced.
 */
#include "updater/package_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace lumra::desktop::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRequiredFile = "bin/lumra-desktop";
// Caps the inflated archive at 1 GiB; the output grows by 1 MiB per inflate call.
constexpr std::size_t kMaxUnpackedBytes = std::size_t{1} << 30;
constexpr std::size_t kInflateChunk = std::size_t{1} << 20;
constexpr int kGzipWindowBits = 16 + MAX_WBITS;  // 16: expect a gzip header
constexpr std::size_t kTarBlock = 512;
// Offsets of the ustar header fields read here: name, octal size, type flag, and the prefix joined
// before the name.
constexpr std::size_t kNameOffset = 0, kNameSize = 100;
constexpr std::size_t kSizeOffset = 124, kSizeSize = 12;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kPrefixOffset = 345, kPrefixSize = 155;
constexpr mode_t kFileMode = 0755;
constexpr std::string_view kNewSuffix = ".update-new";

Outcome<std::string> gunzip(std::string_view data) {
    using R = Outcome<std::string>;
    z_stream z{};
    if (inflateInit2(&z, kGzipWindowBits) != Z_OK) return R::failure("cannot start decompression");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int status = Z_OK;
    // Each pass appends up to one chunk and trims the string to what inflate wrote; the loop ends
    // on stream end, an error, or output reaching the cap, and anything but Z_STREAM_END fails.
    // Z_BUF_ERROR with no input left means the data ended mid-stream.
    while (status == Z_OK) {
        if (out.size() >= kMaxUnpackedBytes) break;
        const auto used = out.size();
        out.resize(used + kInflateChunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = static_cast<uInt>(kInflateChunk);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(used + kInflateChunk - z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return R::failure("update package is not a complete gzip stream");
    return R::success(std::move(out));
}

std::string field(std::string_view block, std::size_t offset, std::size_t size) {
    const auto raw = block.substr(offset, size);
    // Tar fields are NUL-padded; the text stops at the first NUL, or at the field's end when it is
    // full.
    return std::string(raw.substr(0, raw.find('\0')));
}

// Skips leading spaces and NULs, stops at the first one after a digit; e.g. "00000001750 " gives
// 1000. No digits, or any other character, gives no value.
std::optional<std::size_t> octal(std::string_view text) {
    std::size_t value = 0;
    bool any = false;
    for (char c : text) {
        if (c == '\0' || c == ' ') {
            if (any) break;
            continue;
        }
        if (c < '0' || c > '7') return std::nullopt;
        value = value * 8 + static_cast<std::size_t>(c - '0');
        any = true;
    }
    return any ? std::optional(value) : std::nullopt;
}

std::string normalisedMemberPath(std::string path) {
    while (path.starts_with("./")) path.erase(0, 2);
    return path;
}

bool isKnownFile(std::string_view path) {
    return std::find(kPackageFiles.begin(), kPackageFiles.end(), path) != kPackageFiles.end();
}

bool writeWhole(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        // A write interrupted by a signal is retried; a short write continues with the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Outcome<Nothing> writeBeside(const fs::path& target, std::string_view content) {
    using R = Outcome<Nothing>;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return R::failure("cannot create " + target.parent_path().string() + ": " + ec.message());
    const auto temporary = target.string() + std::string(kNewSuffix);
    // O_TRUNC makes a leftover temporary from an earlier attempt get overwritten.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (fd < 0) return R::failure("cannot write " + temporary + ": " + std::strerror(errno));
    // fsync makes the content durable before the later rename can make it visible; errno is saved
    // because close may change it.
    const bool ok = writeWhole(fd, content) && ::fchmod(fd, kFileMode) == 0 && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!ok) return R::failure("cannot write " + temporary + ": " + std::strerror(savedErrno));
    return succeeded();
}

void syncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Outcome<std::vector<PackageFile>> readPackage(std::string_view tarGz) {
    using R = Outcome<std::vector<PackageFile>>;
    auto tar = gunzip(tarGz);
    if (!tar.ok()) return R::failure(tar.error());
    const std::string_view data = tar.value();
    std::vector<PackageFile> files;
    std::size_t offset = 0;
    while (offset + kTarBlock <= data.size()) {
        const auto block = data.substr(offset, kTarBlock);
        // The archive ends at the first all-zero block, tar's end marker.
        if (std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; })) break;
        const auto size = octal(block.substr(kSizeOffset, kSizeSize));
        if (!size) return R::failure("update package has a damaged entry");
        const char type = block[kTypeOffset];
        const auto prefix = field(block, kPrefixOffset, kPrefixSize);
        const auto path =
            normalisedMemberPath((prefix.empty() ? "" : prefix + "/") + field(block, kNameOffset, kNameSize));
        const auto bodyStart = offset + kTarBlock;
        // The whole body must lie within the inflated data before it is read.
        if (bodyStart + *size > data.size()) return R::failure("update package is cut short");
        const bool directory = type == '5';
        const bool regular = type == '0' || type == '\0';
        if (regular) {
            // Regular files must be listed in kPackageFiles, so only those paths are ever written;
            // directory entries are skipped without being created.
            if (!isKnownFile(path)) return R::failure("update package carries an unexpected file: " + path);
            if (std::any_of(files.begin(), files.end(),
                            [&](const PackageFile& f) { return f.path == path; })) {
                return R::failure("update package carries " + path + " twice");
            }
            files.push_back({path, std::string(data.substr(bodyStart, *size))});
        } else if (!directory) {
            return R::failure("update package carries something other than files: " + path);
        }
        // Bodies are padded to whole blocks: a 1000-byte file occupies 1024 bytes, so the next
        // header starts at bodyStart + 1024.
        offset = bodyStart + (*size + kTarBlock - 1) / kTarBlock * kTarBlock;
    }
    if (std::none_of(files.begin(), files.end(),
                     [](const PackageFile& f) { return f.path == kRequiredFile; })) {
        return R::failure("update package does not carry " + std::string(kRequiredFile));
    }
    return R::success(std::move(files));
}

Outcome<Nothing> installPackage(const fs::path& installRoot, std::string_view tarGz) {
    using R = Outcome<Nothing>;
    auto package = readPackage(tarGz);
    if (!package.ok()) return R::failure(package.error());
    std::vector<fs::path> written;
    const auto discard = [&] {
        std::error_code ec;
        // Removes the temporaries of files already written; errors are ignored since this runs
        // only on the way out of a failure.
        for (const auto& target : written) fs::remove(target.string() + std::string(kNewSuffix), ec);
    };
    for (const auto& file : package.value()) {
        const auto target = installRoot / file.path;
        if (auto wrote = writeBeside(target, file.content); !wrote.ok()) {
            discard();
            return wrote;
        }
        written.push_back(target);
    }
    // Renames start only after every temporary is written, so a failed write replaces no target.
    for (const auto& target : written) {
        const auto temporary = target.string() + std::string(kNewSuffix);
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            discard();
            return R::failure("cannot put " + target.string() + " in place: " + reason);
        }
        // Syncing the folder makes the rename itself durable.
        syncDirectory(target.parent_path());
    }
    return succeeded();
}

}  // namespace lumra::desktop::shell
