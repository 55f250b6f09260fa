#pragma once
// The interface's files as carried inside the executable: Brotli-compressed, keyed by their URL path.
// The table is generated at build time by tools/embed_assets.cpp.

#include <cstddef>
#include <span>
#include <string_view>

namespace lumra::desktop::shell {

struct EmbeddedAsset {
    std::string_view path;            // URL path, always starting with "/", e.g. "/index.html"
    std::string_view mimeType;        // Content-Type to answer with
    const unsigned char* compressed;  // Brotli stream
    std::size_t compressedSize;       // bytes of the Brotli stream
    std::size_t originalSize;         // bytes after decompression
};

// Every embedded file, sorted by path.
std::span<const EmbeddedAsset> embeddedAssets();

// The injected bridge script, NUL-terminated.
extern const char kBridgeScript[];

}  // namespace lumra::desktop::shell
