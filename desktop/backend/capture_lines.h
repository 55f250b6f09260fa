#pragma once
// The capture tool's standard-error lines that the backend acts on while it records: levels, warnings, pause
// and resume, and the microphone it opened. Each such line starts with a fixed tag after the tool's
// "lumra-capture: " prefix, so it is told apart without reading prose; every other line is left alone.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace lumra::desktop {

// "[level] mic peak=-12.1 rms=-30.4": dBFS of the last ~100 ms of one source.
struct LevelLine {
    std::string source;  // "mic" or "system"
    double peak = 0;
    double rms = 0;
};

struct DeviceNamed {
    std::string id;
    std::string name;
};

// "[WARN] …": `code` silent, sound, fallback, disk-low, disk-full or other.
struct WarningLine {
    std::string code;
    std::optional<std::string> source;  // "mic" or "system" where the line names one
    std::string message;                // the line after "[WARN] "
    std::optional<DeviceNamed> device;  // the device recorded from now on (fallback)
    std::optional<double> minutesLeft;  // disk-low
};

// "[pause] paused at 12.3 s", "[pause] resumed at 12.3 s after 5.0 s", "[pause] 5.0 s paused in all, …".
struct PauseLine {
    enum class Kind { Paused, Resumed, Total };
    Kind kind = Kind::Paused;
    double seconds = 0;    // the recording's own time of the pause or resume; the paused time for Total
    double pausedFor = 0;  // Resumed: how long that pause lasted
};

// "mic capture started: <name>" or "system capture started": the source delivers.
struct SourceStartedLine {
    std::string source;               // "mic" or "system"
    std::optional<std::string> name;  // the microphone's display name
};

using ToolLine = std::variant<std::monostate, LevelLine, WarningLine, PauseLine, SourceStartedLine>;

// One line as the tool printed it (with or without the "lumra-capture: " prefix and the line break).
ToolLine parseToolLine(std::string_view line);

// The payloads of capture://level and capture://warning.
nlohmann::json levelEvent(const LevelLine& level);
nlohmann::json warningEvent(const WarningLine& warning);

}  // namespace lumra::desktop
