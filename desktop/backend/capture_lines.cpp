/*
 * Reads one line of the capture tool's standard error into a typed ToolLine, and builds the JSON
 * payloads of level and warning events. parseToolLine strips line breaks and the optional tool
 * prefix, then hands the rest to parseLevel, parseWarning or parsePause according to its tag, or
 * matches one of the two source-started forms. An unknown line, or a tagged line whose shape does
 * not match, gives the empty monostate. The take helpers consume from the front of a string_view
 * in place, so each parser reads its line left to right.
 */
#include "capture_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lumra::desktop {
namespace {

using nlohmann::json;

constexpr std::string_view kToolPrefix = "lumra-capture: ";
constexpr std::string_view kLevelTag = "[level] ";
constexpr std::string_view kWarnTag = "[WARN] ";
constexpr std::string_view kPauseTag = "[pause] ";
constexpr std::string_view kMicStarted = "mic capture started: ";
constexpr std::string_view kSystemStarted = "system capture started";
constexpr double kFloorDb = -100.0;

bool isSource(std::string_view word) {
    return word == "mic" || word == "system";
}

// Takes `prefix` off the front of `text`; false (and `text` unchanged) when it is not there.
bool take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A decimal number at the front of `text`, which then starts after it.
std::optional<double> takeNumber(std::string_view& text) {
    double value = 0;
    // from_chars skips no spaces and takes no leading '+', so "peak= -3" or "peak=+3" fails;
    // infinities and NaN are rejected by the finiteness check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// "<word> " at the front, for the words that name a source.
std::optional<std::string> takeSource(std::string_view& text) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos || !isSource(text.substr(0, space))) return std::nullopt;
    std::string source(text.substr(0, space));
    text.remove_prefix(space + 1);
    return source;
}

ToolLine parseLevel(std::string_view text) {
    LevelLine level;
    auto source = takeSource(text);
    // Any mismatch gives an empty ToolLine, so a malformed level line is ignored like an unknown
    // one rather than read as a zero level.
    if (!source || !take(text, "peak=")) return {};
    const auto peak = takeNumber(text);
    if (!peak || !take(text, " rms=")) return {};
    const auto rms = takeNumber(text);
    // Text left after the rms value also rejects the line.
    if (!rms || !text.empty()) return {};
    // The tool promises this range; a reader far from it must not draw a meter off its scale.
    return LevelLine{*source, std::clamp(*peak, kFloorDb, 0.0), std::clamp(*rms, kFloorDb, 0.0)};
}

// `"<old>" went away; recording from "<new name>" (<new id>), 0.42 s of silence filled`: the new device.
std::optional<DeviceNamed> fallbackDevice(std::string_view text) {
    constexpr std::string_view kFrom = "; recording from \"";
    const auto from = text.find(kFrom);
    // The last "), " ends the id, so rest spans from the new name's opening quote to just before
    // it.
    const auto close = text.rfind("), ");
    if (from == std::string_view::npos || close == std::string_view::npos || close < from)
        return std::nullopt;
    const std::string_view rest = text.substr(from + kFrom.size(), close - from - kFrom.size());
    const auto split = rest.rfind("\" (");
    if (split == std::string_view::npos) return std::nullopt;
    // For `"A" went away; recording from "USB Mic" (hw:1), 0.42 s of silence filled`, rest is `USB
    // Mic" (hw:1`, giving id "hw:1" and name "USB Mic".
    return DeviceNamed{std::string(rest.substr(split + 3)), std::string(rest.substr(0, split))};
}

ToolLine parseWarning(std::string_view text) {
    WarningLine warning{"other", std::nullopt, std::string(text), std::nullopt, std::nullopt};
    std::string_view rest = text;
    // A code matches only at the very front; if its word before ": " is not mic or system, the
    // search stops and the line stays "other".
    for (std::string_view code : {"silent ", "sound ", "fallback "}) {
        std::string_view tail = rest;
        if (!take(tail, code)) continue;
        const auto colon = tail.find(": ");
        if (colon == std::string_view::npos || !isSource(tail.substr(0, colon))) break;
        warning.code = std::string(code.substr(0, code.size() - 1));
        warning.source = std::string(tail.substr(0, colon));
        if (warning.code == "fallback") {
            warning.device = fallbackDevice(tail.substr(colon + 2));
            // A fallback whose new device cannot be read is reported as "other", so a "fallback"
            // code always carries a device.
            if (!warning.device) warning.code = "other";
        }
        return warning;
    }
    if (take(rest, "disk low: ")) {
        // "disk low: 12.5 min left" gives minutesLeft 12.5; without " min" after the number the
        // code stays "other", while the message is kept either way.
        if (auto minutes = takeNumber(rest); minutes && rest.starts_with(" min")) {
            warning.code = "disk-low";
            warning.minutesLeft = *minutes;
        }
    } else if (rest.starts_with("disk full: ")) {
        warning.code = "disk-full";
    }
    return warning;
}

ToolLine parsePause(std::string_view text) {
    PauseLine pause;
    if (take(text, "paused at ")) {
        const auto at = takeNumber(text);
        if (!at || text != " s") return {};
        pause.seconds = *at;
        return pause;
    }
    if (take(text, "resumed at ")) {
        const auto at = takeNumber(text);
        if (!at || !take(text, " s after ")) return {};
        const auto lasted = takeNumber(text);
        if (!lasted || text != " s") return {};
        return PauseLine{PauseLine::Kind::Resumed, *at, *lasted};
    }
    // Neither paused nor resumed: only the total form is left, and its text after " s paused in
    // all" is not checked.
    const auto total = takeNumber(text);
    if (!total || !text.starts_with(" s paused in all")) return {};
    return PauseLine{PauseLine::Kind::Total, *total, 0};
}

}  // namespace

ToolLine parseToolLine(std::string_view line) {
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    // The prefix is optional, so a missing one is not an error.
    take(line, kToolPrefix);
    if (take(line, kLevelTag)) return parseLevel(line);
    if (take(line, kWarnTag)) return parseWarning(line);
    if (take(line, kPauseTag)) return parsePause(line);
    if (take(line, kMicStarted)) return SourceStartedLine{"mic", std::string(line)};
    // The system form must be the whole line, while the mic form carries the device's name after
    // its tag.
    if (line == kSystemStarted) return SourceStartedLine{"system", std::nullopt};
    return {};
}

nlohmann::json levelEvent(const LevelLine& level) {
    // One decimal, as the tool prints it, whatever the binary value of the parsed number.
    const auto tenth = [](double db) { return std::round(db * 10.0) / 10.0; };
    return {{"source", level.source}, {"peak", tenth(level.peak)}, {"rms", tenth(level.rms)}};
}

nlohmann::json warningEvent(const WarningLine& warning) {
    json event = {{"code", warning.code},
                  {"source", warning.source ? json(*warning.source) : json(nullptr)},
                  {"message", warning.message},
                  {"device", warning.device ? json{{"id", warning.device->id}, {"name", warning.device->name}}
                                            : json(nullptr)}};
    // Only disk-low warnings carry minutesLeft; every other code leaves the key out.
    if (warning.minutesLeft) event["minutesLeft"] = *warning.minutesLeft;
    return event;
}

}  // namespace lumra::desktop
