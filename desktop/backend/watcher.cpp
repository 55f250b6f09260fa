/*
 * Validates and applies the JSON lines of a watch-mode sidecar, and runs that sidecar on a thread
 * of its own while at least one caller wants it. `checkWatchLine` rebuilds each line from only the
 * keys its event allows, and `applyWatchLine` folds it into the picture. `Watcher::run` starts the
 * tool through `watchOnce` and restarts it after a pause that doubles with each quick death. The
 * wanted set, the closing flag, the picture and the process handle are all guarded by one mutex.
 * Its condition variable wakes both `picture()` waiters and the run loop.
 */
#include "watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "child_process.h"

namespace lumra::desktop {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// While a line is gathered, `partial` stops growing one byte past this limit, which is enough for
// `checkWatchLine` to refuse the line as too long.
constexpr std::size_t kMaxLineBytes = 1 << 20;  // a state with hundreds of streams is far below this
constexpr std::size_t kReadChunk = 16384;
// A run that lasted this long was not a quick death: the next restart waits the shortest time again.
constexpr auto kHealthyRun = std::chrono::seconds(60);

// The key of `object` as a string or null (absent counts as null); nothing when it is of another kind.
std::optional<json> textOrNull(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return json(nullptr);
    if (!it->is_string()) return std::nullopt;
    return *it;
}

// Same rule as `textOrNull`, but for integers: a float or string value makes the stream invalid,
// while a missing one is stored as null.
std::optional<json> integerOrNull(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return json(nullptr);
    if (!it->is_number_integer()) return std::nullopt;
    return *it;
}

using Checked = Outcome<json>;

// A capture (`device` "source") or a communication playback (`device` "sink").
Checked stream(const json& value, const std::string& device) {
    // Builds a fresh object from only the known keys, so anything extra in the line never reaches
    // the picture or `onLine`. For device "source", the keys checked are app, binary, icon, role,
    // source and sourceName, and each may be absent or null.
    if (!value.is_object()) return Checked::failure("a stream is not an object");
    const auto id = value.find("id");
    if (id == value.end() || !id->is_number_integer()) return Checked::failure("a stream has no numeric id");
    json checked = {{"id", *id}};
    const std::string name = device + "Name";
    for (const std::string& key : {std::string("app"), std::string("binary"), std::string("icon"),
                                   std::string("role"), device, name}) {
        auto text = textOrNull(value, key.c_str());
        if (!text) return Checked::failure("`" + key + "` of a stream is not a string");
        checked[key] = *text;
    }
    auto pid = integerOrNull(value, "pid");
    if (!pid) return Checked::failure("`pid` of a stream is not a number");
    checked["pid"] = *pid;
    const auto since = value.find("since");
    // Unlike pid, `since` must be present, and it may be any number, integer or not.
    if (since == value.end() || !since->is_number()) return Checked::failure("a stream has no `since` time");
    checked["since"] = *since;
    return Checked::success(std::move(checked));
}

// Copies only id and name, which are both required strings. The picture's device lists are later
// searched by this id.
Checked device(const json& value) {
    if (!value.is_object() || !value.contains("id") || !value["id"].is_string() || !value.contains("name") ||
        !value["name"].is_string())
        return Checked::failure("a device is not {id, name}");
    return Checked::success({{"id", value["id"]}, {"name", value["name"]}});
}

// Checks each element with `check` and fails on the first bad one, so one bad stream rejects the
// whole array and with it the whole line.
template <class Check>
Checked arrayOf(const json& line, const char* key, Check&& check) {
    const auto it = line.find(key);
    if (it == line.end() || !it->is_array())
        return Checked::failure("`" + std::string(key) + "` is not an array");
    json checked = json::array();
    for (const json& element : *it) {
        auto one = check(element);
        if (!one.ok()) return one;
        checked.push_back(std::move(one.value()));
    }
    return Checked::success(std::move(checked));
}

// Each branch copies the keys its event needs into `out`, next to `event`. A direct return fails
// at once, while `problem` carries the first failure of a nested array or object to the end.
Checked checkedFields(const json& line, const std::string& event) {
    json out = {{"event", event}};
    const auto copyText = [&](const char* key) {
        auto text = textOrNull(line, key);
        if (!text) return false;
        out[key] = *text;
        return true;
    };
    const auto copyChecked = [&](const char* key, Checked value) {
        if (!value.ok()) return std::optional<std::string>(value.error());
        out[key] = std::move(value.value());
        return std::optional<std::string>();
    };
    const auto kindOk = [&] {
        const auto kind = line.find("kind");
        // Comparing with a string literal is false for a non-string value, so a numeric kind fails
        // here too.
        if (kind == line.end() || (*kind != "source" && *kind != "sink")) return false;
        out["kind"] = *kind;
        return true;
    };
    std::optional<std::string> problem;
    if (event == "state") {
        for (const char* key : {"server", "defaultSource", "defaultSink"}) {
            if (!copyText(key)) return Checked::failure("`" + std::string(key) + "` is not a string");
        }
        problem = copyChecked("captures",
                              arrayOf(line, "captures", [](const json& v) { return stream(v, "source"); }));
        // Each later array is checked only while no problem has been found, so the message names
        // the first bad array.
        if (!problem)
            problem = copyChecked(
                "playbacks", arrayOf(line, "playbacks", [](const json& v) { return stream(v, "sink"); }));
        if (!problem) problem = copyChecked("sources", arrayOf(line, "sources", device));
        if (!problem) problem = copyChecked("sinks", arrayOf(line, "sinks", device));
    } else if (event == "capture-started" || event == "playback-started") {
        const char* key = event == "capture-started" ? "capture" : "playback";
        const auto it = line.find(key);
        problem =
            copyChecked(key, it == line.end() ? Checked::failure("no `" + std::string(key) + "`")
                                              : stream(*it, event == "capture-started" ? "source" : "sink"));
    } else if (event == "capture-ended" || event == "playback-ended") {
        const auto id = line.find("id");
        if (id == line.end() || !id->is_number_integer()) return Checked::failure("no numeric `id`");
        out["id"] = *id;
        if (!copyText("app")) return Checked::failure("`app` is not a string");
    } else if (event == "default-source" || event == "default-sink") {
        if (!copyText("id")) return Checked::failure("`id` is not a string");
    } else if (event == "device-added") {
        if (!kindOk()) return Checked::failure("`kind` is not \"source\" or \"sink\"");
        const auto it = line.find("device");
        problem = copyChecked("device", it == line.end() ? Checked::failure("no `device`") : device(*it));
    } else if (event == "device-removed") {
        if (!kindOk()) return Checked::failure("`kind` is not \"source\" or \"sink\"");
        const auto id = line.find("id");
        if (id == line.end() || !id->is_string()) return Checked::failure("no `id` string");
        out["id"] = *id;
    } else if (event == "server-lost") {
        if (!copyText("error")) return Checked::failure("`error` is not a string");
    } else {
        return Checked::failure("unknown event `" + event + "`");
    }
    if (problem) return Checked::failure(*problem);
    return Checked::success(std::move(out));
}

// Removes the element of `array` whose `key` is `value`.
void eraseWhere(json& array, const char* key, const json& value) {
    if (!array.is_array()) return;
    array.erase(std::remove_if(array.begin(), array.end(), [&](const json& e) { return e[key] == value; }),
                array.end());
}

// Replaces a stream that has the same id instead of adding a duplicate. When the list is missing,
// the null that `picture[]` creates becomes an array at `push_back`.
void putStream(json& array, const json& stream) {
    eraseWhere(array, "id", stream["id"]);
    array.push_back(stream);
}

}  // namespace

