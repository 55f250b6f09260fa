#include "serial_lanes.h"

#include <exception>

namespace lumra::desktop {

void SerialLanes::Lane::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return closing || !jobs.empty(); });
            if (jobs.empty()) return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        // A job answers its caller itself, its body's failures included (see guarded() in command_surface.cpp);
        // anything else it throws is a fault of the backend and ends the program rather than leave a caller
        // waiting for an answer that never comes.
        job();
    }
}

SerialLanes::~SerialLanes() {
    std::map<std::string, std::unique_ptr<Lane>> lanes;
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
        lanes.swap(lanes_);
    }
    for (auto& [name, lane] : lanes) {
        {
            std::lock_guard guard(lane->mutex);
            lane->closing = true;
        }
        lane->wake.notify_one();
    }
    for (auto& [name, lane] : lanes) lane->thread.join();
}

void SerialLanes::post(const std::string& name, std::function<void()> job) {
    std::unique_lock guard(mutex_);
    if (closed_) {
        // Only while the app goes away: the job still runs, here, so that its caller gets its answer.
        guard.unlock();
        job();
        return;
    }
    auto& lane = lanes_[name];
    if (!lane) {
        lane = std::make_unique<Lane>();
        lane->thread = std::thread([l = lane.get()] { l->run(); });
    }
    {
        std::lock_guard laneGuard(lane->mutex);
        lane->jobs.push_back(std::move(job));
    }
    lane->wake.notify_one();
}

}  // namespace lumra::desktop
