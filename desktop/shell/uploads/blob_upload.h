#pragma once
// Stores one recording file in the blob storage the interface uploads recordings to, read straight from the
// file: the storage's multipart protocol (create, numbered parts, complete) over libcurl, authorised by the
// client token the service issued for that one storage path. One part is in memory at a time, so an hour of
// audio costs a few megabytes here, and none of it passes through the web view.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lumra/outcome.h"

namespace lumra::desktop::shell {

struct BlobUploadRequest {
    std::string apiUrl;       // the storage API, e.g. http://localhost:8787/blob; https or this machine only
    std::string pathname;     // where the file is stored, e.g. meetings/<id>/mic.wav
    std::string clientToken;  // issued by the service for exactly `pathname`
    std::string contentType;  // e.g. audio/wav
};

struct BlobUploadTuning {
    std::size_t partBytes = std::size_t{8} << 20;
    // Each request is tried this often when the storage cannot be reached or answers 5xx or 429.
    int attempts = 4;
    std::chrono::milliseconds firstRetryPause{500};  // doubled after each try
};

// Called from the uploading thread with the bytes of the file sent so far and the file's size.
using BlobUploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// Uploads the `size` bytes of the open file `fd` (read with pread; the caller closes it) and answers the
// storage's JSON description of the stored blob (it has "url"). Errors say what failed, in the storage's own
// words when it gave any.
Outcome<std::string> uploadBlob(int fd, std::uint64_t size, const BlobUploadRequest& request,
                                const BlobUploadProgress& progress, const BlobUploadTuning& tuning = {});

}  // namespace lumra::desktop::shell
