#pragma once
// What the page names when it asks the shell to store one recording file.

#include <string>

namespace lumra::desktop::shell {

// One recording file to store in blob storage (see uploads/blob_upload.h).
struct RecordingUploadArgs {
    std::string path;         // a file in the recordings folder
    std::string pathname;     // its storage path
    std::string clientToken;  // the service's token for that storage path
    std::string apiUrl;       // the storage API
};

}  // namespace lumra::desktop::shell
