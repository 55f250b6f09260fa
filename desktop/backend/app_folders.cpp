/*
 * Locates the app's data and cache folders under the user's data and cache homes, and moves an old
 * folder into a new place. moveFolder checks that the source exists, creates the target's parent,
 * notes whether the target is new, then hands the work to the recursive mergeInto. mergeInto
 * renames whole entries wherever the target lacks them and descends only where both sides are
 * folders. It records in one shared FolderMove whether anything moved and which paths stayed
 * behind, and keeps its latest error text in one shared string. A target that the move itself
 * created gets owner-only permissions; one that already existed keeps its own.
 */
#include "app_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "os_error.h"
#include "user_folders.h"

namespace lumra::desktop {
namespace {

namespace fs = std::filesystem;

// fs::permissions replaces the mode by default, so the new folder ends up with owner read, write
// and search and nothing for group or others.
constexpr fs::perms kPrivate = fs::perms::owner_all;

// symlink_status looks at a link itself, so a link to a folder is not taken for a folder, and an
// error reads as false.
bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// Moves what it can of `from` into `to`; lists what stays. False when a rename failed for a reason other than
// the target being there already.
bool mergeInto(const fs::path& from, const fs::path& to, FolderMove& move, std::string& problem) {
    std::error_code error;
    // A dangling link at `to` counts as present, so it is never renamed over.
    if (!fs::exists(fs::symlink_status(to, error))) {
        // One rename moves the entry whole, contents and all, when its place in the target is
        // free.
        if (std::rename(from.c_str(), to.c_str()) == 0) {
            move.moved = true;
            return true;
        }
        // errno is read straight after the failed rename; a later failure deeper in the walk
        // overwrites `problem`, so the last reason wins.
        problem = "cannot move " + from.string() + " to " + to.string() + ": " + osErrorText(errno);
        return false;
    }
    // A file meeting a file, or a file meeting a folder, keeps the source copy and lists it, and
    // this is not a failure.
    if (!isDirectory(from) || !isDirectory(to)) {
        move.leftBehind.push_back(from.string());
        return true;
    }
    bool ok = true;
    for (const auto& entry : fs::directory_iterator(from, error)) {
        // The recursive call comes before `&& ok`, so every entry is still tried after one has
        // failed.
        ok = mergeInto(entry.path(), to / entry.path().filename(), move, problem) && ok;
    }
    // The listing could not be opened or stepped through: a failure even when earlier entries were
    // moved.
    if (error) {
        problem = "cannot read " + from.string() + ": " + error.message();
        return false;
    }
    fs::remove(from, error);  // only when empty: what stays keeps its folder
    return ok;
}

}  // namespace

std::string appDataFolder() {
    return dataHome() + "/" + kAppFolderName;
}

std::string webDataFolder() {
    return appDataFolder() + "/web";
}

std::string appCacheFolder() {
    return cacheHome() + "/" + kAppFolderName;
}

Outcome<FolderMove> moveFolder(const std::string& from, const std::string& to) {
    FolderMove move;
    std::error_code error;
    // A missing source, not even a dangling link, succeeds with moved false and nothing left
    // behind.
    if (!fs::exists(fs::symlink_status(from, error))) return Outcome<FolderMove>::success(move);
    const fs::path target(to);
    // Only the parent is created, not `to` itself, so the first rename in mergeInto can move
    // `from` into place in one step.
    fs::create_directories(target.parent_path(), error);
    if (error) {
        return Outcome<FolderMove>::failure("cannot create " + target.parent_path().string() + ": " +
                                            error.message());
    }
    // Read before the merge, since afterwards the target exists either way.
    const bool fresh = !fs::exists(fs::symlink_status(target, error));
    std::string problem;
    const bool ok = mergeInto(from, target, move, problem);
    // A failure after something moved still answers success, so the caller goes on with `to`; the
    // problem text is dropped then.
    if (!ok && !move.moved) return Outcome<FolderMove>::failure(problem);
    if (fresh) fs::permissions(target, kPrivate, error);
    return Outcome<FolderMove>::success(move);
}

}  // namespace lumra::desktop
