/*
 * Probes a service with one blocking libcurl GET on its session path and turns the outcome into a
 * short reason. The request is limited to http and https, the whole transfer to the timeout, and
 * the body to 64 KiB. A 2xx reply that is a JSON object with "authenticated" counts as reachable.
 * libcurl codes become plain phrases, and connect failures are refined by the OS error libcurl
 * saw.
 */
#include "net/service_check.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>

#include "os_error.h"

namespace lumra::desktop::shell {
namespace {

// A larger body aborts the transfer, which is then reported with libcurl's write-error text.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    // Returning a count other than size × count makes libcurl stop with a write error, so the body
    // never grows past the cap.
    if (body->size() + n > kMaxReplyBytes) return 0;
    body->append(data, n);
    return n;
}

std::string connectFailure(long osError) {
    switch (osError) {
        case ECONNREFUSED:
            return "connection refused";
        case EHOSTUNREACH:
            return "host unreachable";
        case ENETUNREACH:
            return "network unreachable";
        case ETIMEDOUT:
            return "no answer";
        // Zero means libcurl recorded no OS error for the failed connect.
        case 0:
            return "could not connect";
        default: {
            std::string text = osErrorText(static_cast<int>(osError));
            // Only the first letter is lowered, so the system's text reads well mid-sentence.
            if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
            return text;
        }
    }
}

std::string transferFailure(CURLcode code, CURL* curl, std::chrono::seconds timeout) {
    long osError = 0;
    // Read for every code, but used only for connect failures.
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return connectFailure(osError);
        case CURLE_COULDNT_RESOLVE_HOST:
            return "host name not found";
        case CURLE_OPERATION_TIMEDOUT:
            // With the default timeout this reads "no answer within 8 s".
            return "no answer within " + std::to_string(timeout.count()) + " s";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "its certificate is not trusted";
        case CURLE_SSL_CONNECT_ERROR:
            return "a secure connection could not be made";
        case CURLE_GOT_NOTHING:
            return "it closed the connection without answering";
        default:
            return curl_easy_strerror(code);
    }
}

}  // namespace

ServiceCheck checkService(const std::string& baseUrl, std::chrono::seconds timeout) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return {false, "the network library could not start"};
    // baseUrl is taken without a trailing slash, as chooseServiceAddress gives it; with one, the
    // path would start "//api".
    const std::string url = baseUrl + "/api/auth/session";
    std::string body;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    // Keeps libcurl from using signals for its timeouts, since this runs off the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) return {false, transferFailure(code, c, timeout)};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so a 3xx answer also fails here.
    if (status < 200 || status > 299)
        return {false, "it answered with HTTP status " + std::to_string(status)};
    // With exceptions off, bad JSON parses to a discarded value, which is not an object.
    const auto reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object() || !reply.contains("authenticated"))
        return {false, "it does not answer like a Lumra service"};
    return {true, ""};
}

std::string serviceCheckJson(const ServiceCheck& check) {
    nlohmann::json out{{"reachable", check.reachable}};
    // The reason is sent only for a failure.
    if (!check.reachable) out["reason"] = check.reason;
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumra::desktop::shell
