// open_external: which addresses are let through, and that an accepted one reaches the default handler as one
// argument. The handler is the test double, registered as this test's default browser and mail program.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "external_url.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;

TEST(ExternalUrl, AllowsOnlyWebAndMailAddresses) {
    for (const char* ok : {"https://lumra.app/sign-in?state=a%20b", "http://localhost:1420/",
                           "HTTPS://Lumra.app", "mailto:help@lumra.app?subject=Hi"}) {
        EXPECT_TRUE(checkOpenable(ok).ok()) << ok;
    }
    const struct {
        const char* url;
        const char* reason;
    } refused[] = {
        {"file:///etc/passwd", "only http:, https: and mailto: addresses can be opened"},
        {"javascript:alert(1)", "only http:, https: and mailto: addresses can be opened"},
        {"lumra://auth/callback", "only http:, https: and mailto: addresses can be opened"},
        {"/home/user/run.sh", "not a valid address"},
        {"https:///nohost", "the address has no host"},
        {"https://exa mple.com", "not a valid address"},
        {"", "not a valid address"},
    };
    for (const auto& c : refused) {
        const auto checked = checkOpenable(c.url);
        ASSERT_FALSE(checked.ok()) << c.url;
        const std::string& why = checked.error();
        EXPECT_EQ(why.rfind("refusing to open \"" + std::string(c.url) + "\": " + c.reason, 0), 0u) << why;
    }
}

// Registers the test double as handler of https and mailto for this process (GIO reads these on first use).
class DefaultHandlerTest : public ::testing::Test {
  protected:
    TempDir home;
    ScopedEnv dataHome{"XDG_DATA_HOME", (home.path() / "data").string()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (home.path() / "none").string()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    ScopedEnv configDirs{"XDG_CONFIG_DIRS", (home.path() / "none").string()};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};
    ScopedEnv browserOut{"FAKE_BROWSER_OUT", (home.path() / "opened").string()};

    void SetUp() override {
        fs::create_directories(home.path() / "data" / "applications");
        fs::create_directories(home.path() / "config");
        // Started as "fake-browser", the double writes its arguments to FAKE_BROWSER_OUT.
        fs::create_symlink(fakeCapturePath(), home.path() / "fake-browser");
        std::ofstream(home.path() / "data" / "applications" / "lumra-test-handler.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test handler\nExec="
            << (home.path() / "fake-browser").string()
            << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
        std::ofstream(home.path() / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=lumra-test-handler.desktop\n"
               "x-scheme-handler/mailto=lumra-test-handler.desktop\n";
    }

    std::string awaitOpened() {
        const fs::path out = home.path() / "opened";
        for (int i = 0; i < 500 && !fs::exists(out); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return readFile(out);
    }
};

TEST_F(DefaultHandlerTest, HandsAnAcceptedAddressToTheDefaultHandlerUnchanged) {
    PrivateFolders folders;
    CommandSurface surface(folders.options());
    const std::string url = "https://lumra.app/a b?x=1;$(touch /tmp/pwned)";
    const auto refused = surface.invoke("open_external", R"({"url":"file:///etc/passwd"})");
    EXPECT_FALSE(refused.ok);
    // The space makes the address invalid: it is refused, not split into two arguments.
    EXPECT_FALSE(surface.invoke("open_external", nlohmann::json{{"url", url}}.dump()).ok);

    const std::string good = "https://lumra.app/auth?next=%2Fvault&x=$(id)";
    const auto opened = surface.invoke("open_external", nlohmann::json{{"url", good}}.dump());
    ASSERT_TRUE(opened.ok) << opened.payload;
    EXPECT_EQ(opened.payload, "null");
    EXPECT_EQ(awaitOpened(), good + "\n");
}

}  // namespace
}  // namespace lumra::desktop
