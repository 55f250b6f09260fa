/*
 * Reads the update description JSON and copies the version, notes, date and this platform's
 * package URL and signature into an UpdateManifest. Parsing does not throw; version and the
 * platform entry's url and signature must be strings, while notes and pub_date default to empty.
 */
#include "updater/update_manifest.h"

#include <nlohmann/json.hpp>

namespace lumra::desktop::shell {
namespace {

using nlohmann::json;

std::string optionalText(const json& object, const char* key) {
    const auto it = object.find(key);
    // A missing key or one holding a non-string gives an empty string rather than an error.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Outcome<UpdateManifest> parseUpdateManifest(std::string_view text, std::string_view platform) {
    using R = Outcome<UpdateManifest>;
    // With exceptions turned off, invalid JSON yields a discarded value instead of throwing, which
    // is tested next.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return R::failure("update description is not a JSON object");
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) return R::failure("update description has no version");
    const auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object())
        return R::failure("update description has no platforms");
    // E.g. platform "linux-x86_64" needs platforms.linux-x86_64 to be an object with string url
    // and signature.
    const auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) {
        return R::failure("update description has no package for " + std::string(platform));
    }
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
        return R::failure("update description's " + std::string(platform) + " entry needs url and signature");
    }
    UpdateManifest manifest;
    manifest.version = version->get<std::string>();
    manifest.notes = optionalText(doc, "notes");
    manifest.date = optionalText(doc, "pub_date");
    manifest.url = url->get<std::string>();
    manifest.signature = signature->get<std::string>();
    return R::success(std::move(manifest));
}

}  // namespace lumra::desktop::shell
