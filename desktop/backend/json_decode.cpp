/*
 * Parses page JSON through the library's SAX interface with a builder that forwards each event to
 * the library's own DOM builder while keeping a stack of open containers. Each frame on that stack
 * records whether it is an object, the keys seen in it, and the key being read, so depth is
 * refused the moment a container opens and the first repeated key is kept with its path.
 * decodeJson refuses oversized text before parsing starts and turns every failure into one error
 * string.
 */
#include "json_decode.h"

#include <set>

namespace lumra::desktop {
namespace {

using nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<json>;

// Builds the value with the library's own builder while watching depth and keys.
class BoundedBuilder {
  public:
    // The `false` turns off the DOM builder's exceptions, so malformed input arrives through
    // parse_error instead of being thrown.
    BoundedBuilder(json& root, std::size_t maxDepth) : dom_(root, false), maxDepth_(maxDepth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }

    // The depth check runs before the DOM builder sees the container, so a container that is too
    // deep is never built; returning false stops the whole parse.
    bool start_object(std::size_t n) { return open(true) && dom_.start_object(n); }
    bool start_array(std::size_t n) { return open(false) && dom_.start_array(n); }
    bool end_object() {
        // The parser pairs each end with its start, so the frame popped here is always the one
        // that start_object pushed.
        frames_.pop_back();
        return dom_.end_object();
    }
    bool end_array() {
        frames_.pop_back();
        return dom_.end_array();
    }
    bool key(json::string_t& k) {
        Frame& frame = frames_.back();
        // Only the first repeated key is kept; later ones leave repeated_ as it is. The key is
        // still forwarded to the DOM builder, so parsing goes on.
        if (!frame.keys.insert(k).second && !repeated_) repeated_ = RepeatedKey{k, pathToHere()};
        frame.key = k;
        return dom_.key(k);
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        const std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at ..." → "parse error at ..."
        const auto close = what.find("] ");
        error_ = close == std::string::npos ? what : what.substr(close + 2);
        return false;
    }

    const std::optional<std::string>& error() const { return error_; }
    std::optional<RepeatedKey> repeated() && { return std::move(repeated_); }

  private:
    struct Frame {
        bool object = false;
        std::set<std::string> keys;
        std::string key;  // the key whose value is being read
    };

    bool open(bool object) {
        // With maxDepth 2, the outer container opens at size 0 and the next at size 1, but a third
        // finds size 2, so "[[[]]]" is refused.
        if (frames_.size() >= maxDepth_) {
            error_ = "nested deeper than " + std::to_string(maxDepth_) + " levels";
            return false;
        }
        frames_.push_back({object, {}, {}});
        return true;
    }

    std::vector<std::string> pathToHere() const {
        std::vector<std::string> path;
        // The last frame is the object holding the repeated key itself, so it is left out. For
        // {"a":[{"b":1,"b":2}]}, the frames are object "a", an array and the inner object, which
        // gives the path ["a"].
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            if (frames_[i].object) path.push_back(frames_[i].key);
        }
        return path;
    }

    DomBuilder dom_;
    std::size_t maxDepth_;
    std::vector<Frame> frames_;
    std::optional<std::string> error_;
    std::optional<RepeatedKey> repeated_;
};

}  // namespace

Outcome<DecodedJson> decodeJson(std::string_view text, const JsonLimits& limits) {
    using Result = Outcome<DecodedJson>;
    if (text.size() > limits.maxBytes) {
        return Result::failure("too large (" + std::to_string(text.size()) + " bytes, at most " +
                               std::to_string(limits.maxBytes) + ")");
    }
    json value;
    BoundedBuilder builder(value, limits.maxDepth);
    const bool complete = json::sax_parse(text, &builder);
    // A stop caused by the depth check or parse_error always carries a reason; the fixed text
    // covers a false result without one.
    if (!complete || builder.error()) return Result::failure(builder.error().value_or("malformed JSON"));
    // repeated() can only be called on an rvalue, hence the move; the builder is not used after
    // this.
    return Result::success({std::move(value), std::move(builder).repeated()});
}

}  // namespace lumra::desktop
