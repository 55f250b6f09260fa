/*
 * Uploads one recording. It opens the file through openRecording with the recordings folder,
 * passes it to uploadBlob as audio/wav, and closes the descriptor whether or not the upload
 * succeeded. Every error starts with "upload <path>: ". A wrapper thins the caller's progress
 * reports to at most one per kProgressInterval.
 */
#include "uploads/recording_upload.h"

#include <unistd.h>

#include "recording_file.h"

namespace lumra::desktop::shell {

Outcome<std::string> uploadRecordingFile(const RecordingUploadArgs& args, const std::string& folder,
                                         const BlobUploadProgress& progress, const BlobUploadTuning& tuning) {
    using R = Outcome<std::string>;
    const std::string prefix = "upload " + args.path + ": ";
    auto file = openRecording(args.path, folder);
    if (!file.ok()) return R::failure(prefix + file.error());
    const int fd = file.value().fd;
    const auto size = static_cast<std::uint64_t>(file.value().size);
    using Clock = std::chrono::steady_clock;
    // Starts one interval in the past, so the very first report goes through.
    auto last = Clock::now() - kProgressInterval;
    const BlobUploadProgress throttled = [&](std::uint64_t sent, std::uint64_t total) {
        const auto now = Clock::now();
        // A report with sent equal to total always goes through, so the final one is never dropped
        // by the throttle.
        if (sent < total && now - last < kProgressInterval) return;
        last = now;
        if (progress) progress(sent, total);
    };
    auto stored = uploadBlob(fd, size, {args.apiUrl, args.pathname, args.clientToken, kRecordingContentType},
                             throttled, tuning);
    ::close(fd);
    if (!stored.ok()) return R::failure(prefix + stored.error());
    return stored;
}

}  // namespace lumra::desktop::shell
