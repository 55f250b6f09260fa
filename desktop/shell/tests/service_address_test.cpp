// Which service the window talks to, and the check that says whether one answers there and why not.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "local_http_server.h"
#include "net/service_address.h"
#include "net/service_check.h"

namespace lumra::desktop::shell {
namespace {

using nlohmann::json;
constexpr char kBuilt[] = "http://127.0.0.1:8787";

TEST(ChooseServiceAddress, TheVariableThenTheSettingsThenTheBuild) {
    struct Case {
        const char* label;
        const char* environment;
        json settings;
        const char* url;
        const char* source;
        bool ignored;
    };
    const std::vector<Case> cases{
        {"nothing set", nullptr, {{"serviceUrl", nullptr}}, kBuilt, "build", false},
        {"saved",
         nullptr,
         {{"serviceUrl", "https://lumra.example/"}},
         "https://lumra.example",
         "settings",
         false},
        {"variable over saved",
         "https://other.example",
         {{"serviceUrl", "https://lumra.example"}},
         "https://other.example",
         "environment",
         false},
        {"empty variable",
         "",
         {{"serviceUrl", "https://lumra.example"}},
         "https://lumra.example",
         "settings",
         false},
        // Plain http only to this machine: the address widens what the page may connect to.
        {"refused variable", "http://example.com", {{"serviceUrl", nullptr}}, kBuilt, "build", true},
        {"settings file edited by hand", nullptr, {{"serviceUrl", "ftp://x"}}, kBuilt, "build", false},
    };
    for (const auto& c : cases) {
        const auto address = chooseServiceAddress(c.environment, c.settings, kBuilt);
        EXPECT_EQ(address.url, c.url) << c.label;
        EXPECT_EQ(address.source, c.source) << c.label;
        EXPECT_EQ(!address.ignored.empty(), c.ignored) << c.label << ": " << address.ignored;
    }
    EXPECT_EQ(json::parse(serviceAddressJson(chooseServiceAddress(nullptr, json::object(), kBuilt))),
              json({{"url", kBuilt}, {"source", "build"}, {"built", kBuilt}}));
}

// A port nothing listens on: bound, then closed.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

TEST(CheckService, SaysWhetherALumraServiceAnswersAndWhyNot) {
    testing::LocalHttpServer lumra;
    lumra.answer("/api/auth/session", 200, R"({"authenticated":false})");
    testing::LocalHttpServer other;
    other.answer("/api/auth/session", 200, "<html>a web page</html>");
    testing::LocalHttpServer missing;  // answers 404 to everything

    const auto base = [](const testing::LocalHttpServer& s) {
        const auto url = s.url("/");
        return url.substr(0, url.size() - 1);
    };
    EXPECT_TRUE(checkService(base(lumra)).reachable);
    struct Case {
        std::string url;
        const char* reason;
    };
    const std::vector<Case> refused{
        {"http://127.0.0.1:" + std::to_string(closedPort()), "connection refused"},
        {base(other), "it does not answer like a Lumra service"},
        {base(missing), "it answered with HTTP status 404"},
        {"https://host.invalid", "host name not found"},
    };
    for (const auto& c : refused) {
        const auto check = checkService(c.url);
        EXPECT_FALSE(check.reachable) << c.url;
        EXPECT_EQ(check.reason, c.reason) << c.url;
    }
    EXPECT_EQ(json::parse(serviceCheckJson({false, "connection refused"})),
              json({{"reachable", false}, {"reason", "connection refused"}}));
}

}  // namespace
}  // namespace lumra::desktop::shell
