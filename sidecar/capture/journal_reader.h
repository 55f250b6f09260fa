// A recording's journal (capture/sample_journal.h) read back where it lies: one pass checks every record and
// notes where each track's records are; the tracks are then sample sources that read the file as they are
// read, so a journal of any length is finished in bounded memory.
//
// Damage does not end the reading: a stretch whose records fail their checks is skipped up to the next good
// record, what it held is silence in the tracks (so that they stay aligned), and how much is said. Only the
// end of the file may hold a record cut short: what the last flush did not complete.
#pragma once

#include <cstdint>
#include <string>

#include "capture/finish_pipeline.h"
#include "lumra/outcome.h"

namespace lumra {

// What was lost to damage.
struct JournalDamage {
    std::size_t stretches = 0;  // damaged stretches skipped
    int64_t lostSys = 0;        // system-audio samples given as silence for them
    int64_t lostMic = 0;        // microphone samples given as silence for them
    bool header = false;        // the file header was damaged: the finish options are the defaults
    bool any() const { return stretches > 0 || header; }
};

struct JournalRecording {
    RecordedTracks tracks;
    bool echoCancel = true;
    bool enhancedEcho = false;
    bool cutShort = false;     // the journal ended in a record the last flush did not complete
    double pausedSeconds = 0;  // the pauses that ended, left out of the tracks
    bool endedPaused = false;  // it ended during a pause (of unknown length)
    JournalDamage damage;
};

// How much of a journal is checked: a journal left by a crash or found on disk has every record's checksum
// checked; one this process has just written and closed without a failure, only the shape of each record
// (its samples are what was written a moment ago).
enum class JournalCheck { everyRecord, shapeOnly };

// Only a regular file is read (never blocks), and nothing is sized by the file's declarations beyond its real
// size. Fails when the file cannot be opened or holds no journal.
Outcome<JournalRecording> openJournal(const std::string& path,
                                      JournalCheck check = JournalCheck::everyRecord);

// The "[WARN] journal: …" line that tells what damage cost.
std::string damageLine(const JournalRecording& recording);

// A journal's tracks in memory (for tests and small tools).
struct RecoveredRecording {
    CapturedAudio audio;
    bool echoCancel = true;
    bool enhancedEcho = false;
    bool cutShort = false;
    double pausedSeconds = 0;
    bool endedPaused = false;
    JournalDamage damage;
};
Outcome<RecoveredRecording> readJournal(const std::string& path);

}  // namespace lumra
