#include "bridge/command_worker.h"

#include <atomic>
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
    submit([work = std::move(work)](Responder respond) { respond(work()); }, std::move(done));
}

void CommandWorker::submit(std::function<void(Responder)> work, Done done) {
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
        // Answers given at once are posted one by one in the order the commands ran; the main loop runs
        // posted tasks first in, first out. The responder holds what it needs itself, not the worker, so it
        // may answer after the worker is gone.
        auto done = std::make_shared<Done>(std::move(job.done));
        auto answered = std::make_shared<std::atomic<bool>>(false);
        Responder respond = [post = postToMain_, done, answered](CommandReply reply) {
            if (answered->exchange(true)) return;
            auto held = std::make_shared<CommandReply>(std::move(reply));
            post([done, held] { (*done)(std::move(*held)); });
        };
        try {
            job.work(respond);
        } catch (const std::exception& e) {
            respond({false, std::string("the command failed: ") + e.what()});
        }
    }
}

}  // namespace lumra::desktop::shell
