/*
 * Picks the service address in the order environment, saved settings, build, and records which
 * source won. The environment value and a saved one must both pass appSettingsProblem. An invalid
 * environment value falls through with its reason in ignored, while an invalid saved value is
 * skipped without a word.
 */
#include "net/service_address.h"

#include "app_settings.h"

namespace lumra::desktop::shell {
namespace {

std::string withoutTrailingSlash(std::string url) {
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

ServiceAddress chooseServiceAddress(const char* environment, const nlohmann::json& settings,
                                    std::string_view built) {
    ServiceAddress address;
    address.built = withoutTrailingSlash(std::string(built));
    // The variable is held to the same rules as a saved address: it widens what the page may reach.
    if (environment != nullptr && *environment != '\0') {
        if (const auto problem = appSettingsProblem({{kServiceUrlKey, environment}})) {
            address.ignored = std::string(kServiceUrlVariable) + " is ignored: " + *problem;
        } else {
            address.url = withoutTrailingSlash(environment);
            address.source = "environment";
            return address;
        }
    }
    const auto saved = settings.find(kServiceUrlKey);
    // A saved value that is not a string, is empty, or fails the check leaves the build's address
    // in place.
    if (saved != settings.end() && saved->is_string() && !saved->get_ref<const std::string&>().empty() &&
        !appSettingsProblem({{kServiceUrlKey, *saved}})) {
        address.url = withoutTrailingSlash(saved->get<std::string>());
        address.source = "settings";
        return address;
    }
    address.url = address.built;
    address.source = "build";
    return address;
}

std::string serviceAddressJson(const ServiceAddress& address) {
    return nlohmann::json{{"url", address.url}, {"source", address.source}, {"built", address.built}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumra::desktop::shell
