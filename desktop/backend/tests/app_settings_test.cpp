// The app's settings file through get_app_settings / set_app_settings: defaults, checks that name the key,
// keys of other versions kept, the private atomic file, the autostart entry and the change event.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_settings.h"
#include "autostart_entry.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

using namespace test;
using nlohmann::json;

// What get_app_settings answers while no file exists or the file is unusable; a null serviceUrl or
// micDevice means none is set.
const json kDefaults =
    json::parse(R"({"callPrompt":"ask","neverAskApps":[],"startAtLogin":false,"theme":"system",
    "serviceUrl":null,"recordSources":{"system":true,"microphone":true,"micDevice":null,"enhancedEchoCancel":false}})");

// Each test gets fresh private folders, a command surface that records the events it sends, and a
// capture tool path that does not exist.
class AppSettingsTest : public ::testing::Test {
  protected:
    PrivateFolders folders{true};
    RecordedEvents events;
    CommandSurface surface{[this] {
        auto o = folders.options("", "/nonexistent/lumra-capture");
        o.events = &events;
        // A path with a space, so the autostart Exec line must quote it.
        o.desktopProgram = "/opt/Lumra App/bin/lumra-desktop";
        return o;
    }()};

    fs::path file() const { return folders.config() / "lumra" / "settings.json"; }
    fs::path entry() const { return folders.config() / "autostart" / "com.lumra.desktop.desktop"; }
    json get() {
        const auto reply = surface.invoke("get_app_settings", "");
        EXPECT_TRUE(reply.ok) << reply.payload;
        return json::parse(reply.payload);
    }
    // Changes go in under settings, as set_app_settings takes them; the reply is returned
    // unchecked so tests can look at refusals.
    CommandReply set(const json& changes) {
        return surface.invoke("set_app_settings", json{{"settings", changes}}.dump());
    }
};

TEST_F(AppSettingsTest, DefaultsUntilChangedThenTheWholeObjectAndOneEvent) {
    EXPECT_EQ(get(), kDefaults);
    // Reading the defaults does not create the file.
    EXPECT_FALSE(fs::exists(file()));

    // Only the given keys change; recordSources lacks enhancedEchoCancel, which is filled in with
    // false.
    const auto changed =
        set({{"callPrompt", "auto"},
             {"neverAskApps", {"zoom", "Firefox"}},
             {"recordSources", {{"system", false}, {"microphone", true}, {"micDevice", "usb-2"}}}});
    ASSERT_TRUE(changed.ok) << changed.payload;
    json expected = kDefaults;
    expected["callPrompt"] = "auto";
    expected["neverAskApps"] = {"zoom", "Firefox"};
    // Saved with every key, as every reader expects it.
    expected["recordSources"] = {
        {"system", false}, {"microphone", true}, {"micDevice", "usb-2"}, {"enhancedEchoCancel", false}};
    EXPECT_EQ(json::parse(changed.payload), expected);
    EXPECT_EQ(get(), expected);
    // One change, one event, carrying the whole settings object.
    EXPECT_EQ(events.named("app_settings://changed"), std::vector<json>{expected});

    // The same value again changes nothing, so nobody is told.
    EXPECT_TRUE(set({{"callPrompt", "auto"}}).ok);
    // Setting the value it already has sends no second event.
    EXPECT_EQ(events.named("app_settings://changed").size(), 1u);

    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The file is private to the user: mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing else is left in the folder, so the atomic write leaves no temporary file behind.
    for (const auto& e : fs::directory_iterator(file().parent_path()))
        EXPECT_EQ(e.path(), file()) << "left behind: " << e.path();
    // Another instance (the next start) reads what was saved.
    EXPECT_EQ(readAppSettings(file().string()), expected);
}

