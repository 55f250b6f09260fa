// Decoding of command arguments: both forms of Sources, and errors that name the command, key and reason.

#include <gtest/gtest.h>

#include "command_args.h"
#include "command_surface.h"
#include "test_support.h"

namespace lumra::desktop {
namespace {

// Table-driven checks of CommandArgs::parse, which reads a command's JSON argument text into an
// object, and of its typed getters sources and text. CommandSurface's exact name lookup and its
// argument checks are covered too. sources accepts either an object with system and microphone,
// plus optional micDevice and enhancedEchoCancel, or an array of two or three elements in that
// order. A getter error reads invalid args `key` for command `name`: reason, while a parse error
// leaves out the key. The expected messages pin exact wording, down to type names, field names,
// element indices and lengths.
struct SourcesCase {
    const char* label;
    const char* args;
    std::optional<Sources> expected;  // nullopt: decoding must fail with `error`
    const char* error = "";
};

// Null for micDevice or enhancedEchoCancel counts as absent and unknown keys are ignored, but a
// repeated key is an error.
const SourcesCase kSourcesCases[] = {
    {"object", R"({"sources":{"system":true,"microphone":false}})", Sources{true, false, std::nullopt}},
    {"object with device", R"({"sources":{"system":true,"microphone":true,"micDevice":"usb-1"}})",
     Sources{true, true, "usb-1"}},
    {"null device", R"({"sources":{"system":false,"microphone":true,"micDevice":null}})",
     Sources{false, true, std::nullopt}},
    {"unknown key ignored", R"({"sources":{"system":false,"microphone":true,"gain":3}})",
     Sources{false, true, std::nullopt}},
    {"enhanced echo removal", R"({"sources":{"system":true,"microphone":true,"enhancedEchoCancel":true}})",
     Sources{true, true, std::nullopt, true}},
    {"enhanced echo removal null",
     R"({"sources":{"system":true,"microphone":true,"enhancedEchoCancel":null}})",
     Sources{true, true, std::nullopt, false}},
    {"enhanced echo removal type", R"({"sources":{"system":true,"microphone":true,"enhancedEchoCancel":1}})",
     std::nullopt,
     "invalid args `sources` for command `start_capture`: invalid type for field `enhancedEchoCancel`: "
     "number, "
     "expected a boolean"},
    {"array of two", R"({"sources":[true,false]})", Sources{true, false, std::nullopt}},
    {"array of three", R"({"sources":[false,true,"usb-1"]})", Sources{false, true, "usb-1"}},
    {"missing field", R"({"sources":{"system":true}})", std::nullopt,
     "invalid args `sources` for command `start_capture`: missing field `microphone`"},
    {"wrong type", R"({"sources":{"system":"yes","microphone":true}})", std::nullopt,
     "invalid args `sources` for command `start_capture`: invalid type for field `system`: string, expected "
     "a "
     "boolean"},
    {"wrong device type", R"({"sources":{"system":true,"microphone":true,"micDevice":7}})", std::nullopt,
     "invalid args `sources` for command `start_capture`: invalid type for field `micDevice`: number, "
     "expected a "
     "string or null"},
    {"duplicate field", R"({"sources":{"system":true,"microphone":true,"system":false}})", std::nullopt,
     "invalid args `sources` for command `start_capture`: duplicate field `system`"},
    {"array too short", R"({"sources":[true]})", std::nullopt,
     "invalid args `sources` for command `start_capture`: invalid length 1, expected an array of 2 or 3 "
     "elements"},
    {"array too long", R"({"sources":[true,true,null,1]})", std::nullopt,
     "invalid args `sources` for command `start_capture`: invalid length 4, expected an array of 2 or 3 "
     "elements"},
    {"array element type", R"({"sources":[true,1]})", std::nullopt,
     "invalid args `sources` for command `start_capture`: invalid type for element 1 `microphone`: number, "
     "expected a boolean"},
    {"missing argument", R"({})", std::nullopt,
     "invalid args `sources` for command `start_capture`: missing required key `sources`"},
    {"neither object nor array", R"({"sources":"both"})", std::nullopt,
     "invalid args `sources` for command `start_capture`: invalid type: string, expected an object with "
     "`system` and `microphone`, or an array of 2 or 3 elements"},
};

TEST(CommandArgs, DecodesSources) {
    for (const auto& c : kSourcesCases) {
        SCOPED_TRACE(c.label);
        const auto args = CommandArgs::parse("start_capture", c.args);
        // A parse failure is carried forward as a Sources failure, so both kinds of error meet the
        // same check.
        const auto sources =
            args.ok() ? args.value().sources("sources") : Outcome<Sources>::failure(args.error());
        // Fields are compared one by one rather than as whole Sources values.
        if (c.expected) {
            ASSERT_TRUE(sources.ok()) << sources.error();
            EXPECT_EQ(sources.value().system, c.expected->system);
            EXPECT_EQ(sources.value().microphone, c.expected->microphone);
            EXPECT_EQ(sources.value().micDevice, c.expected->micDevice);
            EXPECT_EQ(sources.value().enhancedEchoCancel, c.expected->enhancedEchoCancel);
        } else {
            ASSERT_FALSE(sources.ok());
            EXPECT_EQ(sources.error(), c.error);
        }
    }
}

struct ParseCase {
    const char* label;
    const char* args;
    const char* error;  // "" when parsing must succeed
};

// Empty text and null both parse as no arguments; anything else must be a JSON object with unique
// keys.
const ParseCase kParseCases[] = {
    {"empty text is no arguments", "", ""},
    {"null is no arguments", "null", ""},
    {"duplicate argument key", R"({"uid":"a","uid":"b"})",
     "invalid args for command `set_output_device`: duplicate key `uid`"},
    {"not an object", "[1]",
     "invalid args for command `set_output_device`: expected a JSON object of arguments, got array"},
    {"malformed", "{\"uid\":", "invalid args for command `set_output_device`: malformed JSON: "},
};

TEST(CommandArgs, ParsesTheArgumentObject) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.label);
        const auto args = CommandArgs::parse("set_output_device", c.args);
        // An empty error string marks a case that must parse.
        if (*c.error == '\0') {
            EXPECT_TRUE(args.ok());
        } else {
            ASSERT_FALSE(args.ok());
            // rfind from position 0 can only match at the start, so this is a prefix test. The
            // parser detail after the malformed case's colon is left unchecked.
            EXPECT_EQ(args.error().rfind(c.error, 0), 0u) << args.error();
        }
    }
}

