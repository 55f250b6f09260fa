#include "bridge/command_worker.h"

#include <exception>
#include <memory>

namespace lumra::desktop::shell {

CommandWorker::CommandWorker(PostToMain postToMain)
    : postToMain_(std::move(postToMain)), thread_([this] { run(); }) {}

CommandWorker::~CommandWorker() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(waiting_);
    }
    wake_.notify_one();
    thread_.join();
}

void CommandWorker::submit(std::function<CommandReply()> work, Done done) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({std::move(work), std::move(done)});
    }
    wake_.notify_one();
}

void CommandWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        CommandReply reply;
        try {
            reply = job.work();
        } catch (const std::exception& e) {
            reply = {false, std::string("the command failed: ") + e.what()};
        } catch (...) {
            reply = {false, "the command failed"};
        }
        // Posted one by one in the order the commands ran; the main loop runs posted tasks first in, first
        // out. The task holds the answer itself, not the worker, so it may run after the worker is gone.
        auto answer = std::make_shared<std::pair<Done, CommandReply>>(std::move(job.done), std::move(reply));
        postToMain_([answer] { answer->first(std::move(answer->second)); });
    }
}

}  // namespace lumra::desktop::shell
