/*
 * Validates and stores the app's settings as one JSON object in one file. readAppSettings starts
 * from the defaults and lays the file's keys over them, skipping known keys whose values fail
 * valueProblem and normalising the rest, while unknown keys pass through unchecked.
 * appSettingsProblem runs the same checks over a change request and names the first bad key.
 * AppSettingsStore holds one mutex over both current and change, so a change reads the file,
 * merges and writes it back through writeFileAtomically with no other change in between.
 */
#include "app_settings.h"

#include <sys/types.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "command_args.h"

namespace lumra::desktop {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Read and write for the owner alone.
constexpr mode_t kPrivateFile = 0600;
// 1 << 20 is 1,048,576 bytes.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;  // far above any real settings; a bigger file is not ours
constexpr std::size_t kMaxUrlLength = 2048;
constexpr std::size_t kMaxAppNameLength = 256;
// neverAskApps may hold at most this many names, each at most kMaxAppNameLength bytes.
constexpr std::size_t kMaxNeverAskApps = 500;

// oneOf builds its error text from these lists in this order.
constexpr std::array kCallPromptValues = {"off", "ask", "auto"};
constexpr std::array kThemeValues = {"system", "light", "dark"};

// Each known key with the value used before any file is read; serviceUrl starts as null, which
// serviceUrlProblem accepts, and recordSources is held in the form encodeSources gives.
json defaults() {
    return {{kCallPromptKey, "ask"},   {kNeverAskAppsKey, json::array()},
            {kStartAtLoginKey, false}, {kThemeKey, "system"},
            {kServiceUrlKey, nullptr}, {kRecordSourcesKey, encodeSources({true, true, std::nullopt, false})}};
}

// Nothing on a match; otherwise the text names every allowed value, e.g. for the theme: must be
// one of "system", "light", "dark". A value that is not a string never matches.
template <std::size_t N>
std::optional<std::string> oneOf(const json& value, const std::array<const char*, N>& allowed) {
    std::string list;
    for (const char* a : allowed) {
        if (value.is_string() && value.get<std::string>() == a) return std::nullopt;
        list += std::string(list.empty() ? "" : ", ") + "\"" + a + "\"";
    }
    return "must be one of " + list;
}

bool hasControlOrSpace(const std::string& text) {
    for (unsigned char c : text) {
        // Catches every byte up to 0x20 (space, tab, line breaks and the other C0 controls) and
        // DEL; bytes of UTF-8 sequences are above 0x7f and pass.
        if (c <= ' ' || c == 0x7f) return true;
    }
    return false;
}

// The service address widens what the window may connect to, so only a plain web address counts: https, or
// http to this machine (the development stand-in); no user name or password in it, nothing after the path.
std::optional<std::string> serviceUrlProblem(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) return "must be a string or null";
    const std::string url = value.get<std::string>();
    if (url.size() > kMaxUrlLength) return "is too long";
    if (hasControlOrSpace(url)) return "must not contain spaces or control characters";
    const bool secure = url.starts_with("https://");
    if (!secure && !url.starts_with("http://"))
        return "must start with https:// (or http:// on this machine)";
    const std::string rest = url.substr(secure ? 8 : 7);
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) return "must name a host";
    if (authority.find('@') != std::string::npos) return "must not contain a user name or password";
    // Searched in the whole rest, so a "?" or "#" anywhere after the scheme is refused.
    if (rest.find_first_of("?#") != std::string::npos) return "must not contain a query or fragment";
    if (!secure) {
        std::string host = authority;
        // A bracketed IPv6 host keeps its brackets: "[::1]:8080" gives "[::1]". Without a closing
        // bracket find gives npos, npos + 1 wraps to 0, and the empty host is refused below.
        if (host.starts_with("[")) {
            host = host.substr(0, host.find(']') + 1);
        } else {
            host = host.substr(0, host.find(':'));
        }
        // "localhost" is compared exactly, so a different letter case is refused; any host
        // beginning "127." passes.
        if (host != "localhost" && host != "[::1]" && !host.starts_with("127."))
            return "must use https unless it is on this machine";
    }
    return std::nullopt;
}

std::optional<std::string> neverAskProblem(const json& value) {
    if (!value.is_array()) return "must be an array of application names";
    if (value.size() > kMaxNeverAskApps) return "holds too many names";
    for (const json& name : value) {
        // The string test comes first, since get<std::string> on a non-string throws.
        if (!name.is_string() || name.get<std::string>().empty())
            return "must hold only non-empty application names";
        if (name.get<std::string>().size() > kMaxAppNameLength) return "holds a name that is too long";
    }
    return std::nullopt;
}

