/*
 * Hands events from any thread to the main thread through postToMain. The state lives in a shared
 * block that posted tasks keep alive after the relay is gone. Level events are merged per source:
 * the first reading posts one task, later ones only replace the waiting payload, and the task
 * takes the latest when it runs. Every other event posts its own task. A task that runs after
 * destruction finds alive false and delivers nothing.
 */
#include "bridge/event_relay.h"

#include <nlohmann/json.hpp>

namespace lumra::desktop::shell {
namespace {

constexpr const char* kLevelEvent = "capture://level";

// A payload that fails to parse (parsing is non-throwing here) or has no string source falls under
// one shared default key.
std::string levelSource(const std::string& payloadJson) {
    const auto payload = nlohmann::json::parse(payloadJson, nullptr, false);
    if (payload.is_object()) {
        if (const auto source = payload.find("source"); source != payload.end() && source->is_string())
            return source->get<std::string>();
    }
    return {};
}

}  // namespace

EventRelay::EventRelay(PostToMain postToMain, Deliver deliver)
    : postToMain_(std::move(postToMain)), shared_(std::make_shared<Shared>()) {
    shared_->deliver = std::move(deliver);
}

EventRelay::~EventRelay() {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
}

void EventRelay::emit(const std::string& event, const std::string& payloadJson) {
    if (event == kLevelEvent) {
        const auto source = levelSource(payloadJson);
        bool waiting = false;
        {
            std::lock_guard lock(shared_->mutex);
            // added is false when a reading for this source was already waiting, meaning its task
            // is posted but has not run yet.
            auto [it, added] = shared_->latestLevels.insert_or_assign(source, payloadJson);
            waiting = !added;
        }
        // One task per source is on its way already; it takes the latest reading when it runs.
        if (waiting) return;
        postToMain_([shared = shared_, source] {
            std::string payload;
            {
                std::lock_guard lock(shared->mutex);
                if (!shared->alive) return;
                // extract removes the entry, so the next reading for this source posts a fresh
                // task.
                auto node = shared->latestLevels.extract(source);
                if (node.empty()) return;
                payload = std::move(node.mapped());
            }
            // Delivery runs outside the lock.
            shared->deliver(kLevelEvent, payload);
        });
        return;
    }
    postToMain_([shared = shared_, event, payload = payloadJson] {
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->alive) return;
        }
        shared->deliver(event, payload);
    });
}

}  // namespace lumra::desktop::shell
