// Where downloads land: a usable name from whatever the page suggests, and never an existing file.
#include <gtest/gtest.h>

#include <set>

#include "downloads/download_names.h"

namespace lumra::desktop::shell {
namespace {

namespace fs = std::filesystem;

// Keeps only the last path component, replaces control characters with '_', and trims spaces and
// leading or trailing dots, falling back to "download". The stem is cut so the name fits in 255
// bytes: 251 + ".csv" = 255. A two-byte é that would straddle the cut is dropped whole, giving 254
// bytes.
TEST(DownloadNames, SafeFileName) {
    const std::string longStem(300, 'a');
    struct Case {
        std::string suggested;
        std::string expected;
    } cases[] = {
        {"q3-planning-transcript.csv", "q3-planning-transcript.csv"},
        {"Notes – “final”.csv", "Notes – “final”.csv"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\nb\tc.csv", "a_b_c.csv"},
        {"  report.csv. ", "report.csv"},
        {"", "download"},
        {"..", "download"},
        {"dir/", "download"},
        {longStem + ".csv", std::string(251, 'a') + ".csv"},
        {std::string(250, 'a') + "ébbbbb.csv", std::string(250, 'a') + ".csv"},  // never half a character
    };
    for (const auto& c : cases) EXPECT_EQ(safeFileName(c.suggested), c.expected) << c.suggested;
}

// Slashes become "-" and leading dots are dropped, so "../secrets" gives "-secrets". A blank or
// slash-only title falls back to "Meeting notes", and a long title is cut to 251 bytes.
TEST(DownloadNames, PrintBaseName) {
    struct Case {
        std::string title;
        std::string expected;
    } cases[] = {
        {"Roadmap review", "Roadmap review"},
        {"Q3 / Q4 plan", "Q3 - Q4 plan"},
        {"../secrets", "-secrets"},
        {"  ", "Meeting notes"},
        {"/", "Meeting notes"},
        {"مراجعة الخطة", "مراجعة الخطة"},
        {std::string(260, 'a'), std::string(251, 'a')},  // ".pdf" still fits in 255 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(printBaseName(c.title), c.expected) << c.title;
}

// Tries the name itself, then "stem (n).ext" from 2 upward. Only the last extension is kept apart,
// giving "archive.tar (2).gz". The stem shrinks so the numbered name still fits: 247 + " (2)" +
// ".csv" = 255 bytes.
TEST(DownloadNames, FreeDestinationNumbersTakenNames) {
    const fs::path folder = "/home/u/Downloads";
    struct Case {
        std::string name;
        std::set<std::string> taken;
        std::string expected;
    } cases[] = {
        {"notes.csv", {}, "notes.csv"},
        {"notes.csv", {"notes.csv"}, "notes (2).csv"},
        {"notes.csv", {"notes.csv", "notes (2).csv", "notes (3).csv"}, "notes (4).csv"},
        {"notes.csv", {"notes (2).csv"}, "notes.csv"},
        {"README", {"README"}, "README (2)"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
        {std::string(251, 'a') + ".csv",
         {std::string(251, 'a') + ".csv"},
         std::string(247, 'a') + " (2).csv"},
    };
    for (const auto& c : cases) {
        // The existence check reports a file as taken only for paths inside `folder`, so a name is
        // taken only when it appears in `c.taken`.
        const auto path = freeDestination(folder, c.name, [&](const fs::path& p) {
            return p.parent_path() == folder && c.taken.count(p.filename().string()) > 0;
        });
        EXPECT_EQ(path, folder / c.expected) << c.name;
    }
}

// The given folder is used when it is neither null nor empty; otherwise the result is "Downloads"
// under the home folder.
TEST(DownloadNames, Folder) {
    EXPECT_EQ(downloadFolder("/home/u/Téléchargements", "/home/u"), fs::path("/home/u/Téléchargements"));
    EXPECT_EQ(downloadFolder(nullptr, "/home/u"), fs::path("/home/u/Downloads"));
    EXPECT_EQ(downloadFolder("", "/home/u"), fs::path("/home/u/Downloads"));
}

}  // namespace
}  // namespace lumra::desktop::shell
