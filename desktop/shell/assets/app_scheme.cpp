/*
 * Answers the web view's requests for the app's scheme. registerAppScheme hands WebKit a heap
 * Scheme holding the asset store and settings, and WebKit calls serve with it for each request.
 * serve accepts only the "app" host: paths under the recordings prefix are streamed from a WAV
 * file by serveRecording, and everything else is looked up in the store, decompressed and answered
 * from memory by respond. Every answer, error or not, goes out through finish, which sets the
 * status, type, length, no-cache, nosniff and the current content security policy.
 */
#include "assets/app_scheme.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <string>

#include "recording_file.h"

namespace lumra::desktop::shell {
namespace {

constexpr guint kStatusOk = 200;
constexpr guint kStatusNotFound = 404;
constexpr guint kStatusServerError = 500;
constexpr std::string_view kAppHost = "app";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kWavType = "audio/wav";

// Holds only a reference to the store, which is why the store must outlive the context; the
// settings are its own copy.
struct Scheme {
    const AssetStore& store;
    AppSchemeSettings settings;
};

// Hands `stream` to the view with the headers every answer carries; WebKit reads the stream in chunks.
void finish(WebKitURISchemeRequest* request, const Scheme& scheme, guint status, const char* mimeType,
            GInputStream* stream, gint64 size) {
    // size is the exact body length, e.g. 13 for "not found: /x", and it is repeated in the
    // headers below.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mimeType);
    // fetch() reads the type and length from the headers only, so they go there as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mimeType);
    soup_message_headers_set_content_length(headers, size);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Security-Policy",
                                scheme.settings.contentSecurityPolicy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void respond(WebKitURISchemeRequest* request, const Scheme& scheme, guint status, const std::string& mimeType,
             std::string body) {
    const auto size = static_cast<gint64>(body.size());
    // The body moves to the heap so GBytes can point into it without copying. The free func
    // deletes the string when the last reference to the bytes goes, which can be after this
    // function returns, while WebKit still reads the stream.
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish(request, scheme, status, mimeType.c_str(), stream, size);
    g_object_unref(stream);
    // Dropping the local references here is fine because the memory stream holds its own reference
    // to the bytes.
    g_bytes_unref(bytes);
}

std::string requestHost(WebKitURISchemeRequest* request) {
    // A URI that does not parse yields an empty host, which serve treats as not ours.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    return host;
}

// A recording is streamed from its file, never read whole into this process: an hour is 345 MB per file.
void serveRecording(WebKitURISchemeRequest* request, const Scheme& scheme, std::string_view path) {
    // Strips the prefix, then percent-decodes, e.g. /recordings/a%20b.wav gives "a b.wav".
    const auto name = decodeUrlPath(path.substr(kRecordingsPath.size()));
    // A decoded slash (from %2F) or an empty name is refused, so the name stays a single entry
    // directly inside the folder.
    if (!name || name->empty() || name->find('/') != std::string::npos) {
        respond(request, scheme, kStatusNotFound, kTextType, "not found: " + std::string(path));
        return;
    }
    const std::string folder = scheme.settings.recordingsFolder();
    const auto file = openRecording(folder + "/" + *name, folder);
    if (!file.ok()) {
        respond(request, scheme, kStatusNotFound, kTextType, "read " + *name + ": " + file.error());
        return;
    }
    // The descriptor was opened non-blocking (so a FIFO could not hang the open); a file reads the same.
    GInputStream* stream = g_unix_input_stream_new(file.value().fd, TRUE);
    finish(request, scheme, kStatusOk, kWavType, stream, file.value().size);
    g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& scheme = *static_cast<const Scheme*>(data);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const bool ours = requestHost(request) == kAppHost;
    if (ours && path.starts_with(kRecordingsPath)) {
        serveRecording(request, scheme, path);
        return;
    }
    const EmbeddedAsset* asset = ours ? scheme.store.find(path) : nullptr;
    if (!asset) {
        respond(request, scheme, kStatusNotFound, kTextType, "not found: " + path);
        return;
    }
    // Each request decompresses its file again; a damaged asset answers 500 with the error text.
    auto body = AssetStore::decompress(*asset);
    if (!body.ok()) {
        respond(request, scheme, kStatusServerError, kTextType, body.error());
        return;
    }
    respond(request, scheme, kStatusOk, std::string(asset->mimeType), std::move(body).value());
}

}  // namespace

void registerAppScheme(WebKitWebContext* context, const AssetStore& store, AppSchemeSettings settings) {
    const std::string scheme(kAppScheme);
    // The Scheme is freed by the lambda passed with it when WebKit lets go of the handler's data.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                           new Scheme{store, std::move(settings)},
                                           [](gpointer data) { delete static_cast<Scheme*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace lumra::desktop::shell
