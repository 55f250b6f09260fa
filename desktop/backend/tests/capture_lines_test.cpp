// The capture tool's tagged standard-error lines, read as the backend reads them; anything else is left
// alone.

#include <gtest/gtest.h>

#include "capture_lines.h"

namespace lumra::desktop {
namespace {

using nlohmann::json;

// Table-driven checks of parseToolLine, which turns one standard-error line of the capture tool
// into a ToolLine variant. They also cover levelEvent and warningEvent, which turn the level and
// warning alternatives into JSON payloads. eventOf joins the two steps, so each EventCase compares
// a single JSON value, with null for a line that must yield no event. Pause lines and
// source-started lines are taken straight out of the variant with get_if or get. The cases show
// that the tool's prefix and a trailing newline are both optional.
struct EventCase {
    const char* line;
    json event;  // capture://level or capture://warning payload; null: not such a line
};

// Maps any alternative other than LevelLine or WarningLine, such as a pause or source-started
// line, to JSON null, so one EXPECT_EQ covers both hits and misses.
json eventOf(const ToolLine& parsed) {
    if (const auto* level = std::get_if<LevelLine>(&parsed)) return levelEvent(*level);
    if (const auto* warning = std::get_if<WarningLine>(&parsed)) return warningEvent(*warning);
    return nullptr;
}

// A level line needs a known source (mic or system), then peak, then rms, in exactly that shape.
// Values outside 0 to -100 are clamped: peak 3.5 becomes 0.0 and rms -250 becomes -100.0. An
// unknown source, a missing or extra field, or nan gives no event.
TEST(CaptureLines, LevelsAndWarnings) {
    // Every warning payload here carries code, source, message and device, with null where a field
    // does not apply, and message is the text after the [WARN] tag. For fallback, the device id is
    // the last parenthesised group and the name is the last quoted name, inner quotes included;
    // "(2)" inside the first name is ignored. disk-low adds minutesLeft, 25 here.
    const EventCase cases[] = {
        {"lumra-capture: [level] mic peak=-12.1 rms=-30.4\n",
         {{"source", "mic"}, {"peak", -12.1}, {"rms", -30.4}}},
        {"[level] system peak=-100.0 rms=-100.0", {{"source", "system"}, {"peak", -100.0}, {"rms", -100.0}}},
        // Out of the promised range: held to it.
        {"[level] mic peak=3.5 rms=-250", {{"source", "mic"}, {"peak", 0.0}, {"rms", -100.0}}},
        {"[level] speaker peak=-1 rms=-2", nullptr},
        {"[level] mic peak=-1", nullptr},
        {"[level] mic peak=-1 rms=-2 extra", nullptr},
        {"[level] mic peak=nan rms=-2", nullptr},
        {"lumra-capture: [WARN] silent mic: no sound for 30 s",
         {{"code", "silent"},
          {"source", "mic"},
          {"message", "silent mic: no sound for 30 s"},
          {"device", nullptr}}},
        {"lumra-capture: [WARN] sound system: sound again after 42.5 s",
         {{"code", "sound"},
          {"source", "system"},
          {"message", "sound system: sound again after 42.5 s"},
          {"device", nullptr}}},
        {R"(lumra-capture: [WARN] fallback mic: "USB (2) headset" went away; recording from "Built-in "Pro" mic" (alsa_input.pci-0000_00_1f.3), 0.42 s of silence filled)",
         {{"code", "fallback"},
          {"source", "mic"},
          {"message",
           R"(fallback mic: "USB (2) headset" went away; recording from "Built-in "Pro" mic" (alsa_input.pci-0000_00_1f.3), 0.42 s of silence filled)"},
          {"device", {{"id", "alsa_input.pci-0000_00_1f.3"}, {"name", "Built-in \"Pro\" mic"}}}}},
        {"lumra-capture: [WARN] disk low: 25 min of recording space left in "
         "/home/u/.local/share/lumra/recordings",
         {{"code", "disk-low"},
          {"source", nullptr},
          {"message", "disk low: 25 min of recording space left in /home/u/.local/share/lumra/recordings"},
          {"device", nullptr},
          {"minutesLeft", 25}}},
        {"lumra-capture: [WARN] disk full: stopped taking samples after 1234.5 s; finishing what was "
         "recorded",
         {{"code", "disk-full"},
          {"source", nullptr},
          {"message", "disk full: stopped taking samples after 1234.5 s; finishing what was recorded"},
          {"device", nullptr}}},
        // Other warnings pass on as they are; a tag-like word without its shape is not a tag.
        {"lumra-capture: [WARN] sound server lost (Connection terminated); recording again when it is back",
         {{"code", "other"},
          {"source", nullptr},
          {"message", "sound server lost (Connection terminated); recording again when it is back"},
          {"device", nullptr}}},
        {"lumra-capture: [WARN] fallback speakers: gone",
         {{"code", "other"},
          {"source", nullptr},
          {"message", "fallback speakers: gone"},
          {"device", nullptr}}},
        {"lumra-capture: format[mic]: 4", nullptr},
        {"lumra-capture: wrote 48000 frames @ 48000Hz → /x.wav", nullptr},
    };
    for (const auto& c : cases) {
        // The table has no case names, so the raw line labels any failure.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(eventOf(parseToolLine(c.line)), c.event);
    }
}

// Pause lines come in three kinds: paused at T s, resumed at T s after D s, and D s paused in all.
// A non-number, a resumed line without its after clause, and trailing words are each refused.
TEST(CaptureLines, PausesAndStartedSources) {
    // Returns the PauseLine alternative, or nullopt for any other alternative, so refused lines
    // test as false.
    const auto pause = [](const char* line) -> std::optional<PauseLine> {
        const ToolLine parsed = parseToolLine(line);
        if (const auto* p = std::get_if<PauseLine>(&parsed)) return *p;
        return std::nullopt;
    };
    const auto paused = pause("lumra-capture: [pause] paused at 123.456 s");
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->kind, PauseLine::Kind::Paused);
    EXPECT_DOUBLE_EQ(paused->seconds, 123.456);
    const auto resumed = pause("lumra-capture: [pause] resumed at 123.456 s after 5.012 s");
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->kind, PauseLine::Kind::Resumed);
    EXPECT_DOUBLE_EQ(resumed->pausedFor, 5.012);
    // For Total the single number lands in seconds, the same field Paused uses.
    const auto total = pause("lumra-capture: [pause] 5.012 s paused in all, left out of the files");
    ASSERT_TRUE(total);
    EXPECT_EQ(total->kind, PauseLine::Kind::Total);
    EXPECT_DOUBLE_EQ(total->seconds, 5.012);
    for (const char* bad :
         {"[pause] paused at soon", "[pause] resumed at 1 s", "[pause] paused at 1 s later"})
        EXPECT_FALSE(pause(bad)) << bad;

    // std::get throws if the line parsed as any other alternative, which fails the test. The name
    // is everything after the colon, parentheses included.
    const auto mic =
        std::get<SourceStartedLine>(parseToolLine("lumra-capture: mic capture started: Desk Mic (USB)"));
    EXPECT_EQ(mic.source, "mic");
    EXPECT_EQ(mic.name, "Desk Mic (USB)");
    // Without a colon and name, the name stays nullopt and the trailing newline does not reach the
    // source.
    const auto system = std::get<SourceStartedLine>(parseToolLine("lumra-capture: system capture started\n"));
    EXPECT_EQ(system.source, "system");
    EXPECT_EQ(system.name, std::nullopt);
}

}  // namespace
}  // namespace lumra::desktop
