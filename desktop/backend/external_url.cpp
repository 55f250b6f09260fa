/*
 * Checks an address and then hands it to GIO's default-handler launcher. The check runs in order:
 * a byte scan for white space and control characters, GLib's URI parser, a case-insensitive match
 * of the scheme against three allowed names, and a non-empty host for the two web schemes.
 * openExternal calls checkOpenable before every launch, so an address the check refuses never
 * reaches the launcher.
 */
#include "external_url.h"

#include <gio/gio.h>

#include <array>
#include <memory>

namespace lumra::desktop {
namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GUriUnref {
    void operator()(GUri* u) const { g_uri_unref(u); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

constexpr std::array<const char*, 3> kAllowedSchemes = {"http", "https", "mailto"};

Outcome<Nothing> refusal(const std::string& url, const std::string& why) {
    return Outcome<Nothing>::failure("refusing to open \"" + url + "\": " + why);
}

bool isWebScheme(const char* scheme) {
    return g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
}

// GLib's parser lets these through, but no well-formed address contains them.
bool hasSpaceOrControl(const std::string& url) {
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        // Space and every byte below it count, and so does DEL; bytes above 0x7F pass, so UTF-8
        // text in an address is left for the parser to judge.
        if (b <= 0x20 || b == 0x7F) return true;
    }
    return false;
}

}  // namespace

Outcome<Nothing> checkOpenable(const std::string& url) {
    if (hasSpaceOrControl(url))
        return refusal(url, "not a valid address (white space or control characters)");
    GError* raw = nullptr;
    std::unique_ptr<GUri, GUriUnref> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &raw));
    // Taking ownership right after the call frees the GError on every return path below; it stays
    // null when parsing succeeded.
    ErrorPtr error(raw);
    if (!uri)
        return refusal(url,
                       "not a valid address (" + std::string(error ? error->message : "unparsable") + ")");
    const char* scheme = g_uri_get_scheme(uri.get());
    bool allowed = false;
    for (const char* s : kAllowedSchemes) allowed = allowed || g_ascii_strcasecmp(scheme, s) == 0;
    if (!allowed) return refusal(url, "only http:, https: and mailto: addresses can be opened");
    const char* host = g_uri_get_host(uri.get());
    if (isWebScheme(scheme) && (host == nullptr || *host == '\0'))
        return refusal(url, "the address has no host");
    return succeeded();
}

Outcome<Nothing> openExternal(const std::string& url) {
    if (auto openable = checkOpenable(url); !openable.ok()) return openable;
    GError* raw = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!launched) return Outcome<Nothing>::failure(error ? error->message : "no handler could be started");
    return succeeded();
}

}  // namespace lumra::desktop
