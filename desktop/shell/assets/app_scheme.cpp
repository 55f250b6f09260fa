#include "assets/app_scheme.h"

#include <libsoup/soup.h>

#include <string>

namespace lumra::desktop::shell {
namespace {

constexpr guint kStatusOk = 200;
constexpr guint kStatusNotFound = 404;
constexpr guint kStatusServerError = 500;
constexpr std::string_view kAppHost = "app";
constexpr const char* kTextType = "text/plain; charset=utf-8";

void respond(WebKitURISchemeRequest* request, guint status, const std::string& mimeType, std::string body) {
    const auto size = static_cast<gint64>(body.size());
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
    // fetch() reads the type from the headers only, so it goes there as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mimeType.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::string requestHost(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    return host;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& store = *static_cast<const AssetStore*>(data);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedAsset* asset = requestHost(request) == kAppHost ? store.find(path) : nullptr;
    if (!asset) {
        respond(request, kStatusNotFound, kTextType, "not found: " + path);
        return;
    }
    std::string error;
    auto body = AssetStore::decompress(*asset, &error);
    if (!body) {
        respond(request, kStatusServerError, kTextType, error);
        return;
    }
    respond(request, kStatusOk, std::string(asset->mimeType), std::move(*body));
}

}  // namespace

void registerAppScheme(WebKitWebContext* context, const AssetStore& store) {
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AssetStore*>(&store),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace lumra::desktop::shell
