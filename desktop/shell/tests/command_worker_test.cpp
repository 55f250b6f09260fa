// The command worker: bodies run one at a time in arrival order on a thread that is not the caller's, and
// answers come back through the main-thread queue in the same order.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/command_worker.h"

namespace lumra::desktop::shell {
namespace {

// Stands in for the main loop: tasks posted from the worker wait here until the test runs them.
class MainQueue {
  public:
    void post(CommandWorker::Task task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        changed_.notify_all();
    }
    // Runs posted tasks until `count` have run.
    void runUntil(std::size_t count) {
        while (ran_ < count) {
            CommandWorker::Task task;
            {
                std::unique_lock lock(mutex_);
                ASSERT_TRUE(
                    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !tasks_.empty(); }));
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran_;
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<CommandWorker::Task> tasks_;
    std::size_t ran_ = 0;
};

TEST(CommandWorker, RunsInOrderOffTheCallersThreadAndAnswersInOrder) {
    MainQueue main;
    std::vector<std::string> ran;      // written by the worker only
    std::vector<std::string> answers;  // written on the "main" thread only
    std::promise<void> release;
    auto released = release.get_future().share();
    const auto caller = std::this_thread::get_id();
    {
        CommandWorker worker([&](CommandWorker::Task t) { main.post(std::move(t)); });
        // The first body blocks until released: the caller is not held up, and the others wait their turn.
        worker.submit(
            [&, released] {
                EXPECT_NE(std::this_thread::get_id(), caller);
                released.wait();
                ran.push_back("stop_capture");
                return CommandReply{true, R"("/rec.wav")"};
            },
            [&](CommandReply r) { answers.push_back(r.payload); });
        for (const char* name : {"secret_get", "screen_recording_allowed"}) {
            worker.submit(
                [&, name] {
                    ran.push_back(name);
                    if (std::string(name) == "secret_get") throw std::runtime_error("keyring gone");
                    return CommandReply{true, "true"};
                },
                [&](CommandReply r) { answers.push_back(r.payload); });
        }
        EXPECT_TRUE(answers.empty());
        release.set_value();
        main.runUntil(3);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"stop_capture", "secret_get", "screen_recording_allowed"}));
    EXPECT_EQ(answers,
              (std::vector<std::string>{R"("/rec.wav")", "the command failed: keyring gone", "true"}));
}

TEST(CommandWorker, ARunningCommandFinishesAndIsAnsweredEvenWhenTheWorkerStops) {
    MainQueue main;
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<bool> delivered;
    std::thread releaser;
    {
        CommandWorker worker([&](CommandWorker::Task t) { main.post(std::move(t)); });
        worker.submit(
            [&, released] {
                started.set_value();
                released.wait();
                return CommandReply{true, "null"};
            },
            [&](CommandReply r) { delivered.push_back(r.ok); });
        started.get_future().wait();
        releaser = std::thread([&] { release.set_value(); });
    }  // the destructor waits for the running body
    releaser.join();
    main.runUntil(1);  // its answer arrives after the worker is gone
    EXPECT_EQ(delivered, std::vector<bool>{true});
}

// A command that answers later leaves the worker free: the commands behind it run and answer first, and its
// own answer, given from another thread, still arrives, once.
TEST(CommandWorker, ALaterAnswerDoesNotHoldTheCommandsBehindIt) {
    MainQueue main;
    std::vector<std::string> answers;  // written on the "main" thread only
    std::promise<Responder> held;
    {
        CommandWorker worker([&](CommandWorker::Task t) { main.post(std::move(t)); });
        worker.submit([&](Responder respond) { held.set_value(std::move(respond)); },
                      [&](CommandReply r) { answers.push_back("stop:" + r.payload); });
        worker.submit(
            [](Responder respond) {
                respond({true, "null"});
            },
            [&](CommandReply r) { answers.push_back("status:" + r.payload); });
        main.runUntil(1);
        EXPECT_EQ(answers, std::vector<std::string>{"status:null"});
        Responder respond = held.get_future().get();
        std::thread([respond] {
            respond({true, R"("/rec.wav")"});
            respond({false, "a second answer"});
        }).join();
    }
    main.runUntil(2);
    EXPECT_EQ(answers, (std::vector<std::string>{"status:null", R"(stop:"/rec.wav")"}));
}

}  // namespace
}  // namespace lumra::desktop::shell
