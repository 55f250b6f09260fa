#pragma once
// A lock that remembers a holder that ended abnormally: when an exception leaves the locked region, the state
// it guards may be half changed, so every later attempt to take the lock fails instead of using that state.

#include <mutex>
#include <optional>
#include <type_traits>

namespace lumra::desktop {

class PoisoningMutex {
  public:
    // Runs `body` under the lock. Empty when the lock is poisoned (the body does not run then).
    template <class F>
    auto withLock(F&& body) -> std::optional<std::invoke_result_t<F&>> {
        std::lock_guard lock(mutex_);
        if (poisoned_) return std::nullopt;
        PoisonUnlessFinished mark(poisoned_);
        auto result = body();
        mark.finished();
        return result;
    }

    bool poisoned() {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

  private:
    class PoisonUnlessFinished {
      public:
        explicit PoisonUnlessFinished(bool& flag) : flag_(flag) {}
        ~PoisonUnlessFinished() {
            if (!finished_) flag_ = true;
        }
        PoisonUnlessFinished(const PoisonUnlessFinished&) = delete;
        PoisonUnlessFinished& operator=(const PoisonUnlessFinished&) = delete;
        void finished() { finished_ = true; }

      private:
        bool& flag_;
        bool finished_ = false;
    };

    std::mutex mutex_;
    bool poisoned_ = false;
};

}  // namespace lumra::desktop