TEST(CommandArgs, TextArgumentsMustBeStrings) {
    // An unexpected key such as extra does not stop parsing.
    const auto args = CommandArgs::parse("set_output_device", R"({"uid":5,"extra":true})").value();
    // A wrong type and a missing key give distinct reasons, each naming the key that was asked
    // for.
    EXPECT_EQ(args.text("uid").error(),
              "invalid args `uid` for command `set_output_device`: invalid type: number, expected a string");
    EXPECT_EQ(args.text("name").error(),
              "invalid args `name` for command `set_output_device`: missing required key `name`");
}

TEST(CommandSurface, MatchesNamesExactly) {
    test::PrivateFolders folders;
    CommandSurface surface(folders.options());
    // Lookup is exact: a changed case, a trailing space or dashes for underscores all miss, and
    // the error names the text as given.
    for (const char* name :
         {"Screen_recording_allowed", "screen_recording_allowed ", "screen-recording-allowed"}) {
        const auto reply = surface.invoke(name, "");
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.payload, std::string("command ") + name + " not found");
    }
    const auto allowed = surface.invoke("screen_recording_allowed", "{}");
    EXPECT_TRUE(allowed.ok);
    EXPECT_EQ(allowed.payload, "true");
}

TEST(CommandSurface, RefusesBadArgumentsBeforeTheBody) {
    test::PrivateFolders folders;
    CommandSurface surface(folders.options());
    // The missing value key is reported as the reply, before secret_set's body.
    const auto reply = surface.invoke("secret_set", R"({"account":"session"})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.payload, "invalid args `value` for command `secret_set`: missing required key `value`");
}

}  // namespace
}  // namespace lumra::desktop
