/*
 * Filters opened URIs down to the app's lumra: links, matching the scheme regardless of case, and
 * remembers the first batch as the launch links.
 */
#include "deeplink/deep_links.h"

#include <algorithm>
#include <cctype>

namespace lumra::desktop::shell {
namespace {

constexpr std::string_view kScheme = "lumra:";

}  // namespace

bool isDeepLink(std::string_view uri) {
    // A bare "lumra:" with nothing after it is not a link.
    if (uri.size() <= kScheme.size()) return false;
    return std::equal(kScheme.begin(), kScheme.end(), uri.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::vector<std::string> DeepLinks::accept(const std::vector<std::string>& uris) {
    std::vector<std::string> links;
    std::copy_if(uris.begin(), uris.end(), std::back_inserter(links),
                 [](const std::string& u) { return isDeepLink(u); });
    // Only the first call sets the launch links, even when it brought none.
    if (!started_) launch_ = links;
    started_ = true;
    return links;
}

}  // namespace lumra::desktop::shell
