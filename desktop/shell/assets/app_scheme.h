#pragma once
// Serves the embedded interface to the web view under the app's private scheme, e.g.
// lumra-app://app/index.html, and the app's recordings, streamed from the recordings folder, under
// lumra-app://app/recordings/<file name>.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "assets/asset_store.h"

namespace lumra::desktop::shell {

inline constexpr std::string_view kAppScheme = "lumra-app";
inline constexpr std::string_view kAppOrigin = "lumra-app://app";
inline constexpr std::string_view kAppStartUrl = "lumra-app://app/index.html";
inline constexpr std::string_view kRecordingsPath = "/recordings/";

struct AppSchemeSettings {
    std::function<std::string()> contentSecurityPolicy;  // asked for every response
    std::function<std::string()> recordingsFolder;       // asked at each request
};

// Registers the scheme on `context`, marked secure (so the page is a secure context) and CORS-enabled.
// `store` must outlive the context; `settings` is copied.
void registerAppScheme(WebKitWebContext* context, const AssetStore& store, AppSchemeSettings settings);

}  // namespace lumra::desktop::shell
