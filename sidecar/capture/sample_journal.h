// Where a recording is kept while it runs: every block of samples the capture session takes is appended to a
// journal file beside the output, and a flusher thread writes and flushes it to the disk twice a second;
// nothing else holds the recording. At the stop the finish reads the tracks back from it (capture/
// journal_reader.h); after SIGKILL, a crash or a power cut, `lumra-capture --recover` does the same up to
// the last flush, and makes the same files.
//
// Layout (little-endian, as the machine writes it; a journal is read back on the machine that wrote it):
//   file header, 24 bytes: "LUMRAJNL", u32 version (1), u32 flags (bit 0: echo cancellation wanted, bit 1:
//   the enhanced canceller), u64 0
//   records, each a 32-byte header then `count` float32 samples:
//     u32 "SMPL", u8 source (0 system, 1 microphone), 3 zero bytes, u32 lead (zero samples to put before
//     these, which lines the later source up with the earlier one), u32 count, f64 rate (hertz),
//     u32 checksum (FNV-1a over the header's source, lead, count and rate and the samples' 32-bit words),
//     u32 0
//   pause records, the same header with no samples (source, lead and count 0): magic "PAUS" when a pause
//     begins, its f64 (in the rate's place) the recording's own time then, in seconds; "RESM" when it ends,
//     its f64 the seconds the pause lasted. The paused time is left out of the sample records themselves:
//     these only tell how much was left out.
// The reader skips a stretch that fails its checks and goes on at the next good record; a record cut short at
// the end is what the last flush did not complete.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "lumra/outcome.h"
#include "lumra/recording_files.h"  // journalPath

namespace lumra {

enum class TrackId : uint8_t { system = 0, mic = 1 };

class SampleJournal {
  public:
    // Creates the file (mode 0600; an existing one is never overwritten) and starts the flusher.
    // The finish options are kept in it, so that a recovery finishes the recording as the capture would have.
    static Outcome<std::unique_ptr<SampleJournal>> create(const std::string& path, bool echoCancel,
                                                          bool enhancedEcho = false);
    ~SampleJournal();
    SampleJournal(const SampleJournal&) = delete;
    SampleJournal& operator=(const SampleJournal&) = delete;

    // On the delivery thread. Copies into the block the flusher writes next; never waits for the disk.
    void append(TrackId track, double rate, std::size_t lead, std::span<const float> samples);
    // Silence within a track (the time the sound server was away), as ordinary records of zero samples: only
    // a track's first record may carry a lead.
    void appendSilence(TrackId track, double rate, std::size_t count);
    // A pause begins at `recordingSeconds` of the recording's own time; a pause of `pausedSeconds` ends.
    void appendPause(double recordingSeconds);
    void appendResume(double pausedSeconds);

    // Called once, on the flusher's thread, when a write fails: the journal keeps nothing from then on.
    // `noSpace` tells a full disk (or quota) from other failures. Without one, the failure is logged.
    using FailureHandler = std::function<void(const std::string& error, bool noSpace)>;
    void setFailureHandler(FailureHandler handler);

    // Writes what is pending and flushes it to the disk now (a failure goes where the flusher's would).
    void flushNow();

    // Writes what is pending, flushes it to the disk and stops the flusher. Fails when any write failed.
    Outcome<Nothing> close();

    // Deletes the file once what it protects is safely on disk.
    Outcome<Nothing> remove();

    const std::string& path() const { return path_; }

  private:
    SampleJournal(std::string path, int fd);
    void flushLoop();
    // Takes what is pending, writes and flushes it; on the first failure the journal stops.
    void writePending(std::vector<char>& block);
    void writeBlock(const std::vector<char>& block);
    void appendMark(uint32_t magic, double value);

    const std::string path_;
    int fd_;
    std::mutex writing_;  // held while a block is taken and written, so blocks reach the file in order
    std::mutex mutex_;    // guards pending_, stopping_, failure_, failed_
    std::condition_variable wake_;
    std::vector<char> pending_;  // records not yet handed to the flusher
    bool stopping_ = false;
    std::string failure_;  // the first write failure; the journal is given up after it
    FailureHandler failed_;
    std::thread flusher_;
};

// Deletes a journal file and flushes its folder.
Outcome<Nothing> removeJournal(const std::string& path);

}  // namespace lumra
