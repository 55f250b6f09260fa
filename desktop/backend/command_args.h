#pragma once
// The argument object of one command request, decoded key by key. Every error names the command, the key and
// the reason: invalid args `sources` for command `start_capture`: missing field `microphone`.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json_decode.h"
#include "lumra/outcome.h"
#include "sources.h"

namespace lumra::desktop {

// `Sources` from {"system", "microphone", "micDevice"?, "enhancedEchoCancel"?} or [system, microphone,
// micDevice?]; the error is the reason alone, naming the field at fault.
Outcome<Sources> decodeSources(const nlohmann::json& value);
// The object form, every key present (micDevice null for the default microphone).
nlohmann::json encodeSources(const Sources& sources);

class CommandArgs {
  public:
    // Parses `json`: a JSON object, or empty text / null for no arguments. A key given twice anywhere in it
    // is refused, since which of the two values counts would otherwise be a guess.
    static Outcome<CommandArgs> parse(const std::string& command, const std::string& json);
    // The same for an argument value already decoded (null for no arguments); `repeated` is relative to it.
    static Outcome<CommandArgs> fromDecoded(const std::string& command, DecodedJson decoded);

    // A required text argument.
    Outcome<std::string> text(const std::string& key) const;
    // A required JSON object argument.
    Outcome<nlohmann::json> object(const std::string& key) const;
    // The required `Sources` argument: {"system", "microphone", "micDevice"?} or [system, microphone,
    // micDevice?].
    Outcome<Sources> sources(const std::string& key) const;
    // The same, or nothing when `key` is absent or null.
    Outcome<std::optional<Sources>> optionalSources(const std::string& key) const;

    // "invalid args `<key>` for command `<command>`: <reason>".
    std::string invalid(const std::string& key, const std::string& reason) const;

  private:
    CommandArgs(std::string command, nlohmann::json object)
        : command_(std::move(command)), object_(std::move(object)) {}

    std::string command_;
    nlohmann::json object_;
};

}  // namespace lumra::desktop
