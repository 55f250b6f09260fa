/*
 * Turns a command's argument text into a JSON object held by CommandArgs, then answers typed
 * lookups by key, wording each failure with the command and the key. parse treats blank text as no
 * arguments and otherwise decodes under kArgumentLimits. fromDecoded refuses a repeated key and
 * any value other than an object or null. Sources come from an object or from an array of two or
 * three elements. Each part's type is checked before get<> runs, so a wrong type becomes a message
 * rather than an exception. encodeSources writes the object form back.
 */
#include "command_args.h"

#include "lumra/recording_files.h"

namespace lumra::desktop {
namespace {

using nlohmann::json;

// Nesting of an argument object: the object, `sources` inside it, and nothing deeper is ever meaningful.
constexpr JsonLimits kArgumentLimits{std::size_t{64} << 20, 16};

// Uses nlohmann's type name, so a number given for a flag reads "number, expected a boolean".
std::string typeError(const json& value, const std::string& expected) {
    return std::string(value.type_name()) + ", expected " + expected;
}

// Yields nothing on success, otherwise the message, e.g. "invalid type for field `system`: string,
// expected a boolean".
std::optional<std::string> checkBool(const json& value, const std::string& field, const char* what) {
    if (value.is_boolean()) return std::nullopt;
    return "invalid type for " + std::string(what) + " `" + field + "`: " + typeError(value, "a boolean");
}

std::optional<std::string> checkDevice(const json& value, const std::string& field, const char* what) {
    if (value.is_string() || value.is_null()) return std::nullopt;
    return "invalid type for " + std::string(what) + " `" + field +
           "`: " + typeError(value, "a string or null");
}

// Relies on checkDevice having passed: for anything but a string or null, get<std::string> would
// throw.
std::optional<std::string> deviceOf(const json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

constexpr char kSystem[] = "system";
constexpr char kMicrophone[] = "microphone";
constexpr char kMicDevice[] = "micDevice";
constexpr char kEnhancedEchoCancel[] = "enhancedEchoCancel";
constexpr std::size_t kMinSourceElements = 2;
constexpr std::size_t kMaxSourceElements = 3;

Outcome<Sources> sourcesFromObject(const json& object) {
    using Result = Outcome<Sources>;
    // Both keys are checked for presence before either type, so {"system": 1} reports the missing
    // `microphone` first. Keys not named here are ignored.
    for (const char* required : {kSystem, kMicrophone}) {
        if (!object.contains(required))
            return Result::failure("missing field `" + std::string(required) + "`");
    }
    if (auto e = checkBool(object.at(kSystem), kSystem, "field")) return Result::failure(*e);
    if (auto e = checkBool(object.at(kMicrophone), kMicrophone, "field")) return Result::failure(*e);
    // A fourth member isn't given here, so an absent or null enhancedEchoCancel leaves whatever
    // this initializer gives it.
    Sources sources{object.at(kSystem).get<bool>(), object.at(kMicrophone).get<bool>(), std::nullopt};
    if (object.contains(kMicDevice)) {
        if (auto e = checkDevice(object.at(kMicDevice), kMicDevice, "field")) return Result::failure(*e);
        sources.micDevice = deviceOf(object.at(kMicDevice));
    }
    // Optional; null is the same as absent (the default canceller).
    if (object.contains(kEnhancedEchoCancel) && !object.at(kEnhancedEchoCancel).is_null()) {
        const json& value = object.at(kEnhancedEchoCancel);
        if (auto e = checkBool(value, kEnhancedEchoCancel, "field")) return Result::failure(*e);
        sources.enhancedEchoCancel = value.get<bool>();
    }
    return Result::success(std::move(sources));
}

Outcome<Sources> sourcesFromArray(const json& array) {
    using Result = Outcome<Sources>;
    // [true] fails as "invalid length 1, expected an array of 2 or 3 elements". The array form has
    // no slot for enhancedEchoCancel.
    if (array.size() < kMinSourceElements || array.size() > kMaxSourceElements) {
        return Result::failure("invalid length " + std::to_string(array.size()) +
                               ", expected an array of 2 or 3 elements");
    }
    // The position becomes the `what`: "invalid type for element 0 `system`: …".
    if (auto e = checkBool(array[0], kSystem, "element 0")) return Result::failure(*e);
    if (auto e = checkBool(array[1], kMicrophone, "element 1")) return Result::failure(*e);
    Sources sources{array[0].get<bool>(), array[1].get<bool>(), std::nullopt};
    if (array.size() == kMaxSourceElements) {
        if (auto e = checkDevice(array[2], kMicDevice, "element 2")) return Result::failure(*e);
        sources.micDevice = deviceOf(array[2]);
    }
    return Result::success(std::move(sources));
}

}  // namespace

Outcome<CommandArgs> CommandArgs::parse(const std::string& command, const std::string& text) {
    // Empty or whitespace-only text skips the decoder and goes through fromDecoded as null with no
    // repeated key, so it yields an empty object.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return fromDecoded(command, {json(nullptr), std::nullopt});
    auto decoded = decodeJson(text, kArgumentLimits);
    if (!decoded.ok()) {
        return Outcome<CommandArgs>::failure("invalid args for command `" + command +
                                             "`: malformed JSON: " + decoded.error());
    }
    return fromDecoded(command, std::move(decoded.value()));
}

Outcome<CommandArgs> CommandArgs::fromDecoded(const std::string& command, DecodedJson decoded) {
    using Result = Outcome<CommandArgs>;
    const std::string prefix = "invalid args for command `" + command + "`: ";
    // An empty path means the repeat is at the top level. Otherwise the first path element is
    // reported as the argument at fault, e.g. `sources` with duplicate field `system`.
    if (const auto& dup = decoded.repeated) {
        if (dup->path.empty()) return Result::failure(prefix + "duplicate key `" + dup->key + "`");
        return Result::failure("invalid args `" + dup->path.front() + "` for command `" + command +
                               "`: duplicate field `" + dup->key + "`");
    }
    json& parsed = decoded.value;
    // Null becomes an empty object, so later lookups report a missing key rather than a type
    // error.
    if (parsed.is_null()) return Result::success({command, json::object()});
    if (!parsed.is_object()) {
        return Result::failure(prefix + "expected a JSON object of arguments, got " + parsed.type_name());
    }
    return Result::success({command, std::move(parsed)});
}

// command_ is what parse or fromDecoded was given, so every message from these lookups names the
// command.
std::string CommandArgs::invalid(const std::string& key, const std::string& reason) const {
    return "invalid args `" + key + "` for command `" + command_ + "`: " + reason;
}

Outcome<std::string> CommandArgs::text(const std::string& key) const {
    using Result = Outcome<std::string>;
    // object_ is always an object here, because fromDecoded accepts nothing else.
    const auto it = object_.find(key);
    if (it == object_.end()) return Result::failure(invalid(key, "missing required key `" + key + "`"));
    if (!it->is_string()) return Result::failure(invalid(key, "invalid type: " + typeError(*it, "a string")));
    return Result::success(it->get<std::string>());
}

Outcome<nlohmann::json> CommandArgs::object(const std::string& key) const {
    using Result = Outcome<json>;
    const auto it = object_.find(key);
    if (it == object_.end()) return Result::failure(invalid(key, "missing required key `" + key + "`"));
    if (!it->is_object())
        return Result::failure(invalid(key, "invalid type: " + typeError(*it, "an object")));
    // Returns the sub-object by value, so the caller's JSON doesn't alias object_.
    return Result::success(*it);
}

Outcome<Sources> CommandArgs::sources(const std::string& key) const {
    using Result = Outcome<Sources>;
    const auto it = object_.find(key);
    if (it == object_.end()) return Result::failure(invalid(key, "missing required key `" + key + "`"));
    // decodeSources gives only the bare reason, and invalid() adds the key and the command.
    auto decoded = decodeSources(*it);
    if (!decoded.ok()) return Result::failure(invalid(key, decoded.error()));
    return decoded;
}

Outcome<std::optional<Sources>> CommandArgs::optionalSources(const std::string& key) const {
    using Result = Outcome<std::optional<Sources>>;
    const auto it = object_.find(key);
    // Null counts as absent. Any other value goes through sources(), which repeats the lookup and
    // already prefixes its errors.
    if (it == object_.end() || it->is_null()) return Result::success(std::nullopt);
    auto decoded = sources(key);
    if (!decoded.ok()) return Result::failure(decoded.error());
    return Result::success(std::move(decoded.value()));
}

Outcome<Sources> decodeSources(const nlohmann::json& value) {
    // Numbers, strings, booleans and null all fall through to the type error.
    if (value.is_object()) return sourcesFromObject(value);
    if (value.is_array()) return sourcesFromArray(value);
    return Outcome<Sources>::failure(
        "invalid type: " +
        typeError(value, "an object with `system` and `microphone`, or an array of 2 or 3 elements"));
}

// micDevice is written only when chosenMicrophone accepts it and is null otherwise, so
// decodeSources can read the result back.
nlohmann::json encodeSources(const Sources& sources) {
    return {{kSystem, sources.system},
            {kMicrophone, sources.microphone},
            {kMicDevice, chosenMicrophone(sources.micDevice) ? json(*sources.micDevice) : json(nullptr)},
            {kEnhancedEchoCancel, sources.enhancedEchoCancel}};
}

}  // namespace lumra::desktop
