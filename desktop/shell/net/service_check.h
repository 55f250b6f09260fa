#pragma once
// Whether a Lumra service answers at an address, and if not, why, in a few words a person can act on
// ("connection refused", "host name not found"). Blocks for at most the timeout: run it off the main thread.

#include <chrono>
#include <string>

namespace lumra::desktop::shell {

struct ServiceCheck {
    bool reachable = false;
    std::string reason;  // empty when reachable
};

// Asks `baseUrl` + "/api/auth/session", which every Lumra service answers without a sign-in.
ServiceCheck checkService(const std::string& baseUrl, std::chrono::seconds timeout = std::chrono::seconds(8));

// {"reachable": …, "reason": …} for the page.
std::string serviceCheckJson(const ServiceCheck& check);

}  // namespace lumra::desktop::shell
