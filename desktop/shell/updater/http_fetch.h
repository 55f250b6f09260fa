#pragma once
// Fetches update descriptions and packages with libcurl: HTTPS, or plain HTTP to this machine only.

#include <cstddef>
#include <string>

#include "lumra/outcome.h"

namespace lumra::desktop::shell {

struct HttpResponse {
    long status = 0;
    std::string body;
};

struct FetchLimits {
    std::size_t maxBytes;  // larger bodies are refused
    long timeoutSeconds;   // for the whole transfer
};

// GET with redirects (to allowed URLs only). Any 2xx status is a response; other statuses are errors.
Outcome<HttpResponse> httpGet(const std::string& url, const FetchLimits& limits,
                              const std::string& userAgent);

}  // namespace lumra::desktop::shell