TEST_F(AppSettingsTest, AWrongValueIsRefusedByNameAndChangesNothing) {
    struct Case {
        json changes;
        std::string reason;
    };
    // Every refusal starts with this prefix naming the argument and command, then the key at
    // fault.
    const std::string prefix = "invalid args `settings` for command `set_app_settings`: ";
    const Case cases[] = {
        {{{"callPrompt", "always"}}, "`callPrompt` must be one of \"off\", \"ask\", \"auto\""},
        {{{"theme", 1}}, "`theme` must be one of \"system\", \"light\", \"dark\""},
        {{{"startAtLogin", "yes"}}, "`startAtLogin` must be a boolean"},
        {{{"neverAskApps", "zoom"}}, "`neverAskApps` must be an array of application names"},
        {{{"neverAskApps", {"zoom", ""}}}, "`neverAskApps` must hold only non-empty application names"},
        {{{"serviceUrl", "ftp://example.com"}},
         "`serviceUrl` must start with https:// (or http:// on this machine)"},
        {{{"serviceUrl", "http://example.com"}}, "`serviceUrl` must use https unless it is on this machine"},
        {{{"serviceUrl", "https://user:pw@example.com"}},
         "`serviceUrl` must not contain a user name or password"},
        {{{"serviceUrl", "https://exa mple.com"}},
         "`serviceUrl` must not contain spaces or control characters"},
        {{{"recordSources", {{"system", true}}}}, "`recordSources` missing field `microphone`"},
        {{{"recordSources", {true, true}}},
         "`recordSources` must be an object with `system` and `microphone`"},
        // One bad key spoils the whole change.
        {{{"theme", "dark"}, {"callPrompt", 3}}, "`callPrompt` must be one of \"off\", \"ask\", \"auto\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        const auto reply = set(c.changes);
        EXPECT_FALSE(reply.ok);
        // The reply carries the exact reason, naming the key.
        EXPECT_EQ(reply.payload, prefix + c.reason);
    }
    // A settings value that is not an object is refused with a type message instead of a key.
    EXPECT_EQ(surface.invoke("set_app_settings", R"({"settings":[1]})").payload,
              prefix + "invalid type: array, expected an object");
    // After all the refusals the settings are untouched and no event was sent.
    EXPECT_EQ(get(), kDefaults);
    EXPECT_TRUE(events.all().empty());

    for (const char* url : {"https://lumra.example/", "http://127.0.0.1:8787", "http://localhost:1420/api",
                            "http://[::1]:8787"}) {
        EXPECT_TRUE(set({{"serviceUrl", url}}).ok) << url;
    }
    // null clears the service URL again.
    EXPECT_TRUE(set({{"serviceUrl", nullptr}}).ok);
}

// windowSize belongs to no known key and is kept; callPrompt 42 is unusable and reads as its
// default.
TEST_F(AppSettingsTest, KeysOfOtherVersionsAreKeptAndABrokenFileGivesTheDefaults) {
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << R"({"theme":"dark","windowSize":[800,600],"callPrompt":42})";
    json expected = kDefaults;
    expected["theme"] = "dark";
    expected["windowSize"] = {800, 600};
    EXPECT_EQ(get(), expected);  // the unusable callPrompt reads as its default
    ASSERT_TRUE(set({{"callPrompt", "off"}}).ok);
    expected["callPrompt"] = "off";
    // Saving writes back the unknown key along with the changed one.
    EXPECT_EQ(json::parse(readFile(file())), expected);

    // Truncated JSON, a non-object and an empty file all read as the defaults.
    for (const char* broken : {"{\"theme\":", "[]", ""}) {
        std::ofstream(file()) << broken;
        EXPECT_EQ(get(), kDefaults) << broken;
    }
}

TEST_F(AppSettingsTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    ASSERT_TRUE(set({{"startAtLogin", true}}).ok);
    const std::string text = readFile(entry());
    // The Exec line runs the app with --hidden, and the entry begins with the standard desktop
    // entry header.
    EXPECT_NE(text.find("\nExec=\"/opt/Lumra App/bin/lumra-desktop\" --hidden\n"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
    EXPECT_TRUE(get()["startAtLogin"]);

    // Switched off with the desktop's own tools: the setting says what the session will do.
    std::ofstream(entry(), std::ios::app) << "Hidden=true\n";
    // With Hidden=true appended, the session will not start the app, so the setting reads false.
    EXPECT_FALSE(get()["startAtLogin"]);
    // Switching on again must rewrite the entry, so the setting reads true once more.
    ASSERT_TRUE(set({{"startAtLogin", true}}).ok);
    EXPECT_TRUE(get()["startAtLogin"]);

    ASSERT_TRUE(set({{"startAtLogin", false}}).ok);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(get()["startAtLogin"]);
    // Turning off when there is no entry is still a success.
    EXPECT_TRUE(set({{"startAtLogin", false}}).ok) << "removing a missing entry";
}

TEST(AutostartEntry, ExecCarriesThePathAsTheMenuEntryDoes) {
    struct Case {
        const char* program;
        const char* exec;  // empty: refused
    };
    // A percent sign is doubled, a semicolon makes the path quoted, and a dollar sign or a newline
    // is refused.
    const Case cases[] = {
        {"/usr/bin/lumra-desktop", "Exec=/usr/bin/lumra-desktop --hidden"},
        {"lumra-desktop", "Exec=lumra-desktop --hidden"},
        {"/opt/100%/lumra-desktop", "Exec=/opt/100%%/lumra-desktop --hidden"},
        {"/opt/a;b/lumra-desktop", "Exec=\"/opt/a;b/lumra-desktop\" --hidden"},
        {"/opt/$HOME/lumra-desktop", ""},
        {"/opt/a\nb/lumra-desktop", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto text = autostartEntryText(c.program);
        if (*c.exec == '\0') {
            EXPECT_FALSE(text.ok());
            continue;
        }
        ASSERT_TRUE(text.ok()) << text.error();
        // Surrounding newlines make the check match a whole line.
        EXPECT_NE(text.value().find(std::string("\n") + c.exec + "\n"), std::string::npos) << text.value();
    }
}

TEST(AppSettingsStore, AFileThatCannotBeWrittenIsAnErrorAndKeepsTheOldSettings) {
    TempDir root;
    // A file where the settings folder should be makes saving fail.
    const fs::path blocker = root.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    AppSettingsStore store((blocker / "settings.json").string());
    // The store is used directly here, without a command surface.
    const auto changed = store.change({{"theme", "dark"}});
    ASSERT_FALSE(changed.ok());
    EXPECT_TRUE(
        changed.error().starts_with("cannot save the settings in " + (blocker / "settings.json").string()))
        << changed.error();
    // The failed change leaves the in-memory settings at the defaults.
    EXPECT_EQ(store.current(), kDefaults);
}

}  // namespace
}  // namespace lumra::desktop
