#pragma once
// Where a download from the page lands: the user's download folder, under the name the page suggested, never
// over an existing file ("notes.csv", then "notes (2).csv", "notes (3).csv" …).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace lumra::desktop::shell {

// The folder downloads go to: the desktop's download folder when one is configured, else ~/Downloads.
std::filesystem::path downloadFolder(const char* configuredFolder, const char* homeFolder);

// A file name from the page's suggestion: its last path component with control characters and slashes
// replaced, trimmed, at most 255 bytes; "download" when nothing usable is left.
std::string safeFileName(std::string_view suggested);

// The name a print to a file is proposed under, without the extension the print dialog adds: the document's
// title as a safe file name ("/" becomes "-"), short enough for ".pdf" to fit; "Meeting notes" when the title
// leaves nothing.
std::string printBaseName(std::string_view title);

// The first free path for `name` in `folder`, numbering the name from 2 while `taken` says a path is in use.
std::filesystem::path freeDestination(const std::filesystem::path& folder, const std::string& name,
                                      const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace lumra::desktop::shell