Outcome<nlohmann::json> checkWatchLine(std::string_view line) {
    // The length is checked before parsing, so an overlong line is never parsed.
    if (line.size() > kMaxLineBytes) return Checked::failure("the line is too long");
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so malformed
    // text falls into the same refusal as a non-object.
    json parsed = json::parse(line, nullptr, false);
    if (!parsed.is_object()) return Checked::failure("not a JSON object");
    const auto event = parsed.find("event");
    if (event == parsed.end() || !event->is_string()) return Checked::failure("no `event`");
    auto checked = checkedFields(parsed, event->get<std::string>());
    // The event name is put in front of the error, as in "state: `captures` is not an array".
    if (!checked.ok()) return Checked::failure(event->get<std::string>() + ": " + checked.error());
    return checked;
}

void applyWatchLine(nlohmann::json& picture, const nlohmann::json& line) {
    // Expects a line already accepted by `checkWatchLine`, because the keys read below are not
    // checked again.
    const std::string event = line["event"];
    if (event == "state") {
        picture = line;
        return;
    }
    if (!picture.is_object()) return;  // changes before the first full picture say nothing of the rest
    if (event == "capture-started") putStream(picture["captures"], line["capture"]);
    if (event == "capture-ended") eraseWhere(picture["captures"], "id", line["id"]);
    if (event == "playback-started") putStream(picture["playbacks"], line["playback"]);
    if (event == "playback-ended") eraseWhere(picture["playbacks"], "id", line["id"]);
    if (event == "default-source") picture["defaultSource"] = line["id"];
    if (event == "default-sink") picture["defaultSink"] = line["id"];
    if (event == "device-added" || event == "device-removed") {
        // `kind` was checked to be source or sink. Adding first removes any device with the same
        // id, so a repeated device-added keeps a single entry.
        json& devices = picture[line["kind"] == "source" ? "sources" : "sinks"];
        const json& id = event == "device-added" ? line["device"]["id"] : line["id"];
        eraseWhere(devices, "id", id);
        if (event == "device-added") devices.push_back(line["device"]);
    }
}

