#pragma once
// The files of a recording and which microphone it records from, decided here once for the capture tool
// and the desktop backend. The interface spells the same facts in contracts/src/recordingFiles.ts; a test
// runs both on one table of cases and holds them to agree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumra {

// The mix of a recording started at t is "lumra-" + t in milliseconds since 1970 + ".wav".
inline constexpr std::string_view kRecordingPrefix = "lumra-";
inline constexpr std::string_view kMixSuffix = ".wav";
inline constexpr std::string_view kJournalSuffix = ".journal";
// The labels of the channel files beside a mix: the microphone and what the computer played.
inline constexpr std::string_view kMicLabel = "mic";
inline constexpr std::string_view kSystemLabel = "sys";
// At most this many digits in a mix's name: milliseconds since 1970 fit in 13 for thousands of years.
inline constexpr std::size_t kMaxStartDigits = 18;

// The path less a final ".wav" (case-sensitive), the base of every file of the recording.
inline std::string recordingBase(std::string_view path) {
    if (path.ends_with(kMixSuffix)) path.remove_suffix(kMixSuffix.size());
    return std::string(path);
}

// "/x/rec.wav" with "mic" is "/x/rec.mic.wav"; a path without ".wav" gets the ending added.
inline std::string channelPath(std::string_view path, std::string_view label) {
    return recordingBase(path) + "." + std::string(label) + std::string(kMixSuffix);
}

// Where the capture tool keeps the samples while it records: "/x/rec.wav" -> "/x/rec.journal".
inline std::string journalPath(std::string_view path) {
    return recordingBase(path) + std::string(kJournalSuffix);
}

inline std::string mixFileName(std::int64_t startedAtMs) {
    return std::string(kRecordingPrefix) + std::to_string(startedAtMs) + std::string(kMixSuffix);
}

// The digits of a file name "lumra-<digits><suffix>", or empty for any other name.
inline std::string_view startDigitsOf(std::string_view name, std::string_view suffix = kMixSuffix) {
    if (!name.starts_with(kRecordingPrefix) || !name.ends_with(suffix)) return {};
    name.remove_prefix(kRecordingPrefix.size());
    name.remove_suffix(suffix.size());
    if (name.empty() || name.size() > kMaxStartDigits ||
        name.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    return name;
}

// The microphone to record from: a device id, or nullopt for the default microphone (no id, or an empty one).
inline std::optional<std::string> chosenMicrophone(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    return id;
}

}  // namespace lumra