// A key not named here is accepted whatever its value. For recordSources, any object decodeSources
// accepts passes, and its error is reported as it stands.
std::optional<std::string> valueProblem(const std::string& key, const json& value) {
    if (key == kCallPromptKey) return oneOf(value, kCallPromptValues);
    if (key == kThemeKey) return oneOf(value, kThemeValues);
    if (key == kStartAtLoginKey)
        return value.is_boolean() ? std::nullopt : std::optional("must be a boolean");
    if (key == kNeverAskAppsKey) return neverAskProblem(value);
    if (key == kServiceUrlKey) return serviceUrlProblem(value);
    if (key == kRecordSourcesKey) {
        if (!value.is_object()) return "must be an object with `system` and `microphone`";
        auto sources = decodeSources(value);
        if (!sources.ok()) return sources.error();
    }
    return std::nullopt;
}

// Stored in the one form every reader knows, with every key present.
json normalised(const std::string& key, const json& value) {
    // Called only on values that passed valueProblem, so decodeSources has already succeeded on
    // this same value and value() holds.
    if (key == kRecordSourcesKey) return encodeSources(decodeSources(value).value());
    return value;
}

// The file's object as it stands (unknown keys and all), or an empty object when there is no usable file.
json readStored(const std::string& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // No file yet, or one whose size cannot be read, gives the empty object without any message.
    if (error) return json::object();
    if (size > kMaxFileBytes) {
        std::fprintf(stderr, "lumra-desktop: %s is too large to be the settings; using the defaults\n",
                     file.c_str());
        return json::object();
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON parses to a discarded value, which is not an object, so it
    // falls to the defaults with a message.
    json parsed = json::parse(text.str(), nullptr, false);
    if (!parsed.is_object()) {
        std::fprintf(stderr, "lumra-desktop: %s is not a settings object; using the defaults\n",
                     file.c_str());
        return json::object();
    }
    return parsed;
}

}  // namespace

std::string appSettingsFile(const std::string& configHome) {
    return configHome + "/lumra/settings.json";
}

nlohmann::json readAppSettings(const std::string& file) {
    const json stored = readStored(file);
    json settings = defaults();
    for (const auto& [key, value] : stored.items()) {
        // Unknown keys skip the check and are copied as they stand; a known key with a bad value
        // keeps its default.
        if (settings.contains(key) && valueProblem(key, value)) {
            std::fprintf(stderr, "lumra-desktop: the setting %s in %s is unusable; using its default\n",
                         key.c_str(), file.c_str());
            continue;
        }
        settings[key] = settings.contains(key) ? normalised(key, value) : value;
    }
    return settings;
}

std::optional<std::string> appSettingsProblem(const nlohmann::json& changes) {
    if (!changes.is_object()) return "expected an object of settings to change";
    for (const auto& [key, value] : changes.items()) {
        // Stops at the first bad key, e.g. "`theme` must be one of ...".
        if (auto problem = valueProblem(key, value)) return "`" + key + "` " + *problem;
    }
    return std::nullopt;
}

nlohmann::json AppSettingsStore::current() const {
    std::lock_guard guard(mutex_);
    // The file is read afresh on each call; no copy of the settings is kept in memory.
    return readAppSettings(file_);
}

Outcome<nlohmann::json> AppSettingsStore::change(const nlohmann::json& changes) {
    using Result = Outcome<json>;
    // Checked before taking the lock or reading the file, so a bad change touches nothing.
    if (auto problem = appSettingsProblem(changes)) return Result::failure(*problem);
    std::lock_guard guard(mutex_);
    // The changes are merged over the file as it reads now, so keys absent from them, unknown ones
    // included, are written back unchanged, and a stored bad value is written back as its default.
    json settings = readAppSettings(file_);
    for (const auto& [key, value] : changes.items()) settings[key] = normalised(key, value);
    // Indented by two spaces; ensure_ascii false keeps non-ASCII text as it is, and the replace
    // handler writes invalid UTF-8 as U+FFFD instead of throwing.
    const std::string text = settings.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    auto written = writeFileAtomically(file_, text, kPrivateFile);
    if (!written.ok())
        return Result::failure("cannot save the settings in " + file_ + ": " + written.error());
    // Answers the same object that was written.
    return Result::success(std::move(settings));
}

}  // namespace lumra::desktop
