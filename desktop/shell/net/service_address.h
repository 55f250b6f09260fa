#pragma once
// Which service the window talks to: LUMRA_SERVICE_URL for one run, else the address the user saved in the
// settings (`serviceUrl`), else the one the app was built with. The page's connection policy and the page
// itself follow the same choice.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lumra::desktop::shell {

inline constexpr char kServiceUrlVariable[] = "LUMRA_SERVICE_URL";

struct ServiceAddress {
    std::string url;      // without a trailing slash
    std::string source;   // "environment", "settings" or "build"
    std::string built;    // the build's address, what "no saved address" means
    std::string ignored;  // why a LUMRA_SERVICE_URL was not taken; empty when none was given or it was taken
};

// `settings` as get_app_settings answers them; `environment` the variable's value or null.
ServiceAddress chooseServiceAddress(const char* environment, const nlohmann::json& settings,
                                    std::string_view built);

// {"url": …, "source": …, "built": …} for the page.
std::string serviceAddressJson(const ServiceAddress& address);

}  // namespace lumra::desktop::shell
