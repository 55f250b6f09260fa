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

// "lumra-<digits>.wav", or its channel files "lumra-<digits>.mic.wav" and "lumra-<digits>.sys.wav".
bool isRecordingFileName(std::string_view name);

// An open recording: the descriptor (the caller closes it) and the file's size.
struct OpenRecording {
    int fd = -1;
    std::int64_t size = 0;
};

// Opens `path` for reading when it resolves to a regular file with a recording's name directly inside
// `folder` (also resolved): the one check that confines what the page may read. Errors are the reason alone.
Outcome<OpenRecording> openRecording(const std::string& path, const std::string& folder);

// The file's bytes in Base64, when `path` resolves to a regular file with a recording's name directly inside
// `folder` (also resolved). Every error reads "read " + path + ": " + reason.
Outcome<std::string> readRecordingBase64(const std::string& path, const std::string& folder);

}  // namespace lumra::desktop
