#pragma once
// Release versions "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" (a leading "v" is allowed) and their order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumra::desktop::shell {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

std::optional<Version> parseVersion(std::string_view text);

// Negative, zero or positive as a is older than, the same as, or newer than b. Build metadata is ignored;
// a pre-release is older than its release.
int compareVersions(const Version& a, const Version& b);

}  // namespace lumra::desktop::shell
