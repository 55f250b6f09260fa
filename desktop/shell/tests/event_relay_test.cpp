// Events from the backend's threads to the main thread: in order, with only the latest level reading waiting.
#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

#include "bridge/event_relay.h"

namespace lumra::desktop::shell {
namespace {

struct FakeMainLoop {
    std::mutex mutex;
    std::deque<EventRelay::Task> tasks;
    void post(EventRelay::Task task) {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    void runAll() {
        for (;;) {
            EventRelay::Task task;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
};

using Delivered = std::vector<std::pair<std::string, std::string>>;

TEST(EventRelay, KeepsOrderAndOnlyTheLatestLevelPerSource) {
    FakeMainLoop loop;
    Delivered delivered;
    EventRelay relay([&](EventRelay::Task t) { loop.post(std::move(t)); },
                     [&](const std::string& e, const std::string& p) { delivered.emplace_back(e, p); });
    relay.emit("capture://state", R"({"state":"recording"})");
    relay.emit("capture://level", R"({"source":"mic","peak":-30})");
    relay.emit("capture://level", R"({"source":"system","peak":-20})");
    relay.emit("capture://level", R"({"source":"mic","peak":-10})");
    relay.emit("capture://warning", R"({"code":"silent"})");
    relay.emit("capture://level", R"({"source":"mic","peak":-5})");
    loop.runAll();
    const Delivered expected{
        {"capture://state", R"({"state":"recording"})"},
        {"capture://level", R"({"source":"mic","peak":-5})"},
        {"capture://level", R"({"source":"system","peak":-20})"},
        {"capture://warning", R"({"code":"silent"})"},
    };
    EXPECT_EQ(delivered, expected);
    // Once delivered, the next reading goes out again.
    relay.emit("capture://level", R"({"source":"mic","peak":-1})");
    loop.runAll();
    EXPECT_EQ(delivered.back().second, R"({"source":"mic","peak":-1})");
}

TEST(EventRelay, EveryOtherEventFromManyThreadsArrives) {
    FakeMainLoop loop;
    std::size_t count = 0;
    EventRelay relay([&](EventRelay::Task t) { loop.post(std::move(t)); },
                     [&](const std::string&, const std::string&) { ++count; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) relay.emit("watch://event", "{}");
        });
    }
    for (auto& t : threads) t.join();
    loop.runAll();
    EXPECT_EQ(count, 2000u);
}

TEST(EventRelay, NothingArrivesAfterTheRelayIsGone) {
    FakeMainLoop loop;
    bool delivered = false;
    {
        EventRelay relay([&](EventRelay::Task t) { loop.post(std::move(t)); },
                         [&](const std::string&, const std::string&) { delivered = true; });
        relay.emit("capture://ended", "{}");
        relay.emit("capture://level", R"({"source":"mic"})");
    }
    loop.runAll();
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace lumra::desktop::shell
