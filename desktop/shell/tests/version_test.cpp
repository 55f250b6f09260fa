// Release versions and their order, which decide whether an offered update is newer.
#include <gtest/gtest.h>

#include "updater/version.h"

namespace lumra::desktop::shell {
namespace {

// Each case gives two versions and the expected sign of comparing them: parts compare as numbers
// (0.1.10 after 0.1.9), a leading v is ignored, a pre-release sorts before its release, and build
// metadata after + does not count.
TEST(Version, Order) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"0.1.3", "0.1.3", 0},
        {"0.1.3", "0.1.4", -1},
        {"0.2.0", "0.1.9", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.1.10", "0.1.9", 1},
        {"v0.1.3", "0.1.3", 0},
        {"1.0.0-beta", "1.0.0", -1},
        {"1.0.0-alpha", "1.0.0-beta", -1},
        {"1.0.0-rc.2", "1.0.0-rc.10", -1},
        {"1.0.0-1", "1.0.0-alpha", -1},
        {"1.0.0-a", "1.0.0-a.1", -1},
        {"1.0.0+build.5", "1.0.0", 0},
    };
    for (const auto& c : cases) {
        const auto a = parseVersion(c.a);
        const auto b = parseVersion(c.b);
        ASSERT_TRUE(a && b) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(*a, *b), c.expected) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, so every case also checks that the order is
        // antisymmetric.
        EXPECT_EQ(compareVersions(*b, *a), -c.expected) << c.b << " vs " << c.a;
    }
}

// Too few or too many parts, a leading zero, an empty or underscored pre-release identifier, a
// leading sign, or a part too big for its integer must all fail to parse.
TEST(Version, RejectsWhatIsNotAVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b",
                             "1.2.3-a_b", "-1.2.3", "1.2.99999999999999999999"}) {
        EXPECT_FALSE(parseVersion(text)) << text;
    }
}

}  // namespace
}  // namespace lumra::desktop::shell
