#pragma once
// The page's "store this recording file" request: only a file of the recordings folder is read, and the page
// hears of the progress often enough for a smooth bar but never floods it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "lumra/outcome.h"
#include "uploads/blob_upload.h"
#include "uploads/recording_upload_args.h"

namespace lumra::desktop::shell {

inline constexpr char kRecordingContentType[] = "audio/wav";
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// Runs on a worker thread. `progress` gets (sent, total) at most once per kProgressInterval, and once with
// sent == total when all is sent. Answers the storage's description of the stored file; errors read
// "upload <path>: <reason>".
Outcome<std::string> uploadRecordingFile(const RecordingUploadArgs& args, const std::string& folder,
                                         const BlobUploadProgress& progress,
                                         const BlobUploadTuning& tuning = {});

}  // namespace lumra::desktop::shell
