/*
 * Schedules segment correlations over worker threads and hands them to the caller in order. Worker
 * w takes segments w, w + W, ... and uses pool slot w. Before overwriting that slot it waits until
 * the caller has released the slot's previous segment. Each result is posted to a per-segment
 * status under one mutex, and a single condition variable wakes both sides on every change.
 */
#include "audio/segment_correlations.h"

#include <functional>
#include <system_error>

namespace lumra {

SegmentCorrelations::SegmentCorrelations(std::vector<PhatCorrelator>& pool, size_t workers, SampleSource& mic,
                                         SampleSource& reference, int64_t segmentLength, size_t segmentCount)
    : pool_(pool),
      workers_(workers),
      mic_(mic),
      reference_(reference),
      segmentLength_(segmentLength),
      segmentCount_(segmentCount),
      status_(segmentCount, Status::pending) {
    // With no workers, no threads or clones are made, and get() correlates each segment itself on
    // pool_[0].
    if (workers_ == 0) return;
    // All the clones exist before any thread starts, and each worker gets references to its own
    // pair.
    for (size_t w = 0; w < workers_; ++w) {
        clones_.push_back(mic.clone());
        clones_.push_back(reference.clone());
    }
    try {
        for (size_t w = 0; w < workers_; ++w)
            threads_.emplace_back(&SegmentCorrelations::work, this, w, std::ref(*clones_[2 * w]),
                                  std::ref(*clones_[2 * w + 1]));
    } catch (const std::system_error&) {
        // Without all its threads the schedule cannot complete: stop the ones started, work on the caller's.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        // From here on, get() runs every correlation on the caller's thread through mic_ and
        // reference_.
        workers_ = 0;
        stopping_ = false;
        std::fill(status_.begin(), status_.end(), Status::pending);
    }
}

SegmentCorrelations::~SegmentCorrelations() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool SegmentCorrelations::correlate(PhatCorrelator& c, size_t i, SampleSource& mic, SampleSource& reference) {
    return c.correlate(mic, reference, static_cast<int64_t>(i) * segmentLength_, segmentLength_);
}

void SegmentCorrelations::work(size_t worker, SampleSource& mic, SampleSource& reference) {
    for (size_t i = worker; i < segmentCount_; i += workers_) {
        {
            // The correlator is free once the caller has read the segment this worker did before.
            std::unique_lock<std::mutex> lock(mutex_);
            // Segment i reuses slot i % W, last used by segment i - W, so the worker waits for
            // release(i - W). For example, with W = 2, segment 5 waits until released_ > 3.
            // SIZE_MAX marks a worker's first segment, whose slot is free.
            const size_t previousUser = i >= workers_ ? i - workers_ : SIZE_MAX;
            changed_.wait(lock,
                          [&] { return stopping_ || previousUser == SIZE_MAX || released_ > previousUser; });
            if (stopping_) return;
        }
        const bool ok = correlate(pool_[slotOf(i)], i, mic, reference);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            status_[i] = ok ? Status::ready : Status::quiet;
        }
        changed_.notify_all();
    }
}

const PhatCorrelator* SegmentCorrelations::get(size_t i) {
    if (workers_ == 0) return correlate(pool_[0], i, mic_, reference_) ? &pool_[0] : nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks until this segment's worker has posted ready or quiet, or forever if it stopped
    // before reaching it.
    changed_.wait(lock, [&] { return status_[i] != Status::pending; });
    return status_[i] == Status::ready ? &pool_[slotOf(i)] : nullptr;
}

void SegmentCorrelations::release(size_t i) {
    if (workers_ == 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Calls are in ascending order, so released_ only grows, and every segment below i + 1
        // counts as read.
        released_ = i + 1;
    }
    changed_.notify_all();
}

}  // namespace lumra
