// The delay estimator's correlations for every segment of a recording, computed ahead of their use.
//
// A segment's correlation depends only on its own samples, never on the delays found before it; only the lag
// search does. So worker threads correlate segments in order while the caller searches lags in the segments
// already done. Worker w handles segments w, w + W, w + 2W, ... with a correlator of its own, so each result
// is exactly what a single thread would compute.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "audio/gcc_phat.h"

namespace lumra {

class SegmentCorrelations {
  public:
    // pool: at least `workers` correlators, or at least one to work on the caller's thread (workers == 0).
    // Each worker reads the tracks through clones of its own; the caller's thread through `mic` and
    // `reference` themselves.
    SegmentCorrelations(std::vector<PhatCorrelator>& pool, size_t workers, SampleSource& mic,
                        SampleSource& reference, int64_t segmentLength, size_t segmentCount);
    ~SegmentCorrelations();
    SegmentCorrelations(const SegmentCorrelations&) = delete;
    SegmentCorrelations& operator=(const SegmentCorrelations&) = delete;

    // Segment i's correlation, or nullptr when its microphone window is too quiet. Call in ascending order of
    // i, each followed by release(i) once the result has been read.
    const PhatCorrelator* get(size_t i);
    void release(size_t i);

  private:
    enum class Status : uint8_t { pending, ready, quiet };

    void work(size_t worker, SampleSource& mic, SampleSource& reference);
    size_t slotOf(size_t i) const { return i % workers_; }
    bool correlate(PhatCorrelator& c, size_t i, SampleSource& mic, SampleSource& reference);

    std::vector<PhatCorrelator>& pool_;
    size_t workers_;
    SampleSource& mic_;
    SampleSource& reference_;
    std::vector<std::unique_ptr<SampleSource>> clones_;  // two per worker: microphone, reference
    int64_t segmentLength_;
    size_t segmentCount_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Status> status_;  // per segment, guarded by mutex_
    size_t released_ = 0;         // segments 0 .. released_ - 1 have been read; guarded by mutex_
    bool stopping_ = false;       // guarded by mutex_
    std::vector<std::thread> threads_;
};

}  // namespace lumra
