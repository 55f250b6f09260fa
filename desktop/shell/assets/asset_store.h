#pragma once
// Looks up the embedded interface files by URL path and decompresses them on request.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/embedded_assets.h"
#include "lumra/outcome.h"

namespace lumra::desktop::shell {

struct ServedFile {
    std::string mimeType;
    std::string body;
};

class AssetStore {
  public:
    explicit AssetStore(std::span<const EmbeddedAsset> assets);

    // Finds the file for a request path: "/" means "/index.html"; a path whose last segment has no extension
    // is an in-page route and gets "/index.html" too. Paths with ".." segments or bad escapes find nothing.
    const EmbeddedAsset* find(std::string_view requestPath) const;

    bool contains(std::string_view exactPath) const;

    // Decompresses one file; fails when the stream is corrupt or its size is not the recorded one.
    static Outcome<std::string> decompress(const EmbeddedAsset& asset);

  private:
    const EmbeddedAsset* exact(std::string_view path) const;

    std::span<const EmbeddedAsset> assets_;
};

// Percent-decodes a URL path; nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> decodeUrlPath(std::string_view path);

}  // namespace lumra::desktop::shell
