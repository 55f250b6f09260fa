/*
 * Turns a journal, checked record by record, into the finished files. It logs what the reading
 * found, hands the tracks and echo options to the finish, and deletes the journal only after the
 * finish succeeds.
 */
#include "capture/recovery.h"

#include <utility>

#include "capture/finish_pipeline.h"
#include "capture/journal_reader.h"
#include "capture/pause_timeline.h"
#include "capture/sample_journal.h"
#include "core/log.h"

namespace lumra {

Outcome<Nothing> recoverRecording(const std::string& outPath) {
    const std::string path = journalPath(outPath);
    auto recovered = openJournal(path);
    if (!recovered.ok())
        return Outcome<Nothing>::failure("cannot recover " + outPath + ": " + recovered.error());
    JournalRecording& recording = recovered.value();
    logErr("recovering " + path +
           (recording.cutShort ? " (its last block was cut short and is left out)" : ""));
    if (recording.damage.any()) logErr(damageLine(recording));
    if (recording.endedPaused)
        logErr("[pause] the recording ended during a pause; what followed it is unknown");
    // A recording that ended paused prints the total even when no pause ended.
    if (recording.pausedSeconds > 0 || recording.endedPaused)
        logErr(pausedInAllLine(recording.pausedSeconds));
    auto finished =
        runFinishPipeline(std::move(recording.tracks), outPath, recording.echoCancel, recording.enhancedEcho);
    if (!finished.ok())
        return Outcome<Nothing>::failure("cannot recover " + outPath + ": " + finished.error());
    // Only now that the files are on disk may the journal go.
    if (auto removed = removeJournal(path); !removed.ok()) logErr("[WARN] " + removed.error());
    return finished;
}

}  // namespace lumra
