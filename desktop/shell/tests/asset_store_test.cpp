// The embedded interface: lookup rules of the app scheme and decompression of what the build embedded.
#include <gtest/gtest.h>

#include <string>

#include "assets/asset_store.h"
#include "assets/mime_types.h"

namespace lumra::desktop::shell {
namespace {

// Every embedded entry must decompress to its recorded size, and its stored type must match
// mimeTypeForPath, so the build's typing and the runtime's agree.
TEST(AssetStore, EveryEmbeddedFileDecompressesToItsRecordedSize) {
    ASSERT_FALSE(embeddedAssets().empty());
    for (const auto& asset : embeddedAssets()) {
        const auto body = AssetStore::decompress(asset);
        ASSERT_TRUE(body.ok()) << asset.path << ": " << body.error();
        EXPECT_EQ(body.value().size(), asset.originalSize) << asset.path;
        EXPECT_EQ(asset.mimeType, mimeTypeForPath(asset.path)) << asset.path;
    }
}

TEST(AssetStore, IndexPageIsHtml) {
    const AssetStore store(embeddedAssets());
    // The page is looked up by its full path and then decompressed to check that it really is
    // HTML.
    const auto* index = store.find("/index.html");
    ASSERT_NE(index, nullptr);
    const auto body = AssetStore::decompress(*index);
    ASSERT_TRUE(body.ok());
    EXPECT_NE(body.value().find("<html"), std::string::npos);
    EXPECT_EQ(index->mimeType, "text/html; charset=utf-8");
}

TEST(AssetStore, RequestPathsResolve) {
    // These bytes are never decompressed; only find's path resolution is under test here.
    static const unsigned char kData[] = {0};
    const EmbeddedAsset table[] = {
        {"/assets/app.js", "text/javascript; charset=utf-8", kData, 1, 0},
        {"/index.html", "text/html; charset=utf-8", kData, 1, 0},
        {"/logos/a b.svg", "image/svg+xml", kData, 1, 0},
    };
    const AssetStore store(table);
    // Requests are percent-decoded before lookup, so %20 becomes a space. An in-page route such as
    // /meetings/42 gets the page, but a missing /assets file does not. Dot-dot segments, even
    // encoded ones, an encoded NUL, a cut-short escape and a wrong case all find nothing.
    struct Case {
        const char* request;
        const char* expected;  // nullptr: not found
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/logos/a%20b.svg", "/logos/a b.svg"},
        {"/meetings/42", "/index.html"},  // an in-page route
        {"/assets/missing.js", nullptr},  // a missing file is not the page
        {"/../index.html", nullptr},
        {"/assets/%2e%2e/index.html", nullptr},
        {"/assets/app.js%00", nullptr},
        {"/assets/app.js%4", nullptr},
        {"/ASSETS/APP.JS", nullptr},
    };
    for (const auto& c : cases) {
        const auto* found = store.find(c.request);
        // Rows expecting nothing check for null. The others use ASSERT so that a null result is
        // never dereferenced.
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.request;
        } else {
            ASSERT_NE(found, nullptr) << c.request;
            EXPECT_EQ(found->path, c.expected) << c.request;
        }
    }
}

TEST(AssetStore, DamagedStreamIsAnErrorNotACrash) {
    // Bytes that are not a valid compressed stream must come back as an error naming the file, not
    // bring the process down.
    static const unsigned char kGarbage[] = {0xff, 0xfe, 0x00, 0x12, 0x34};
    const EmbeddedAsset asset{"/x.js", "text/javascript; charset=utf-8", kGarbage, sizeof kGarbage, 100};
    const auto body = AssetStore::decompress(asset);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), "embedded file /x.js is damaged");
}

// Types go by extension, ignoring case (".CSS"). A dot inside a folder name, or a trailing dot
// with nothing after it, gives the octet-stream default.
TEST(MimeTypes, ByExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
        {"/assets/style.CSS", "text/css; charset=utf-8"},
        {"/logos/google.svg", "image/svg+xml"},
        {"/assets/font.woff2", "font/woff2"},
        {"/favicon.ico", "image/x-icon"},
        {"/data.json", "application/json"},
        {"/noextension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
        {"/trailing.", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mimeTypeForPath(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace lumra::desktop::shell
