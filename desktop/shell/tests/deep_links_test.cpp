// Links of the app's scheme: which opened URLs count, and which are the launch links.
#include <gtest/gtest.h>

#include "deeplink/deep_links.h"

namespace lumra::desktop::shell {
namespace {

using Links = std::vector<std::string>;

// The scheme is matched without regard to case and must open the string and be followed by "//"; a
// scheme that only shares the prefix, or appears later in a path, does not count.
TEST(DeepLinks, OnlyTheAppSchemeCounts) {
    EXPECT_TRUE(isDeepLink("lumra://auth?code=x"));
    EXPECT_TRUE(isDeepLink("LUMRA://auth"));
    EXPECT_FALSE(isDeepLink("lumra:"));
    EXPECT_FALSE(isDeepLink("lumra-app://app/index.html"));
    EXPECT_FALSE(isDeepLink("file:///home/user/lumra://x"));
    EXPECT_FALSE(isDeepLink("https://lumra.example/"));
}

// accept() returns only the app-scheme links. Before markStarted, the first accepted links become
// the launch links, and later links do not replace them.
TEST(DeepLinks, LaunchedWithALinkKeepsItForEveryAsk) {
    DeepLinks links;
    EXPECT_EQ(links.accept({"lumra://auth?code=1", "file:///tmp/x"}), Links{"lumra://auth?code=1"});
    EXPECT_EQ(links.launchUrls(), Links{"lumra://auth?code=1"});
    EXPECT_EQ(links.accept({"lumra://auth?code=2"}), Links{"lumra://auth?code=2"});
    EXPECT_EQ(links.launchUrls(), Links{"lumra://auth?code=1"});
}

// After markStarted, accepted links are still returned but none become launch links.
TEST(DeepLinks, LinksAfterAPlainStartAreNotLaunchLinks) {
    DeepLinks links;
    links.markStarted();
    EXPECT_EQ(links.accept({"lumra://auth?code=2"}), Links{"lumra://auth?code=2"});
    EXPECT_TRUE(links.launchUrls().empty());
}

}  // namespace
}  // namespace lumra::desktop::shell
