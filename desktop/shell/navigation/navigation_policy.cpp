/*
 * Sorts the URIs the web view is asked to load into three verdicts. Pages and object URLs under
 * the app's origins, and the two empty-frame URIs, load. http, https and mailto links followed by
 * a user gesture go to the desktop. Everything else is blocked. Origins match by exact,
 * case-sensitive prefix.
 */
#include "navigation/navigation_policy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace lumra::desktop::shell {
namespace {

constexpr std::array<std::string_view, 3> kOpenableSchemes{"http", "https", "mailto"};
constexpr std::array<std::string_view, 2> kEmptyFrames{"about:blank", "about:srcdoc"};

std::string lowerScheme(std::string_view uri) {
    // Returns the scheme in lower case. If the text before the first colon is not a valid scheme,
    // it returns empty, and empty matches no entry of kOpenableSchemes. A valid scheme starts with
    // a letter, then has only letters, digits, "+", "-" or ".". ":x" and "1x:" are both invalid.
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(uri.substr(0, colon));
    const bool valid = std::isalpha(static_cast<unsigned char>(scheme.front())) &&
                       std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                           return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                       });
    if (!valid) return {};
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

bool underOrigin(std::string_view uri, std::string_view origin) {
    // An empty origin admits nothing.
    if (origin.empty() || !uri.starts_with(origin)) return false;
    const auto rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/';
}

}  // namespace

bool isAppUri(std::string_view uri, const AppOrigins& origins) {
    return underOrigin(uri, origins.appOrigin) || (origins.devOrigin && underOrigin(uri, *origins.devOrigin));
}

// Object URLs the page made itself (exports saved as downloads) belong to its origin.
bool isOwnBlobUri(std::string_view uri, const AppOrigins& origins) {
    constexpr std::string_view kBlobPrefix = "blob:";
    return uri.starts_with(kBlobPrefix) && isAppUri(uri.substr(kBlobPrefix.size()), origins);
}

bool isExternallyOpenable(std::string_view uri) {
    const auto scheme = lowerScheme(uri);
    return std::find(kOpenableSchemes.begin(), kOpenableSchemes.end(), scheme) != kOpenableSchemes.end();
}

NavigationVerdict decideNavigation(std::string_view uri, bool userGesture, const AppOrigins& origins) {
    if (isAppUri(uri, origins) || isOwnBlobUri(uri, origins)) return NavigationVerdict::Allow;
    // The comparison is exact: "about:blank#top" is not an empty frame.
    if (std::find(kEmptyFrames.begin(), kEmptyFrames.end(), uri) != kEmptyFrames.end())
        return NavigationVerdict::Allow;
    // Without a user gesture even an https link is blocked.
    if (userGesture && isExternallyOpenable(uri)) return NavigationVerdict::OpenExternally;
    return NavigationVerdict::Block;
}

}  // namespace lumra::desktop::shell
