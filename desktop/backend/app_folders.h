#pragma once
// Where the app keeps what it keeps for the user: folders named "lumra" in the XDG base folders (settings in
// the config home, recordings and the window's web data in the data home, the window's cache in the cache
// home). Older versions kept the web data and cache in folders named after the app id; `moveFolder` brings
// such a folder into its new place at start, losing nothing.

#include <string>
#include <vector>

#include "lumra/outcome.h"

namespace lumra::desktop {

inline constexpr char kAppFolderName[] = "lumra";
// The folder name older versions used for the window's web data and cache.
inline constexpr char kLegacyFolderName[] = "com.lumra.desktop";

// <data home>/lumra
std::string appDataFolder();
// <data home>/lumra/web: the window's local storage and other web data.
std::string webDataFolder();
// <cache home>/lumra
std::string appCacheFolder();

struct FolderMove {
    bool moved = false;                   // something was moved
    std::vector<std::string> leftBehind;  // files kept in the old folder because the new one has its own
};

// Moves `from` to `to` (a rename when `to` does not exist yet; else each entry that `to` lacks, folder by
// folder), then removes what is left empty of `from`. A file that exists in both places stays in both: the
// new folder's copy is the one in use, the old one is kept and listed. Nothing to move is a success. Fails,
// with the reason, only when nothing could be moved, so the caller can keep using `from`.
Outcome<FolderMove> moveFolder(const std::string& from, const std::string& to);

}  // namespace lumra::desktop
