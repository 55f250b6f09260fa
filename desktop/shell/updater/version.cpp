/*
 * Parses release version strings into Version and orders two of them. parseVersion drops a leading
 * "v" and any build suffix, then needs exactly three dot-separated numbers in the core, each read
 * by number. It checks each pre-release identifier after the first '-' with validIdentifier.
 * compareVersions compares major, minor and patch, then the pre-release lists one identifier at a
 * time through compareIdentifiers. Nothing here keeps state between calls.
 */
#include "updater/version.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace lumra::desktop::shell {
namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<std::uint64_t> number(std::string_view s) {
    // Leading zeros such as "01" are refused, but "0" alone is accepted. A run of digits too large
    // for uint64_t (e.g. twenty nines) still fails, because from_chars reports an error for it.
    if (!allDigits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Always yields at least one piece: "" gives one empty piece and "1..2" gives "1", "", "2". Empty
// pieces are then refused by number or validIdentifier.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = s.find(separator, start);
        parts.push_back(
            s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool validIdentifier(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// Two all-digit identifiers compare by length first, then as text, so "9" sorts before "10". An
// all-digit identifier sorts below any identifier holding a letter or '-'.
int compareIdentifiers(const std::string& a, const std::string& b) {
    const bool aNumeric = allDigits(a), bNumeric = allDigits(b);
    if (aNumeric && bNumeric) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    if (aNumeric != bNumeric) return aNumeric ? -1 : 1;
    return a.compare(b);
}

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // Everything from the first '+' on is build metadata and is dropped, so "1.2.3+abc" parses
    // exactly like "1.2.3".
    text = text.substr(0, text.find('+'));
    const auto dash = text.find('-');
    // For "1.2.3-rc.1" the core is "1.2.3" and the pre-release list becomes "rc", "1".
    const auto core = text.substr(0, dash);
    const auto parts = split(core, '.');
    if (parts.size() != 3) return std::nullopt;
    Version v;
    const auto major = number(parts[0]), minor = number(parts[1]), patch = number(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    // A trailing dash, as in "1.2.3-", splits into one empty identifier, and the parse fails.
    if (dash != std::string_view::npos) {
        for (const auto id : split(text.substr(dash + 1), '.')) {
            if (!validIdentifier(id)) return std::nullopt;
            v.prerelease.emplace_back(id);
        }
    }
    return v;
}

int compareVersions(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // When only one side has a pre-release, the release is newer: "1.0.0" against "1.0.0-rc" gives
    // 1.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        if (a.prerelease.empty() == b.prerelease.empty()) return 0;
        return a.prerelease.empty() ? 1 : -1;
    }
    const auto n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const int c = compareIdentifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c < 0 ? -1 : 1;
    }
    // When every shared identifier matches, the longer list is newer, so "rc.1.1" is above "rc.1".
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace lumra::desktop::shell
