// Device commands run the capture tool once and answer its cleaned output; the text clean-up rules beside
// them.

#include <gtest/gtest.h>

#include "sidecar_location.h"
#include "test_support.h"
#include "text_decode.h"

namespace lumra::desktop {
namespace {

using namespace test;

// Runs the device commands list_input_devices, list_output_devices and set_output_device, which
// each start the capture tool once, against the capture double in an installed tree. Listings
// answer the tool's trimmed output as a JSON string holding JSON text. set_output_device answers
// the tool's standard error when it fails. A missing tool yields an error naming the fallback path
// in each command's own words. The same file covers locateSidecar's choice of tool and the
// lossyUtf8 and trimUnicodeWhitespace helpers.
class DeviceCommandsTest : public ::testing::Test {
  protected:
    TempDir root;
    PrivateFolders folders;
    CommandSurface surface{folders.options(makeInstalledTree(root.path()), "/nonexistent/lumra-capture")};
};

TEST_F(DeviceCommandsTest, ListingsAnswerTheTrimmedOutputWhateverTheStatus) {
    const auto inputs = surface.invoke("list_input_devices", "");
    ASSERT_TRUE(inputs.ok) << inputs.payload;
    // The payload is a JSON string whose content is itself JSON, so it is parsed twice.
    const auto text = nlohmann::json::parse(inputs.payload).get<std::string>();
    EXPECT_EQ(text,
              "{\"devices\":[{\"id\":\"mic-1\",\"name\":\"Desk \xEF\xBF\xBD mic\"}],\"default\":\"mic-1\"}");
    EXPECT_EQ(nlohmann::json::parse(text)["default"], "mic-1");

    const auto outputs = surface.invoke("list_output_devices", "{}");
    ASSERT_TRUE(outputs.ok);
    EXPECT_EQ(nlohmann::json::parse(outputs.payload).get<std::string>(),
              "{\"devices\":[{\"id\":\"speakers\",\"name\":\"Speakers\"}],\"default\":\"speakers\"}");
}

TEST_F(DeviceCommandsTest, SetOutputDeviceAnswersTheToolsStandardError) {
    EXPECT_EQ(surface.invoke("set_output_device", R"({"uid":"speakers"})").payload, "null");
    const auto unknown = surface.invoke("set_output_device", R"({"uid":"hdmi-9"})");
    EXPECT_FALSE(unknown.ok);
    // The whole standard error comes back with its lines joined by a newline, the tool's
    // non-failure line included.
    EXPECT_EQ(unknown.payload,
              "lumra-capture: looking for 'hdmi-9'\nlumra-capture [FAIL] output device 'hdmi-9' not found");
    const auto killed = surface.invoke("set_output_device", R"({"uid":"crash"})");
    EXPECT_FALSE(killed.ok);
    // Only the failure line is required here; other text may surround it.
    EXPECT_NE(killed.payload.find("[FAIL] output device 'crash' not found"), std::string::npos);
}

TEST(DeviceCommands, AMissingToolNamesThePathInEachCommandsWords) {
    TempDir empty;
    const std::string fallback = (empty.path() / "lumra-capture").string();
    PrivateFolders folders;
    CommandSurface surface(folders.options((empty.path() / "bin").string(), fallback));
    // Each command puts its action and the fallback path before this shared OS error text.
    const std::string missing = "): No such file or directory (os error 2)";
    EXPECT_EQ(surface.invoke("list_input_devices", "").payload, "list devices (" + fallback + missing);
    EXPECT_EQ(surface.invoke("list_output_devices", "").payload,
              "list output devices (" + fallback + missing);
    EXPECT_EQ(surface.invoke("set_output_device", R"({"uid":"x"})").payload,
              "set output device (" + fallback + missing);
}

TEST(SidecarLocation, PrefersTheResourceFolderElseTheFallback) {
    TempDir root;
    // With no installed tree, or with an empty resource folder, the fallback is used as given.
    EXPECT_EQ(locateSidecar((root.path() / "bin").string(), "/fallback"), "/fallback");
    EXPECT_EQ(locateSidecar("", "/fallback"), "/fallback");
    const std::string bin = makeInstalledTree(root.path());
    // canonical resolves any symlinks in the temp path, matching the resolved path locateSidecar
    // returns.
    EXPECT_EQ(locateSidecar(bin, "/fallback"),
              (fs::canonical(root.path()) / "lib/lumra/lumra-capture").string());
}

// The real lumra-capture of this build, when it has been built: found through the development fallback and
// run.
TEST(SidecarLocation, FindsAndRunsTheBuiltCaptureTool) {
    const std::string built = developmentSidecarPath();
    if (!fs::exists(built)) GTEST_SKIP() << "lumra-capture not built at " << built;
    // Points the tool at a sound server socket that does not exist, so it runs without reaching
    // real audio devices.
    ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/lumra-test-pulse");
    PrivateFolders folders;
    CommandSurface surface(folders.options());
    const auto unknown = surface.invoke("set_output_device", R"({"uid":"no-such-device-for-lumra-tests"})");
    EXPECT_FALSE(unknown.ok);
    // The absence of the launch-failure prefix shows the tool started, and its own failure text
    // must mention its name.
    EXPECT_EQ(unknown.payload.find("set output device ("), std::string::npos) << "the tool did not start";
    EXPECT_NE(unknown.payload.find("lumra-capture"), std::string::npos) << unknown.payload;
}

TEST(TextDecode, ReplacesInvalidSequencesAndTrimsUnicodeSpace) {
    const struct {
        const char* label;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain", "abc", "abc"},
        {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        {"truncated sequence is one replacement", "a\xE2\x82z", "a\xEF\xBF\xBDz"},
        {"surrogate half", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"four bytes kept", "\xF0\x9F\x8E\xA4", "\xF0\x9F\x8E\xA4"},
    };
    // A truncated sequence becomes one replacement. The surrogate half and the overlong form
    // become one replacement per byte, three and two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(lossyUtf8(c.bytes), c.expected);
    }
    // Unicode and ASCII white space is trimmed from both ends, and input of only spaces becomes
    // empty.
    EXPECT_EQ(trimUnicodeWhitespace("\xE3\x80\x80 \t{\"a\":1}\n\xC2\xA0"), "{\"a\":1}");
    EXPECT_EQ(trimUnicodeWhitespace(" \n "), "");
    EXPECT_EQ(trimUnicodeWhitespace("x\xE2\x80\x8B"),
              "x\xE2\x80\x8B");  // zero-width space is not white space
}

}  // namespace
}  // namespace lumra::desktop
