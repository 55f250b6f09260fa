/*
 * Tests the device helpers against a fake platform: the JSON listing of devices, the choice of a
 * built-in microphone from device properties and ports, the default microphone choice with its
 * one-line announcement, and the modes that list devices or set the default output. Each test
 * describes its machine in a FakeScript (devices, a listing error or a refused status), wraps it
 * in a FakePlatform, and captures stdout or stderr with StreamCapture. Each capture is restored
 * before its text is read.
 */
#include <gtest/gtest.h>

#include "capture_test_support.h"
#include "devices/default_mic.h"
#include "devices/device_list_json.h"
#include "devices/device_modes.h"
#include "platform/fake/fake_platform.h"

namespace lumra {
namespace {

using lumra::testing::StreamCapture;
using platform::DeviceInfo;
using platform::DeviceList;
using platform::FakePlatform;
using platform::FakeScript;

// Every device gets 48000 Hz, two channels and the name "<id> name"; the expected JSON strings
// below rely on that name form.
DeviceInfo device(std::string id, std::map<std::string, std::string> properties = {},
                  std::optional<platform::DevicePort> port = std::nullopt) {
    return {id, id + " name", 48000, 2, std::move(properties), std::move(port)};
}

TEST(DeviceListJson, IsCompactWithTheNamedKeys) {
    // The second id contains double quotes, so the expected text shows them backslash-escaped in
    // both the id and the derived name.
    DeviceList list{{device("speakers"), device("usb \"dac\"")}, "speakers"};
    EXPECT_EQ(deviceListJson(list),
              R"({"default":"speakers","devices":[{"id":"speakers","name":"speakers name"},)"
              R"({"id":"usb \"dac\"","name":"usb \"dac\" name"}]})");
    // An empty listing still yields both keys, with "default" as an empty string and "devices" as
    // an empty array.
    EXPECT_EQ(deviceListJson({}), R"({"default":"","devices":[]})");
}

TEST(DeviceListJson, FallsBackToAnEmptyDocumentWhenANameIsNotText) {
    DeviceList list{{{"bad", "\xff\xfe", 0, 0, {}, std::nullopt}}, "bad"};
    EXPECT_EQ(deviceListJson(list), R"({"devices":[],"default":""})");
}

TEST(BuiltInInput, OnlyAnInternalMicrophoneThatIsThereCounts) {
    const DeviceInfo bluetooth =
        device("bt", {{"device.bus", "bluetooth"}, {"device.form_factor", "internal"}});
    const DeviceInfo bluez5 = device("bz", {{"device.api", "bluez5"}, {"device.bus", "pci"}});
    const DeviceInfo usb = device("usb", {{"device.bus", "usb"}});
    const DeviceInfo pci = device("pci", {{"device.bus", "pci"}});
    const DeviceInfo onboard = device("soc", {{"device.bus", "platform"}});
    // A USB bus does not disqualify it: the internal form factor alone makes it the choice in the
    // first case.
    const DeviceInfo internal = device("int", {{"device.form_factor", "internal"}, {"device.bus", "usb"}});
    const DeviceInfo internalPort =
        device("port", {{"device.bus", "pci"}}, platform::DevicePort{"analog-input-internal-mic", false});
    // Same port name as internalPort but with the flag set, and the case expects no choice, so a
    // set flag rules the device out.
    const DeviceInfo unplugged =
        device("unplugged", {{"device.bus", "pci"}, {"device.form_factor", "internal"}},
               platform::DevicePort{"analog-input-internal-mic", true});
    struct Case {
        const char* label;
        std::vector<DeviceInfo> inputs;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"internal wins over an earlier onboard one", {bluetooth, pci, internal}, "int"},
        {"an active internal-microphone port", {usb, pci, internalPort}, "port"},
        {"an onboard bus alone is no built-in microphone", {usb, bluez5, onboard, pci}, std::nullopt},
        {"nothing plugged in behind the port", {unplugged, usb}, std::nullopt},
        {"Bluetooth never counts", {bluetooth, bluez5}, std::nullopt},
        {"a USB microphone is not built in", {usb}, std::nullopt},
        {"nothing listed", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each listing has an empty default id, so the choice can rest only on properties and
        // ports.
        auto chosen = builtInInput({c.inputs, ""});
        // Reducing the result to its id or nullopt lets a wrong device and a missing one both show
        // in the failure, labelled with the case.
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.expected) << c.label;
    }
}

