#pragma once
// Serves the embedded interface to the web view under the app's private scheme, e.g.
// lumra-app://app/index.html.

#include <webkit2/webkit2.h>

#include <string_view>

#include "assets/asset_store.h"

namespace lumra::desktop::shell {

inline constexpr std::string_view kAppScheme = "lumra-app";
inline constexpr std::string_view kAppOrigin = "lumra-app://app";
inline constexpr std::string_view kAppStartUrl = "lumra-app://app/index.html";

// Registers the scheme on `context`, marked secure (so the page is a secure context) and CORS-enabled.
// `store` must outlive the context.
void registerAppScheme(WebKitWebContext* context, const AssetStore& store);

}  // namespace lumra::desktop::shell
