#pragma once
// The Content-Security-Policy sent with every page and file of the app's scheme. Scripts run only from the
// app's own files (no inline script, no eval), so markup that slips into the page (a meeting summary, say)
// cannot run code that would reach the bridge; connections go only to the service, the recording storage and
// the analytics host the interface was built for.

#include <string>
#include <string_view>
#include <vector>

namespace lumra::desktop::shell {

struct ContentPolicySources {
    std::string serviceUrl;         // the service the interface talks to
    std::string blobStorageUrl;     // where recordings are uploaded; empty: the service's own
    std::string analyticsUrl;       // empty when the build sends no analytics
    std::string developmentOrigin;  // the development server, in development builds only
};

// "scheme://host[:port]" of an absolute http(s) URL; empty when it is not one.
std::string originOf(std::string_view url);

// True for http://127.0.0.1, http://localhost and http://[::1], whatever the port.
bool isLoopbackOrigin(std::string_view origin);

std::string contentSecurityPolicy(const ContentPolicySources& sources);

}  // namespace lumra::desktop::shell
