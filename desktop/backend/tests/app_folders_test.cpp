/*
 * Tests where the app keeps its data and how moveFolder relocates an old folder: a whole move when
 * the target is absent, a merge into an existing target that keeps both copies of clashing files
 * and reports them in leftBehind, a success that changes nothing when there is nothing to move,
 * and an error that leaves the source intact.
 */
#include "app_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support.h"

namespace lumra::desktop {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Creates the parent folders first, so a test can lay out a nested tree one file at a time.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string read(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Absolute XDG values are used as the bases, and the web data nests inside the data folder.
TEST(AppFolders, AllLiveInFoldersNamedLumra) {
    const test::ScopedEnv data("XDG_DATA_HOME", "/data");
    const test::ScopedEnv cache("XDG_CACHE_HOME", "/cache");
    EXPECT_EQ(appDataFolder(), "/data/lumra");
    EXPECT_EQ(webDataFolder(), "/data/lumra/web");
    EXPECT_EQ(appCacheFolder(), "/cache/lumra");
}

TEST(MoveFolder, AnOldFolderMovesWholeIntoItsNewPlace) {
    TempDir dir;
    const auto old = dir.path() / "com.lumra.desktop";
    write(old / "localstorage" / "app.localstorage", "token-free page data");
    const auto target = dir.path() / "lumra" / "web";

    auto move = moveFolder(old.string(), target.string());
    ASSERT_TRUE(move.ok()) << move.error();
    EXPECT_TRUE(move.value().moved);
    EXPECT_TRUE(move.value().leftBehind.empty());
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(read(target / "localstorage" / "app.localstorage"), "token-free page data");
    // The moved folder ends up private to its owner (0700).
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all);
}

TEST(MoveFolder, NothingToMoveIsASuccessThatChangesNothing) {
    TempDir dir;
    auto move =
        moveFolder((dir.path() / "com.lumra.desktop").string(), (dir.path() / "lumra" / "web").string());
    ASSERT_TRUE(move.ok()) << move.error();
    EXPECT_FALSE(move.value().moved);
    // Not even the new folder's parent is created when there is nothing to move.
    EXPECT_FALSE(fs::exists(dir.path() / "lumra"));
}

// A newer version has already made its folder (or an older one ran again): what the new folder lacks moves
// in, what both have stays in both, and the old folder keeps only that.
TEST(MoveFolder, IntoAnExistingFolderMovesWhatItLacksAndKeepsBothCopiesOfTheRest) {
    TempDir dir;
    const auto old = dir.path() / "old";
    const auto target = dir.path() / "new";
    write(old / "localstorage" / "a", "old a");
    write(old / "localstorage" / "both", "old both");
    write(old / "hsts" / "store", "old hsts");
    write(target / "localstorage" / "both", "new both");

    auto move = moveFolder(old.string(), target.string());
    ASSERT_TRUE(move.ok()) << move.error();
    EXPECT_TRUE(move.value().moved);
    EXPECT_EQ(read(target / "localstorage" / "a"), "old a");
    EXPECT_EQ(read(target / "hsts" / "store"), "old hsts");
    EXPECT_EQ(read(target / "localstorage" / "both"), "new both");
    EXPECT_EQ(read(old / "localstorage" / "both"), "old both");
    // Only the clashing file is reported, by its full path in the old tree.
    EXPECT_EQ(move.value().leftBehind, std::vector<std::string>{(old / "localstorage" / "both").string()});
    // A subfolder the target lacked moves whole, leaving nothing of it behind.
    EXPECT_FALSE(fs::exists(old / "hsts"));
}

TEST(MoveFolder, AFolderThatCannotBeMovedIsAnErrorAndStaysWhereItIs) {
    TempDir dir;
    const auto old = dir.path() / "old";
    write(old / "localstorage" / "a", "old a");
    // A regular file sits where the target's parent folder would have to be created.
    write(dir.path() / "blocked", "a file where the new folder's parent should be");

    auto move = moveFolder(old.string(), (dir.path() / "blocked" / "web").string());
    ASSERT_FALSE(move.ok());
    // The error names the blocking path.
    EXPECT_NE(move.error().find("blocked"), std::string::npos) << move.error();
    EXPECT_EQ(read(old / "localstorage" / "a"), "old a");
}

}  // namespace
}  // namespace lumra::desktop
