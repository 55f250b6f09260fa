#pragma once
// Decoding JSON that comes from the page: in one pass, within limits on size and nesting (a deeply nested
// text must not exhaust the stack of anything that later walks the value), noting a key given twice in one
// object (which of the two values counts would otherwise be a guess).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumra/outcome.h"

namespace lumra::desktop {

struct JsonLimits {
    std::size_t maxBytes = 0;
    std::size_t maxDepth = 0;  // objects and arrays inside one another; the outermost is depth 1
};

// The first key found twice, and the keys of the objects that lead to it from the outermost (array elements
// add nothing to the path).
struct RepeatedKey {
    std::string key;
    std::vector<std::string> path;
};

struct DecodedJson {
    nlohmann::json value;
    std::optional<RepeatedKey> repeated;
};

// The error says why: too large, nested too deeply, or the parser's reason.
Outcome<DecodedJson> decodeJson(std::string_view text, const JsonLimits& limits);

}  // namespace lumra::desktop
