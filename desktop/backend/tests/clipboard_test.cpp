// clipboard_write: through the shell's clipboard when it gave one, else through xclip / wl-copy on PATH
// (here the test double under those names).

#include <gtest/gtest.h>

#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

// Checks clipboard_write on two paths. With a ClipboardService handed to the surface, here
// RecordingClipboard, which logs every text and can be made to fail, the text goes through that
// service. Without one, it goes to an external tool found on PATH, here the capture double linked
// as xclip or wl-copy. WAYLAND_DISPLAY picks the tool: set means wl-copy, unset means xclip. As
// the expectations read it, the double writes its arguments, a newline and the piped text to the
// file named by FAKE_CLIPBOARD_OUT.
class RecordingClipboard : public ClipboardService {
  public:
    Outcome<Nothing> writeText(const std::string& text) override {
        written.push_back(text);
        // The text is logged even when failWith is set, so failed calls still show in written.
        return failWith ? Outcome<Nothing>::failure(*failWith) : succeeded();
    }
    std::vector<std::string> written;
    std::optional<std::string> failWith;
};

TEST(Clipboard, UsesTheShellsClipboardWhenGiven) {
    RecordingClipboard clipboard;
    PrivateFolders folders;
    CommandSurface surface(folders.options("", "", &clipboard));
    // Success answers JSON null, and empty text is still passed to the service.
    EXPECT_EQ(surface.invoke("clipboard_write", R"({"text":"Zoë's notes"})").payload, "null");
    EXPECT_EQ(surface.invoke("clipboard_write", R"({"text":""})").payload, "null");
    clipboard.failWith = "no display";
    const auto failed = surface.invoke("clipboard_write", R"({"text":"x"})");
    EXPECT_FALSE(failed.ok);
    // The service's failure text becomes the reply payload unchanged.
    EXPECT_EQ(failed.payload, "no display");
    EXPECT_EQ(clipboard.written, (std::vector<std::string>{"Zoë's notes", "", "x"}));
}

class ClipboardToolTest : public ::testing::Test {
  protected:
    TempDir tools;
    // PATH holds only the temp folder, so only tools the test installs can be found.
    ScopedEnv path{"PATH", tools.path().string()};
    ScopedEnv out{"FAKE_CLIPBOARD_OUT", (tools.path() / "clipboard").string()};
    PrivateFolders folders;
    CommandSurface surface{folders.options()};

    void install(const char* name) { fs::create_symlink(fakeCapturePath(), tools.path() / name); }
    std::string clipboard() { return readFile(tools.path() / "clipboard"); }
};

TEST_F(ClipboardToolTest, PipesTheTextIntoXclip) {
    ScopedEnv x11("WAYLAND_DISPLAY", std::nullopt);
    install("xclip");
    const std::string big(3 * 1024 * 1024, 'z');  // more than a pipe holds at once
    EXPECT_EQ(surface.invoke("clipboard_write", nlohmann::json{{"text", big}}.dump()).payload, "null");
    // The record is the arguments line followed by the text unchanged.
    EXPECT_EQ(clipboard(), "-selection clipboard\n" + big);
    EXPECT_EQ(surface.invoke("clipboard_write", R"({"text":""})").payload, "null");
    EXPECT_EQ(clipboard(), "-selection clipboard\n");
}

TEST_F(ClipboardToolTest, UsesWlCopyUnderWayland) {
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    install("wl-copy");
    EXPECT_EQ(surface.invoke("clipboard_write", R"({"text":"hello"})").payload, "null");
    // wl-copy gets no arguments, hence the empty first line.
    EXPECT_EQ(clipboard(), "\nhello");
}

TEST_F(ClipboardToolTest, AMissingToolIsASystemError) {
    ScopedEnv x11("WAYLAND_DISPLAY", std::nullopt);
    const auto reply = surface.invoke("clipboard_write", R"({"text":"hello"})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.payload, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lumra::desktop
