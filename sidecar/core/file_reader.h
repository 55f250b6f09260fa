// Reading a regular file where it lies. FileWindow reads it with positioned reads (pread) into a small
// buffer, so a file of any size costs a megabyte of memory, and a file cut short while it is read gives short
// reads instead of a fault: for files of unknown origin. FileMapping maps it, for files of our own read many
// times over (the kernel's copy of each read is saved; the mapped pages are the page cache's, not the
// process's own memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumra {

// An open regular file, shared by its readers (positioned reads need no position of their own, so readers on
// different threads may share it).
class FileHandle {
  public:
    // Only a regular file, opened without blocking (a FIFO is refused at once, not waited for). The error
    // names the path and the reason.
    static std::optional<std::shared_ptr<const FileHandle>> open(const std::string& path, std::string* error);
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // The size the file had when it was opened.
    uint64_t size() const { return size_; }
    // Up to `size` bytes at `offset`, fewer at the end of the file (or on a read error): the count read.
    size_t readAt(uint64_t offset, unsigned char* out, size_t size) const;

  private:
    friend class FileMapping;
    FileHandle(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    uint64_t size_;
};

// A window onto a file's bytes for reading small pieces in mostly ascending order.
class FileWindow {
  public:
    explicit FileWindow(std::shared_ptr<const FileHandle> file, size_t capacity = size_t{1} << 20)
        : file_(std::move(file)), capacity_(capacity) {}
    // The `count` bytes at `offset` (count at most the capacity), or null when the file does not hold them
    // all. Valid until the next call.
    const unsigned char* at(uint64_t offset, size_t count);
    size_t capacity() const { return capacity_; }
    const FileHandle& file() const { return *file_; }

  private:
    std::shared_ptr<const FileHandle> file_;
    size_t capacity_;
    uint64_t start_ = 0;
    std::vector<unsigned char> bytes_;
};

// A read-only mapping of a whole file, shared by its readers (at() may be called from several threads).
class FileMapping {
  public:
    // None when the file cannot be mapped.
    static std::shared_ptr<const FileMapping> map(std::shared_ptr<const FileHandle> file);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // The `count` bytes at `offset`, or null when the file does not hold them all.
    const unsigned char* at(uint64_t offset, size_t count) const {
        if (offset > size_ || count > size_ - offset) return nullptr;
        return data_ + offset;
    }
    uint64_t size() const { return size_; }
    // Lets go of the whole pages in [begin, end): a read page otherwise counts as the process's resident
    // memory as long as the mapping lasts. Reading them again maps them again, from the page cache.
    void release(uint64_t begin, uint64_t end) const;

  private:
    FileMapping(const unsigned char* data, uint64_t size) : data_(data), size_(size) {}
    const unsigned char* data_;
    uint64_t size_;
};

}  // namespace lumra
