/*
 * Ties the call prompt to this process and to a thread of its own. isOwnProcess follows /proc
 * parent links so the prompt can ignore microphone streams held by this app or its children.
 * CallPromptRunner queues posted inputs under a mutex and wakes its thread on each post or at the
 * prompt's next deadline. It then feeds one input, or a tick when none is queued, to the prompt
 * with the steady clock's time, and carries out the resulting actions through the host outside the
 * lock. A start the host reports as failed goes back to the prompt, and the prompt's answer is
 * carried out in turn.
 */
#include "call_prompt_runner.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace lumra::desktop {

bool isOwnProcess(std::int64_t pid) {
    const std::int64_t self = ::getpid();
    // Up the chain of parents; a chain that does not reach us within a few dozen steps is not ours.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        if (pid == self) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "<pid> (<name>) <state> <ppid> …": the name may hold spaces and parentheses, so read after the
        // last.
        const auto close = text.rfind(')');
        // A process that is gone or unreadable gives empty text with no ')', so it counts as not
        // ours.
        if (close == std::string::npos) return false;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        std::int64_t parent = 0;
        if (!(rest >> state >> parent)) return false;
        pid = parent;
    }
    return false;
}

CallPromptRunner::CallPromptRunner(CallPromptHost& host, CallPromptTimings timings)
    : host_(host), prompt_(timings, isOwnProcess), thread_([this] { run(); }) {}

CallPromptRunner::~CallPromptRunner() {
    {
        std::lock_guard guard(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void CallPromptRunner::post(Input input) {
    {
        std::lock_guard guard(mutex_);
        inputs_.push_back(std::move(input));
    }
    wake_.notify_one();
}

void CallPromptRunner::run() {
    for (;;) {
        Input input;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return closing_ || !inputs_.empty(); };
            // With a deadline pending, the wait ends at that time so tick() runs on schedule; a
            // timeout leaves `input` empty.
            if (const auto deadline = prompt_.nextDeadline()) {
                wake_.wait_until(lock, *deadline, ready);
            } else {
                wake_.wait(lock, ready);
            }
            if (closing_) return;
            if (!inputs_.empty()) {
                input = std::move(inputs_.front());
                inputs_.pop_front();
            }
        }
        const auto now = CallPrompt::Clock::now();
        // An empty `input` means the wait ended by time, so the prompt gets a tick instead.
        carryOut(input ? input(prompt_, now) : prompt_.tick(now));
    }
}

void CallPromptRunner::carryOut(const CallActions& actions) {
    for (const CallAction& action : actions) {
        if (const auto* show = std::get_if<call::Show>(&action)) host_.show(show->notification);
        if (const auto* withdraw = std::get_if<call::Withdraw>(&action)) host_.withdraw(withdraw->id);
        if (const auto* emit = std::get_if<call::Emit>(&action)) host_.emit(emit->name, emit->payload);
        if (std::holds_alternative<call::StopRecording>(action)) host_.stopRecording();
        if (std::holds_alternative<call::StartRecording>(action)) {
            auto started = host_.startRecording();
            if (!started.ok()) {
                const std::string why = started.error();
                // The prompt's answer to the failure may hold more actions, and they are carried
                // out in the same pass.
                carryOut(prompt_.onStartFailed(why));
            }
        }
    }
}

}  // namespace lumra::desktop
