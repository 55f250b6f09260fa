// Where the view may go, and which links leave for the user's browser.
#include <gtest/gtest.h>

#include "navigation/navigation_policy.h"

namespace lumra::desktop::shell {
namespace {

TEST(NavigationPolicy, Verdicts) {
    const AppOrigins production{"lumra-app://app", std::nullopt};
    const AppOrigins development{"lumra-app://app", "http://localhost:1420"};
    using V = NavigationVerdict;
    struct Case {
        const AppOrigins* origins;
        const char* uri;
        bool gesture;
        V expected;
    } cases[] = {
        {&production, "lumra-app://app/index.html", false, V::Allow},
        {&production, "lumra-app://app", false, V::Allow},
        {&production, "lumra-app://app/meetings?id=1#top", false, V::Allow},
        {&production, "lumra-app://appx/index.html", false, V::Block},
        {&production, "lumra-app://other/index.html", false, V::Block},
        {&production, "about:blank", false, V::Allow},
        {&production, "blob:lumra-app://app/5f1c-22", false, V::Allow},
        {&production, "blob:https://example.com/5f1c-22", true, V::Block},
        {&production, "https://example.com/", true, V::OpenExternally},
        {&production, "HTTP://example.com/", true, V::OpenExternally},
        {&production, "mailto:team@example.com", true, V::OpenExternally},
        {&production, "https://example.com/", false, V::Block},  // scripted: never leaves the app
        {&production, "file:///etc/passwd", true, V::Block},
        {&production, "javascript:alert(1)", true, V::Block},
        {&production, "data:text/html,hi", true, V::Block},
        {&production, "lumra://auth?code=x", true, V::Block},
        {&production, "http://localhost:1420/", false, V::Block},  // dev server only in development builds
        {&production, "", true, V::Block},
        {&development, "http://localhost:1420/", false, V::Allow},
        {&development, "http://localhost:1420", false, V::Allow},
        {&development, "http://localhost:14200/", false, V::Block},
        {&development, "http://localhost:1420@evil.example/", false, V::Block},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decideNavigation(c.uri, c.gesture, *c.origins), c.expected)
            << c.uri << " gesture=" << c.gesture;
    }
}

}  // namespace
}  // namespace lumra::desktop::shell
