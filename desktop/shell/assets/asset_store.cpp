/*
 * Resolves request paths to the embedded files and inflates them. find percent-decodes the path,
 * rejects any ".." segment, adds a leading slash, and falls back to /index.html for "/" and for
 * extensionless routes. exact then binary-searches the table, which relies on the assets being
 * sorted by path. decompress inflates a whole file in one Brotli call into a buffer of its
 * recorded size.
 */
#include "assets/asset_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace lumra::desktop::shell {
namespace {

constexpr std::string_view kIndexPath = "/index.html";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hasDotDotSegment(std::string_view path) {
    std::size_t start = 0;
    // The <= lets the loop also check the empty segment after a trailing slash; e.g. "a/.." checks
    // "a", then ".." and returns true.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool lastSegmentHasExtension(std::string_view path) {
    // With no slash, rfind's npos plus one wraps to 0, so the whole text is the name.
    const auto name = path.substr(path.rfind('/') + 1);
    return name.find('.') != std::string_view::npos;
}

}  // namespace

std::optional<std::string> decodeUrlPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        // An escape needs two characters after '%': "%41" passes this check, a trailing "%4"
        // fails.
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = hexValue(path[i + 1]);
        const int low = hexValue(path[i + 2]);
        // "%2F" gives 2*16+15 = 47, a '/'; "%00" would decode to NUL and is refused.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

AssetStore::AssetStore(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

const EmbeddedAsset* AssetStore::exact(std::string_view path) const {
    // Requires assets_ sorted by path, compared bytewise as string_views.
    const auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                                     [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    return it != assets_.end() && it->path == path ? &*it : nullptr;
}

bool AssetStore::contains(std::string_view exactPath) const {
    return exact(exactPath) != nullptr;
}

const EmbeddedAsset* AssetStore::find(std::string_view requestPath) const {
    const auto decoded = decodeUrlPath(requestPath);
    if (!decoded || hasDotDotSegment(*decoded)) return nullptr;
    // "x" and "/x" are both looked up as "/x".
    std::string path = decoded->empty() || decoded->front() != '/' ? "/" + *decoded : *decoded;
    if (path == "/") return exact(kIndexPath);
    if (const auto* found = exact(path)) return found;
    // E.g. /meetings/42 gets index.html, while a missing /missing.js finds nothing.
    return lastSegmentHasExtension(path) ? nullptr : exact(kIndexPath);
}

Outcome<std::string> AssetStore::decompress(const EmbeddedAsset& asset) {
    using R = Outcome<std::string>;
    // The buffer is sized from the table; outSize comes back as the bytes written, and any
    // difference from the recorded size counts as damage.
    std::string out(asset.originalSize, '\0');
    std::size_t outSize = out.size();
    const auto result = BrotliDecoderDecompress(asset.compressedSize, asset.compressed, &outSize,
                                                reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || outSize != asset.originalSize)
        return R::failure("embedded file " + std::string(asset.path) + " is damaged");
    return R::success(std::move(out));
}

}  // namespace lumra::desktop::shell
