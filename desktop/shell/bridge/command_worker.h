#pragma once
// Runs the backend's commands off the window's main thread: one at a time, in the order they arrive, on a
// thread of its own, so that a command that waits (stopping a recording while the capture tool writes an hour
// of audio, a keyring that is slow to answer) never freezes the window. Answers go back to the main thread in
// the same order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "command_surface.h"

namespace lumra::desktop::shell {

class CommandWorker {
  public:
    using Task = std::function<void()>;
    // Runs a task on the main thread, later; called from the worker thread.
    using PostToMain = std::function<void(Task)>;
    using Done = std::function<void(CommandReply)>;

    explicit CommandWorker(PostToMain postToMain);
    // Lets the command that is running finish (its answer is still posted) and drops the ones that wait.
    ~CommandWorker();
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    // `work` runs on the worker thread; `done` on the main thread with its reply.
    void submit(std::function<CommandReply()> work, Done done);
    // `work` runs on the worker thread and answers through the responder it is given: before it returns, or
    // later from any thread (a command that waits answers from a thread of the backend, leaving the worker
    // free for the next one). `done` runs on the main thread with that answer.
    void submit(std::function<void(Responder)> work, Done done);

  private:
    struct Job {
        std::function<void(Responder)> work;
        Done done;
    };

    void run();

    PostToMain postToMain_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> waiting_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace lumra::desktop::shell
