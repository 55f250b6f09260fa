#pragma once
// Work that waits (a capture tool finishing its files, a keyring, a large file) runs here instead of on the
// caller's thread: one thread per lane, made on first use, each running its jobs one at a time in the order
// they came. Commands of one kind therefore keep their order, while the caller is free for the next one.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumra::desktop {

class SerialLanes {
  public:
    SerialLanes() = default;
    // Runs every job already queued (each owes someone an answer), then ends the threads.
    ~SerialLanes();
    SerialLanes(const SerialLanes&) = delete;
    SerialLanes& operator=(const SerialLanes&) = delete;

    void post(const std::string& lane, std::function<void()> job);

  private:
    struct Lane {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;  // under mutex
        bool closing = false;                    // under mutex
        std::thread thread;
        void run();
    };

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Lane>> lanes_;  // under mutex_
    bool closed_ = false;                                 // under mutex_
};

}  // namespace lumra::desktop
