// The page's Content-Security-Policy: scripts only from the app, connections only to the configured places.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "assets/content_policy.h"

namespace lumra::desktop::shell {
namespace {

// directive → its sources, as one string
std::map<std::string, std::string> directives(const std::string& policy) {
    // Splits the policy on ';', takes the first word after any leading spaces as the directive and
    // the rest as its sources. For example " script-src 'self'" maps "script-src" to "'self'", and
    // a directive with no sources maps to "".
    std::map<std::string, std::string> out;
    std::stringstream in(policy);
    std::string part;
    while (std::getline(in, part, ';')) {
        const auto start = part.find_first_not_of(' ');
        const auto space = part.find(' ', start);
        out[part.substr(start, space - start)] = space == std::string::npos ? "" : part.substr(space + 1);
    }
    return out;
}

// Only http and https URLs give an origin of scheme, host and port, with the path and query
// dropped. A URL containing ';' or a quote gives "", because those characters would end or quote a
// directive in the policy text.
TEST(ContentPolicy, OriginsOfUrls) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.lumra.app/v1/", "https://api.lumra.app"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"http://localhost:8787/blob?x=1", "http://localhost:8787"},
        {"ftp://x", ""},
        {"", ""},
        {"https://evil.example; script-src *", ""},
        {"https://a'b", ""},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(originOf(url), origin) << url;
}

TEST(ContentPolicy, ScriptsOnlyFromTheAppAndConnectionsOnlyToTheService) {
    // Only the origins of the four sources go into connect-src: the upload URL's path is dropped,
    // and the empty fourth source adds nothing.
    ContentPolicySources production{"https://api.lumra.app", "https://blob.lumra-storage.com/upload",
                                    "https://eu.analytics.example", ""};
    const auto d = directives(contentSecurityPolicy(production));
    EXPECT_EQ(d.at("script-src"), "'self'");
    EXPECT_EQ(d.at("default-src"), "'self'");
    EXPECT_EQ(d.at("object-src"), "'none'");
    EXPECT_EQ(d.at("frame-src"), "'none'");
    EXPECT_EQ(d.at("base-uri"), "'none'");
    EXPECT_EQ(d.at("connect-src"),
              "'self' https://api.lumra.app https://blob.lumra-storage.com https://eu.analytics.example");

    // A service on loopback is the development stand-in, whose port can change at run time; loopback only.
    ContentPolicySources standIn{"http://127.0.0.1:8787", "", "", "http://localhost:1420"};
    const auto dev = directives(contentSecurityPolicy(standIn));
    EXPECT_EQ(dev.at("script-src"), "'self'");
    EXPECT_EQ(dev.at("connect-src"),
              "'self' http://127.0.0.1:8787 http://127.0.0.1:* http://localhost:* http://[::1]:* "
              "http://localhost:1420 ws://localhost:1420");
}

}  // namespace
}  // namespace lumra::desktop::shell
