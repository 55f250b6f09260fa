/*
 * Knows how the recordings folder is laid out: a recording is a mix named "lumra-<digits>" plus
 * optional mic and system channel files beside it, and a journal file beside a mix marks it as
 * unfinished. confineToRecordings resolves both the path and the folder with realpath and accepts
 * only a file directly in the folder whose name fits one of those patterns; discardRecording
 * passes through it before deleting. listPendingRecordings and interruptedRecordings scan the
 * folder themselves: the first skips mixes that have a journal, and the second turns each journal
 * back into the name of its mix.
 */
#include "recordings_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app_folders.h"
#include "lumra/recording_files.h"
#include "os_error.h"

namespace lumra::desktop {
namespace {

namespace fs = std::filesystem;

// Owner-only access, applied even when the folder already existed.
constexpr mode_t kPrivateFolder = 0700;

// The channel files' endings as they follow the digits of a name ("lumra-1.mic.wav").
const std::string kChannelSuffixes[] = {channelPath("", kMicLabel), channelPath("", kSystemLabel)};

// The digits of "lumra-<digits><suffix>", or empty.
std::string_view digitsOf(std::string_view name, std::string_view suffix) {
    return startDigitsOf(name, suffix);
}

Outcome<std::string> resolve(const std::string& path) {
    // realpath with a null buffer allocates the result, which the unique_ptr frees with std::free.
    // It follows every link and "..", and fails (e.g. ENOENT) when the path does not exist.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return Outcome<std::string>::failure(osErrorText(errno));
    return Outcome<std::string>::success(resolved.get());
}

std::uint64_t sizeOrZero(const std::string& path) {
    struct stat info {};
    // A missing or non-regular file counts as 0 bytes, so a file that vanishes between the scan
    // and this call does not fail the listing.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<std::uint64_t>(info.st_size)
               : 0;
}

}  // namespace

std::string recordingFolder() {
    return appDataFolder() + "/recordings";
}

Outcome<std::string> ensureRecordingFolder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Outcome<std::string>::failure("cannot create " + folder + ": " + error.message());
    // create_directories sets the mode through the umask and leaves an existing folder as it was,
    // so the mode is set here explicitly.
    if (::chmod(folder.c_str(), kPrivateFolder) != 0)
        return Outcome<std::string>::failure("cannot make " + folder + " private: " + osErrorText(errno));
    return Outcome<std::string>::success(folder);
}

bool isRecordingFileName(std::string_view name) {
    // A name is a recording file when it fits the mix pattern or either channel pattern.
    if (!digitsOf(name, kMixSuffix).empty()) return true;
    for (const auto channel : kChannelSuffixes) {
        if (!digitsOf(name, channel).empty()) return true;
    }
    return false;
}

Outcome<std::string> confineToRecordings(const std::string& path, const std::string& folder) {
    using Result = Outcome<std::string>;
    const auto resolved = resolve(path);
    if (!resolved.ok()) return resolved;
    const auto home = resolve(folder);
    if (!home.ok())
        return Result::failure("the recordings folder " + folder + " is unusable: " + home.error());
    const std::string& real = resolved.value();
    // The parent of the resolved path must equal the resolved folder exactly:
    // "/home/u/rec/lumra-1.wav" splits into "/home/u/rec" and "lumra-1.wav", and a file in a
    // subfolder fails. A file in "/" has slash 0, so its parent is "/".
    const std::size_t slash = real.rfind('/');
    const bool inFolder = real.substr(0, slash == 0 ? 1 : slash) == home.value();
    if (!inFolder || !isRecordingFileName(std::string_view(real).substr(slash + 1))) {
        return Result::failure(
            "not a recording of this app (only lumra-<digits>.wav and its .mic.wav and .sys.wav files in " +
            home.value() + " can be used)");
    }
    // The resolved path is answered, not the given one, so the caller opens the very file that was
    // checked.
    return resolved;
}

std::vector<PendingRecording> listPendingRecordings(const std::string& folder, const std::string& exclude,
                                                    const std::set<std::string>& recovered) {
    std::vector<PendingRecording> pending;
    std::error_code error;
    // With an error code, a folder that is missing or unreadable gives an empty iteration instead
    // of throwing, so the list comes back empty.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string_view digits = digitsOf(name, kMixSuffix);
        if (digits.empty()) continue;  // channel files have no all-digit middle
        const std::string path = entry.path().string();
        // Not through a link: a link could name a file outside the folder, which no command would accept.
        if (path == exclude || !fs::is_regular_file(entry.symlink_status(error))) continue;
        // A journal beside it: the recording is still being written (or rebuilt), or its rebuilding failed.
        if (fs::exists(journalPath(path), error)) continue;
        // The digits of the name become startedAt; the flag says whether the caller's recovered
        // set holds this path.
        PendingRecording recording{path, std::stoll(std::string(digits)), 0, recovered.contains(path), {}};
        for (const std::string& file :
             {path, channelPath(path, kMicLabel), channelPath(path, kSystemLabel)}) {
            // The mix is always listed; a channel file is listed only when it exists as a regular
            // file, not a link.
            if (file != path && !fs::is_regular_file(fs::symlink_status(file, error))) continue;
            recording.files.push_back({file, sizeOrZero(file)});
            recording.bytes += recording.files.back().bytes;
        }
        pending.push_back(std::move(recording));
    }
    // Larger startedAt first, so the latest recording heads the list.
    std::sort(pending.begin(), pending.end(),
              [](const auto& a, const auto& b) { return a.startedAt > b.startedAt; });
    return pending;
}

Outcome<Nothing> discardRecording(const std::string& path, const std::string& folder) {
    const std::string prefix = "discard " + path + ": ";
    auto real = confineToRecordings(path, folder);
    if (!real.ok()) return Outcome<Nothing>::failure(prefix + real.error());
    const std::string& mix = real.value();
    // confineToRecordings also accepts channel files, but only a mix names a whole recording, so a
    // channel file is refused here.
    if (digitsOf(fs::path(mix).filename().string(), kMixSuffix).empty())
        return Outcome<Nothing>::failure(prefix +
                                         "only a recording's mix (lumra-<digits>.wav) can be discarded");
    // Channel files first: a mix left behind by a failure still lists the recording, so it can be retried.
    for (const std::string& file : {channelPath(mix, kMicLabel), channelPath(mix, kSystemLabel), mix}) {
        // A file that is already gone is not an error, so a recording without channel files, or
        // one that a failed discard left half-deleted, can still be discarded.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT)
            return Outcome<Nothing>::failure(prefix + "cannot delete " + file + ": " + osErrorText(errno));
    }
    return succeeded();
}

std::vector<std::string> interruptedRecordings(const std::string& folder) {
    std::vector<std::string> mixes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (digitsOf(name, kJournalSuffix).empty()) continue;
        const std::string path = entry.path().string();
        // The journal suffix is cut off and the mix suffix put in its place, which names the mix
        // that the journal belongs to.
        mixes.push_back(path.substr(0, path.size() - kJournalSuffix.size()) + std::string(kMixSuffix));
    }
    // The sort compares the text, so "lumra-10.wav" comes before "lumra-9.wav".
    std::sort(mixes.begin(), mixes.end());
    return mixes;
}

}  // namespace lumra::desktop
