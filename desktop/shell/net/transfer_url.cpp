/*
 * Accepts https URLs with anything after the scheme, and http URLs only when the host is one of
 * three loopback spellings.
 */
#include "net/transfer_url.h"

#include <algorithm>
#include <array>

namespace lumra::desktop::shell {
namespace {

constexpr std::array<std::string_view, 3> kLoopbackHosts{"127.0.0.1", "localhost", "[::1]"};

}  // namespace

bool isHttpsOrLoopbackUrl(std::string_view url) {
    constexpr std::string_view kHttps = "https://";
    constexpr std::string_view kHttp = "http://";
    // The host of an https URL is not examined; any non-empty rest passes.
    if (url.starts_with(kHttps)) return url.size() > kHttps.size();
    if (!url.starts_with(kHttp)) return false;
    const auto rest = url.substr(kHttp.size());
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    // A bracketed host keeps its brackets: "[::1]:8080" gives "[::1]". Without a closing bracket,
    // npos + 1 wraps to 0 and the host is empty. Other hosts end at the first colon, and matching
    // is case sensitive.
    const auto host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                 : authority.substr(0, authority.find(':'));
    return std::find(kLoopbackHosts.begin(), kLoopbackHosts.end(), host) != kLoopbackHosts.end();
}

}  // namespace lumra::desktop::shell
