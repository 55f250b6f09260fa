#include "assets/content_policy.h"

#include <algorithm>

namespace lumra::desktop::shell {
namespace {

// A service on this machine is the development stand-in, whose address the interface lets the developer
// change at run time (a local-storage setting): any loopback port is then allowed, and nothing beyond
// loopback.
constexpr const char* kAnyLoopback[] = {"http://127.0.0.1:*", "http://localhost:*", "http://[::1]:*"};

void addOrigin(std::vector<std::string>& list, std::string_view url) {
    const auto origin = originOf(url);
    if (origin.empty() || std::find(list.begin(), list.end(), origin) != list.end()) return;
    list.push_back(origin);
    if (!isLoopbackOrigin(origin)) return;
    for (const char* any : kAnyLoopback) {
        if (std::find(list.begin(), list.end(), any) == list.end()) list.emplace_back(any);
    }
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& item : list) out += " " + item;
    return out;
}

}  // namespace

std::string originOf(std::string_view url) {
    std::string_view rest;
    std::string scheme;
    for (const std::string_view candidate : {"https://", "http://"}) {
        if (url.starts_with(candidate)) {
            scheme = std::string(candidate);
            rest = url.substr(candidate.size());
        }
    }
    if (scheme.empty()) return {};
    const auto end = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, end);
    if (authority.empty() || authority.find_first_of("@ \"';,") != std::string_view::npos) return {};
    return scheme + std::string(authority);
}

bool isLoopbackOrigin(std::string_view origin) {
    for (const std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (origin == host || (origin.starts_with(host) && origin[host.size()] == ':')) return true;
    }
    return false;
}

std::string contentSecurityPolicy(const ContentPolicySources& sources) {
    std::vector<std::string> connect;
    addOrigin(connect, sources.serviceUrl);
    addOrigin(connect, sources.blobStorageUrl);
    addOrigin(connect, sources.analyticsUrl);
    std::string development;
    if (const auto dev = originOf(sources.developmentOrigin); !dev.empty()) {
        development = " " + dev + " ws" + dev.substr(dev.find(':'));
    }
    // Styles may be inline: the interface's components set them, and a style cannot call the bridge.
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
           "blob:;"
           " font-src 'self' data:; media-src 'self' blob:" +
           joined(connect) + "; connect-src 'self'" + joined(connect) + development +
           "; worker-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none';"
           " frame-ancestors 'none'";
}

}  // namespace lumra::desktop::shell