// `run()` begins as soon as `thread_` is built, and it blocks until something is wanted.
Watcher::Watcher(std::function<std::string()> sidecarPath, std::function<void(const nlohmann::json&)> onLine,
                 WatchTimings timings)
    : sidecarPath_(std::move(sidecarPath)),
      onLine_(std::move(onLine)),
      timings_(timings),
      thread_([this] { run(); }) {}

Watcher::~Watcher() {
    {
        std::lock_guard guard(mutex_);
        closing_ = true;
        if (processHandle_ >= 0) signalProcessHandle(processHandle_, SIGTERM);
    }
    changed_.notify_all();
    thread_.join();
}

void Watcher::want(const std::string& who, bool wanted) {
    {
        std::lock_guard guard(mutex_);
        // SIGTERM goes only on the change from some callers to none. Repeated calls with false, or
        // removing a name that was never added, send nothing more, and adding an existing name
        // changes nothing because `wantedBy_` is a set.
        const bool before = !wantedBy_.empty();
        if (wanted) {
            wantedBy_.insert(who);
        } else {
            wantedBy_.erase(who);
        }
        // The last one gone: the tool is told to end; the watcher's thread collects it.
        if (before && wantedBy_.empty() && processHandle_ >= 0) signalProcessHandle(processHandle_, SIGTERM);
    }
    // Wakes `run()`, either to start the tool or to cut a restart pause short.
    changed_.notify_all();
}

std::optional<nlohmann::json> Watcher::picture(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Also returns early on closing, so callers are not held for the full limit during shutdown.
    // The optional is returned by value, copied under the lock.
    changed_.wait_for(lock, limit, [this] { return picture_.has_value() || closing_; });
    return picture_;
}

void Watcher::run() {
    auto pause = timings_.firstRestart;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return closing_ || !wantedBy_.empty(); });
            if (closing_) return;
        }
        const auto started = Clock::now();
        watchOnce();
        std::unique_lock lock(mutex_);
        // What was seen no longer holds once the watcher is gone; the next one sends the whole picture.
        picture_.reset();
        if (closing_) return;
        // The tool stopped because nobody wants it, so the loop goes back to waiting without a
        // pause, and the next start keeps the current pause.
        if (wantedBy_.empty()) continue;
        // A run of at least `kHealthyRun` resets the pause; otherwise the previous pause is kept,
        // and it then doubles. With the default 1 s and 30 s, quick deaths wait 1, 2, 4, 8, 16,
        // then 30, 30 … seconds.
        pause = Clock::now() - started >= kHealthyRun ? timings_.firstRestart : pause;
        // The pause ends early when nobody wants the watcher any more or it is closing.
        changed_.wait_for(lock, pause, [this] { return closing_ || wantedBy_.empty(); });
        pause = std::min(pause * 2, timings_.maxRestart);
    }
}

