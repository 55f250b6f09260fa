#pragma once
// Where the window's web view may go: only the app's own pages. Links the user follows to web sites or mail
// addresses open in the user's default applications instead, and nothing else leaves the app.

#include <optional>
#include <string>
#include <string_view>

namespace lumra::desktop::shell {

// The origins whose pages are the app. The development server counts only in development builds.
struct AppOrigins {
    std::string appOrigin;                 // e.g. "lumra-app://app"
    std::optional<std::string> devOrigin;  // e.g. "http://localhost:1420"
};

enum class NavigationVerdict {
    Allow,           // the app's own page, an object URL of it (a download), or an empty frame
    OpenExternally,  // a user-followed http/https/mailto link: hand it to the desktop's default handler
    Block,           // anything else
};

// True when the URI is a page of one of the app's origins (same scheme, host and port, then "/" or the end).
bool isAppUri(std::string_view uri, const AppOrigins& origins);

// True for the schemes the desktop may open for the user: http, https and mailto.
bool isExternallyOpenable(std::string_view uri);

// The verdict for a navigation (in the main frame, a sub-frame, or a request for a new window).
NavigationVerdict decideNavigation(std::string_view uri, bool userGesture, const AppOrigins& origins);

}  // namespace lumra::desktop::shell
