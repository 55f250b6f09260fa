/*
 * Finds the capture tool in the resource folder relative to the executable's directory; an empty
 * directory, any filesystem error or a missing file yields the caller's fallback.
 */
#include "sidecar_location.h"

#include <filesystem>
#include <system_error>

namespace lumra::desktop {

std::string developmentSidecarPath() {
    return LUMRA_DEV_SIDECAR_PATH;
}

std::string locateSidecar(const std::string& executableDir, const std::string& fallback) {
    if (executableDir.empty()) return fallback;
    namespace fs = std::filesystem;
    std::error_code error;
    // canonical fails on a folder that does not exist, setting error.
    const fs::path resources = fs::canonical(fs::path(executableDir) / kResourceFolderFromExecutable, error);
    if (error) return fallback;
    const fs::path candidate = resources / kSidecarName;
    if (!fs::exists(candidate, error) || error) return fallback;
    return candidate.string();
}

}  // namespace lumra::desktop
