#pragma once
// Reading a finished recording for upload. Only the app's own recordings can be read: a page that names any
// other file (a key, a document) gets an error, so a compromised page cannot read the user's files this way.

#include <cstdint>
#include <string>
#include <string_view>

#include "lumra/outcome.h"

namespace lumra::desktop {

// Standard Base64 alphabet with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);

// An open recording: the descriptor (the caller closes it) and the file's size.
struct OpenRecording {
    int fd = -1;
    std::int64_t size = 0;
};

// Opens `path` for reading when `confineToRecordings` lets it through (the one check that confines what the
// page may read) and it is a regular file. Errors are the reason alone.
Outcome<OpenRecording> openRecording(const std::string& path, const std::string& folder);

// The largest file readRecordingBase64 hands over: its text (a third larger) goes to the page in one answer,
// through memory several times over. Larger recordings go up from their file (plugin:recordings|upload).
inline constexpr std::int64_t kMaxBase64Bytes = std::int64_t{64} << 20;

// The file's bytes in Base64, when `openRecording` opens it and it is at most `limit` bytes. Every error reads
// "read " + path + ": " + reason.
Outcome<std::string> readRecordingBase64(const std::string& path, const std::string& folder,
                                         std::int64_t limit = kMaxBase64Bytes);

}  // namespace lumra::desktop
