/*
 * Maps a path's file extension, case-insensitively, to a Content-Type by a linear scan of a fixed
 * table; a path with no extension, or one the table lacks, gets application/octet-stream.
 */
#include "assets/mime_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace lumra::desktop::shell {
namespace {

constexpr std::string_view kFallbackType = "application/octet-stream";

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypesByExtension{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
}};

}  // namespace

std::string_view mimeTypeForPath(std::string_view path) {
    const auto slash = path.rfind('/');
    // Only the last segment counts, so a dot in a folder name, as in /v1.2/readme, gives no
    // extension.
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A trailing dot, as in "file.", counts as no extension.
    if (dot == std::string_view::npos || dot + 1 == name.size()) return kFallbackType;
    // Lowercased first, so "LOGO.PNG" matches "png".
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the text after the last dot is compared: "app.min.js" gives "js", while
    // "archive.tar.gz" falls back.
    for (const auto& [known, type] : kTypesByExtension) {
        if (known == extension) return type;
    }
    return kFallbackType;
}

}  // namespace lumra::desktop::shell