void Watcher::watchOnce() {
    const std::string program = sidecarPath_();
    auto child = spawnWatched({program, {"--watch"}}, STDOUT_FILENO);
    if (!child.ok()) {
        std::fprintf(stderr, "lumra-desktop: cannot start %s --watch: %s\n", program.c_str(),
                     child.error().c_str());
        return;
    }
    const pid_t pid = child.value().pid;
    const int out = child.value().pipeFd;
    // A negative handle means no signal can reach the tool, so only the closing of its output ends
    // the loop.
    const int handle = openProcessHandle(pid);
    {
        std::lock_guard guard(mutex_);
        processHandle_ = handle;
        // Not wanted any more while it started: it ends at once.
        if ((closing_ || wantedBy_.empty()) && handle >= 0) signalProcessHandle(handle, SIGTERM);
    }
    std::string partial;
    char buffer[kReadChunk];
    std::optional<Clock::time_point> killAt;  // set once the tool was told to end
    pollfd fds[1] = {{out, POLLIN, 0}};
    for (;;) {
        {
            std::lock_guard guard(mutex_);
            // `killAt` is set only the first time the tool is found unwanted. Wanting it again
            // afterwards does not cancel the stop.
            if (!killAt && (closing_ || wantedBy_.empty())) killAt = Clock::now() + timings_.stopWait;
        }
        int wait = -1;
        if (killAt) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*killAt - Clock::now());
            if (left.count() <= 0) {
                if (handle >= 0) signalProcessHandle(handle, SIGKILL);
                break;
            }
            // The poll timeout is capped both at the time left and at 250 ms, so SIGKILL comes on
            // time.
            wait = static_cast<int>(std::min<long long>(left.count(), 250));
        } else {
            wait = 250;  // notices "not wanted any more" within a quarter second
        }
        const int ready = ::poll(fds, 1, wait);
        // EINTR retries, but any other poll error ends the run as if the tool had closed its
        // output.
        if (ready < 0 && errno != EINTR) break;
        // A timeout (0) loops back to recheck the wants and the kill deadline.
        if (ready <= 0) continue;
        const ssize_t n = ::read(out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the tool has closed its output: it ends
        // A line may span several reads and is held in `partial` between them. The newline itself
        // is never stored.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                if (partial.size() <= kMaxLineBytes) partial.push_back(buffer[i]);
                continue;
            }
            // An empty line, such as one from two newlines in a row, is refused as not a JSON
            // object and only logged.
            auto line = checkWatchLine(partial);
            partial.clear();
            if (!line.ok()) {
                std::fprintf(stderr, "lumra-desktop: a line of %s --watch was refused: %s\n", program.c_str(),
                             line.error().c_str());
                continue;
            }
            {
                std::lock_guard guard(mutex_);
                // Applies the line to a copy and stores the copy only if it is an object. Changes
                // that arrive before the first `state` therefore leave `picture_` empty, and
                // `picture()` keeps waiting.
                json picture = picture_.value_or(json(nullptr));
                applyWatchLine(picture, line.value());
                if (picture.is_object()) picture_ = std::move(picture);
            }
            changed_.notify_all();
            // Runs outside the lock and after the waiters were woken, so the callback may call
            // `picture()` or `want()` without deadlock.
            if (onLine_) onLine_(line.value());
        }
    }
    ::close(out);
    // Its output closed, the tool is ending; one that lingers is not left holding the sound server.
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        // A poll that returns 0 means the handle did not become readable within `stopWait`, and
        // the tool is then killed.
        if (::poll(&ended, 1, static_cast<int>(timings_.stopWait.count())) == 0)
            signalProcessHandle(handle, SIGKILL);
    }
    const auto waited = waitForExit(pid);
    // A stop that was asked for (`killAt` set) is never reported, whatever its exit status.
    if (waited.ok() && !killAt && !exitedSuccessfully(waited.value()))
        std::fprintf(stderr, "lumra-desktop: %s --watch ended with wait status %d\n", program.c_str(),
                     waited.value());
    std::lock_guard guard(mutex_);
    // Cleared under the lock before the handle is closed, so neither the destructor nor `want()`
    // signals a closed descriptor.
    processHandle_ = -1;
    if (handle >= 0) ::close(handle);
}

}  // namespace lumra::desktop
