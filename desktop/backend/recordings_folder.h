#pragma once
// The folder the app's recordings live in until the interface has uploaded them: per user, private (0700),
// and lasting across reboots, unlike a temporary folder. Everything that names a recording file from the
// page goes through `confineToRecordings`, so a page can never reach any other file this way.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lumra/outcome.h"

namespace lumra::desktop {

// $XDG_DATA_HOME/lumra/recordings when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/lumra/recordings (the home from the password database when HOME is unset).
std::string recordingFolder();

// Creates `folder` (and its parents) when missing and makes it private to the user.
Outcome<std::string> ensureRecordingFolder(const std::string& folder);

// "lumra-<digits>.wav", or its channel files "lumra-<digits>.mic.wav" and "lumra-<digits>.sys.wav".
bool isRecordingFileName(std::string_view name);

// The canonical path of `path` when it names a recording file directly inside `folder` (both resolved,
// symbolic links followed); else the reason it is refused.
Outcome<std::string> confineToRecordings(const std::string& path, const std::string& folder);

struct RecordingFile {
    std::string path;
    std::uint64_t bytes;
};

struct PendingRecording {
    std::string path;                  // the mix
    std::int64_t startedAt;            // ms since 1970, from the name
    std::uint64_t bytes;               // the mix and its channel files
    bool recovered;                    // came from a journal recovered at start-up
    std::vector<RecordingFile> files;  // the mix, then those of its .mic.wav and .sys.wav that exist
};

// Every mix in `folder` except `exclude` (the one being recorded) and those with a journal beside them (not
// finished yet), newest first.
std::vector<PendingRecording> listPendingRecordings(const std::string& folder, const std::string& exclude,
                                                    const std::set<std::string>& recovered);

// Deletes the mix `path` and its channel files. Errors read "discard " + path + ": " + reason.
Outcome<Nothing> discardRecording(const std::string& path, const std::string& folder);

// "lumra-<digits>.journal" files in `folder`: recordings cut short by a crash, as the mix paths they belong
// to.
std::vector<std::string> interruptedRecordings(const std::string& folder);

}  // namespace lumra::desktop
