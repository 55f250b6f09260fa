// Decoding page JSON within limits: size and depth bounds, and the path of a key given twice.
#include <gtest/gtest.h>

#include "json_decode.h"

namespace lumra::desktop {
namespace {

constexpr JsonLimits kLimits{64, 3};

TEST(DecodeJson, LimitsAndErrors) {
    struct Case {
        std::string text;
        const char* error;  // nullptr: decodes
    } cases[] = {
        {R"({"a":[{"b":1}]})", nullptr},  // exactly three levels
        {R"({"a":[{"b":[]}]})", "nested deeper than 3 levels"},
        {std::string(100000, '[') + std::string(100000, ']'), "too large (200000 bytes, at most 64)"},
        {std::string(32, '[') + std::string(32, ']'), "nested deeper than 3 levels"},
        {std::string(64, ' '), "parse error at line 1, column 65"},
        {std::string(65, ' '), "too large (65 bytes, at most 64)"},
        {R"({"a":)", "parse error"},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeJson(c.text, kLimits);
        if (!c.error) {
            EXPECT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
            continue;
        }
        ASSERT_FALSE(decoded.ok()) << c.text;
        EXPECT_TRUE(decoded.error().starts_with(c.error)) << c.text << " → " << decoded.error();
    }
}

TEST(DecodeJson, FirstRepeatedKeyAndTheObjectsLeadingToIt) {
    struct Case {
        const char* text;
        std::optional<RepeatedKey> repeated;
    } cases[] = {
        {R"({"a":1,"b":{"a":2}})", std::nullopt},  // the same key in different objects is fine
        {R"([{"a":1},{"a":2}])", std::nullopt},
        {R"({"a":1,"a":2})", RepeatedKey{"a", {}}},
        {R"({"args":{"sources":{"system":true,"system":false}}})",
         RepeatedKey{"system", {"args", "sources"}}},
        {R"({"args":[{"x":1,"x":2}],"args":3})", RepeatedKey{"x", {"args"}}},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeJson(c.text, {1024, 8});
        ASSERT_TRUE(decoded.ok()) << c.text;
        ASSERT_EQ(decoded.value().repeated.has_value(), c.repeated.has_value()) << c.text;
        if (!c.repeated) continue;
        EXPECT_EQ(decoded.value().repeated->key, c.repeated->key) << c.text;
        EXPECT_EQ(decoded.value().repeated->path, c.repeated->path) << c.text;
    }
    // The last value is kept, as the library does, but the caller has been told.
    EXPECT_EQ(decodeJson(R"({"a":1,"a":2})", {64, 2}).value().value["a"], 2);
}

}  // namespace
}  // namespace lumra::desktop
