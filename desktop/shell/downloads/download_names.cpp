#include "downloads/download_names.h"

#include <algorithm>

namespace lumra::desktop::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFallbackName = "download";
constexpr std::string_view kFallbackPrintName = "Meeting notes";
constexpr std::size_t kPrintExtensionBytes = 4;  // ".pdf"
constexpr std::size_t kMaxNameBytes = 255;       // the longest file name Linux file systems take
constexpr int kMaxNumber = 10000;

bool isBlank(char c) {
    return c == ' ' || c == '.';
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// The name with `tail` put between its stem and its extension, the stem cut so that the whole fits. A name
// without an extension, or with only a leading dot, takes the tail at its end.
std::string withTail(const std::string& name, const std::string& tail) {
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    const auto room = kMaxNameBytes - std::min(kMaxNameBytes, tail.size() + extension.size());
    return cutUtf8(stem, room) + tail + extension;
}

}  // namespace

fs::path downloadFolder(const char* configuredFolder, const char* homeFolder) {
    if (configuredFolder && *configuredFolder) return fs::path(configuredFolder);
    return fs::path(homeFolder ? homeFolder : "") / "Downloads";
}

std::string safeFileName(std::string_view suggested) {
    const auto slash = suggested.find_last_of('/');
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (const char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        name += (byte < 0x20 || byte == 0x7F || c == '\\') ? '_' : c;
    }
    // Leading and trailing blanks and dots make names that vanish from listings or cannot be typed back.
    const auto first = std::find_if_not(name.begin(), name.end(), isBlank);
    const auto last = std::find_if_not(name.rbegin(), name.rend(), isBlank).base();
    name = first < last ? std::string(first, last) : std::string();
    if (name.empty()) return std::string(kFallbackName);
    return name.size() <= kMaxNameBytes ? name : withTail(name, "");
}

std::string printBaseName(std::string_view title) {
    std::string name(title);
    std::replace(name.begin(), name.end(), '/', '-');
    if (std::all_of(name.begin(), name.end(), [](char c) { return isBlank(c) || c == '-'; }))
        return std::string(kFallbackPrintName);
    return cutUtf8(safeFileName(name), kMaxNameBytes - kPrintExtensionBytes);
}

fs::path freeDestination(const fs::path& folder, const std::string& name,
                         const std::function<bool(const fs::path&)>& taken) {
    fs::path candidate = folder / name;
    for (int number = 2; taken(candidate) && number <= kMaxNumber; ++number)
        candidate = folder / withTail(name, " (" + std::to_string(number) + ")");
    return candidate;
}

}  // namespace lumra::desktop::shell