TEST(DefaultMicDevice, AnnouncesTheBuiltInChoiceOnly) {
    FakeScript headset;
    headset.inputs = {{device("bluez_source.x", {{"device.api", "bluez"}}),
                       device("pci", {{"device.bus", "pci"}, {"device.form_factor", "internal"}})},
                      "bluez_source.x"};
    // A desktop PC: the onboard line-in (nothing plugged in) and a USB microphone as the default.
    FakeScript desktopPc;
    desktopPc.inputs = {{device("alsa_input.pci-0000_00_1f.3.analog-stereo", {{"device.bus", "pci"}},
                                platform::DevicePort{"analog-input-linein", true}),
                         device("alsa_input.usb-mic", {{"device.bus", "usb"}})},
                        "alsa_input.usb-mic"};
    FakeScript usbOnly;
    usbOnly.inputs = {{device("usb1", {{"device.bus", "usb"}}), device("usb2", {{"device.bus", "usb"}})},
                      "usb2"};
    FakeScript failing;
    failing.listError = "Connection refused";
    struct Case {
        const char* label;
        FakeScript script;
        std::optional<std::string> expected;
        std::string line;
    };
    // Each case gets its own FakePlatform and stderr capture; `line` is the exact stderr expected,
    // and empty means no announcement at all.
    for (const Case& c : std::vector<Case>{
             {"built-in over a Bluetooth default", headset, "pci",
              "lumra-capture: default mic → built-in (pci name) to avoid Bluetooth HFP downgrade\n"},
             {"the system default otherwise", usbOnly, "usb2", ""},
             {"a desktop PC's USB microphone over its empty line-in", desktopPc, "alsa_input.usb-mic", ""},
             {"nothing without a server", failing, std::nullopt, ""},
         }) {
        FakePlatform fake(c.script);
        StreamCapture err(STDERR_FILENO);
        auto chosen = defaultMicDevice(fake);
        // Restored before the expectations, so their failure messages reach the real stderr rather
        // than the capture.
        err.restore();
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.expected) << c.label;
        EXPECT_EQ(err.text(), c.line) << c.label;
    }
}

// Two outputs with "speakers" as the default, plus one input, so an input id can be tried as an
// output.
FakeScript twoOutputs() {
    FakeScript script;
    script.outputs = {{device("speakers"), device("headphones")}, "speakers"};
    script.inputs = {{device("mic")}, "mic"};
    return script;
}

TEST(DeviceModes, ListingsPrintOneDocumentAndNothingElse) {
    FakePlatform fake(twoOutputs());
    StreamCapture out(STDOUT_FILENO);
    EXPECT_EQ(listOutputDevices(fake), 0);
    out.restore();
    EXPECT_EQ(out.text(), R"({"default":"speakers","devices":[{"id":"speakers","name":"speakers name"},)"
                          R"({"id":"headphones","name":"headphones name"}]})");

    FakeScript failing;
    failing.listError = "Connection refused";
    FakePlatform down(failing);
    StreamCapture out2(STDOUT_FILENO);
    StreamCapture err(STDERR_FILENO);
    // Listing still returns 0 when the server is down: the warning goes to stderr and stdout gets
    // the fallback document.
    EXPECT_EQ(listInputDevices(down), 0);
    err.restore();
    out2.restore();
    EXPECT_EQ(out2.text(), R"({"devices":[],"default":""})");
    EXPECT_EQ(err.text(), "lumra-capture: [WARN] audio devices: Connection refused\n");
}

TEST(DeviceModes, SwitchesOnlyToAListedOutput) {
    FakePlatform fake(twoOutputs());
    EXPECT_EQ(setOutputDevice(fake, "headphones"), 0);
    EXPECT_EQ(setOutputDevice(fake, "speakers"), 0);
    // The fake records each accepted switch in order, so both switches must have reached it.
    EXPECT_EQ(fake.defaultOutputRequests(), (std::vector<std::string>{"headphones", "speakers"}));
    // "mic" exists only as an input, so it is not found among the outputs; the anchored pattern
    // requires that single line and nothing else on stderr, with exit code 1.
    EXPECT_EXIT(setOutputDevice(fake, "mic"), ::testing::ExitedWithCode(1),
                "^lumra-capture \\[FAIL\\] output device 'mic' not found\n$");
    FakeScript refusing = twoOutputs();
    // The fake's call to set the default output returns status 7, which the failure message must
    // quote.
    refusing.setDefaultStatus = 7;
    FakePlatform refused(refusing);
    EXPECT_EXIT(setOutputDevice(refused, "headphones"), ::testing::ExitedWithCode(1),
                "^lumra-capture \\[FAIL\\] could not set default output device \\(status 7\\)\n$");
}

}  // namespace
}  // namespace lumra
