#pragma once
// The update description the update endpoint answers with (see docs/updates.md).

#include <string>
#include <string_view>

#include "lumra/outcome.h"

namespace lumra::desktop::shell {

struct UpdateManifest {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;        // the package for this platform
    std::string signature;  // its minisign signature (file text, or that text in Base64)
};

// Reads the description and picks the entry for `platform` (e.g. "linux-x86_64").
Outcome<UpdateManifest> parseUpdateManifest(std::string_view json, std::string_view platform);

}  // namespace lumra::desktop::shell
