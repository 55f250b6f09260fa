#pragma once
// Installs a verified update package: a gzip-compressed tar of the app's files laid out as under the install
// root ("bin/lumra-desktop", "lib/lumra/lumra-capture"). Each file is written beside the old one and renamed
// over it only when every file has been written, so a failure leaves the installed version as it was. The
// running process keeps its old files open; the new version runs from the next launch.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumra/outcome.h"

namespace lumra::desktop::shell {

// Every file a package may carry, relative to the install root.
inline constexpr std::array<std::string_view, 2> kPackageFiles{"bin/lumra-desktop",
                                                               "lib/lumra/lumra-capture"};

struct PackageFile {
    std::string path;  // relative to the install root
    std::string content;
};

// Unpacks the package into memory. Only the app's known files are accepted; anything else rejects the
// package.
Outcome<std::vector<PackageFile>> readPackage(std::string_view tarGz);

// Succeeds once every file is in place; else fails with the reason, the old files untouched.
Outcome<Nothing> installPackage(const std::filesystem::path& installRoot, std::string_view tarGz);

}  // namespace lumra::desktop::shell
