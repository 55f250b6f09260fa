/*
 * Serves a regular file's bytes either by positioned reads or through one shared read-only
 * mapping. FileHandle::open checks the file and records its size once, and both readers bound
 * every request by that recorded size, not by the file's current length. FileWindow refills its
 * single buffer through readAt whenever a request falls outside it, so its pointers last only
 * until the next call. FileMapping maps the whole file once, and release hands pages of it back.
 */
#include "core/file_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumra {

std::optional<std::shared_ptr<const FileHandle>> FileHandle::open(const std::string& path,
                                                                  std::string* error) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the fstat check below then
    // refuses it as not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = path + " is not a regular file";
        return std::nullopt;
    }
    // Read ahead at the disk's pace: after a power cut a recording is not in the page cache.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::shared_ptr<const FileHandle>(new FileHandle(fd, static_cast<uint64_t>(st.st_size)));
}

FileHandle::~FileHandle() {
    ::close(fd_);
}

size_t FileHandle::readAt(uint64_t offset, unsigned char* out, size_t size) const {
    size_t done = 0;
    while (done < size) {
        // Each pass reads at offset plus done, so a partial read carries on where it stopped;
        // EINTR retries, while end of file or another error ends the loop with the count so far.
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

const unsigned char* FileWindow::at(uint64_t offset, size_t count) {
    if (count > capacity_ || offset > file_->size() || count > file_->size() - offset) return nullptr;
    // A refill happens when any part of the request lies outside the buffer: with a full 1 MiB
    // buffer starting at 0, offset 1048570 and count 16 end past 1048576, so the buffer reloads
    // from 1048570.
    if (offset < start_ || offset + count > start_ + bytes_.size()) {
        bytes_.resize(capacity_);
        bytes_.resize(file_->readAt(offset, bytes_.data(), capacity_));
        start_ = offset;
        if (bytes_.size() < count) return nullptr;
    }
    return bytes_.data() + (offset - start_);
}

std::shared_ptr<const FileMapping> FileMapping::map(std::shared_ptr<const FileHandle> file) {
    const uint64_t size = file->size();
    if (size == 0) return std::shared_ptr<const FileMapping>(new FileMapping(nullptr, 0));
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file->fd_, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, size, MADV_SEQUENTIAL);
    return std::shared_ptr<const FileMapping>(new FileMapping(static_cast<const unsigned char*>(p), size));
}

void FileMapping::release(uint64_t begin, uint64_t end) const {
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // Begin is rounded up and end down to page boundaries, so only pages wholly inside the range
    // are dropped: with 4096-byte pages, [100, 9000) becomes [4096, 8192).
    begin = (begin + page - 1) / page * page;
    end = std::min(end, size_) / page * page;
    if (end > begin) ::madvise(const_cast<unsigned char*>(data_) + begin, end - begin, MADV_DONTNEED);
}

FileMapping::~FileMapping() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace lumra
