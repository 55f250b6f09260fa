/*
 * Runs one bounded GET through libcurl's easy interface and returns the status and body. httpGet
 * screens the URL, configures the handle and streams the body through collect into a Sink, which
 * stops the transfer once the size cap would be passed. Afterwards the overflow flag, the curl
 * result and the status code are checked in that order, so each failure gets its own message.
 */
#include "updater/http_fetch.h"

#include <curl/curl.h>

#include <array>
#include <memory>

#include "net/transfer_url.h"

namespace lumra::desktop::shell {
namespace {

constexpr long kConnectTimeoutSeconds = 15;
constexpr long kMaxRedirects = 5;
constexpr long kHttpOkFirst = 200;
constexpr long kHttpOkLast = 299;

// Shared between httpGet and collect through CURLOPT_WRITEDATA; overflow records that collect
// refused data, since curl itself only reports a write error.
struct Sink {
    std::string body;
    std::size_t maxBytes;
    bool overflow = false;
};

// Returning fewer bytes than offered makes libcurl abort with a write error; e.g. maxBytes 10, 8
// held and 4 offered: 12 > 10, so nothing is appended.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body.size() + n > sink->maxBytes) {
        sink->overflow = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

Outcome<HttpResponse> httpGet(const std::string& url, const FetchLimits& limits,
                              const std::string& userAgent) {
    using R = Outcome<HttpResponse>;
    if (!isHttpsOrLoopbackUrl(url)) return R::failure("refusing to fetch " + url + ": only https is allowed");
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return R::failure("cannot start a transfer");
    Sink sink{{}, limits.maxBytes};
    std::array<char, CURL_ERROR_SIZE> errorText{};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    // Redirects may not downgrade to plain HTTP, even from a loopback start.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals for its timeouts, which matters when the process has
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText.data());
    const CURLcode code = curl_easy_perform(c);
    // Checked before the curl code, because an overflow also makes curl_easy_perform fail and its
    // write error would hide the real reason.
    if (sink.overflow) return R::failure("download from " + url + " is larger than allowed");
    if (code != CURLE_OK) {
        // The error buffer holds libcurl's specific message when it set one; otherwise the generic
        // text for the code is used.
        const std::string reason = errorText[0] ? errorText.data() : curl_easy_strerror(code);
        return R::failure("download from " + url + " failed: " + reason);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < kHttpOkFirst || status > kHttpOkLast) {
        return R::failure("download from " + url + " failed: HTTP status " + std::to_string(status));
    }
    return R::success(HttpResponse{status, std::move(sink.body)});
}

}  // namespace lumra::desktop::shell
