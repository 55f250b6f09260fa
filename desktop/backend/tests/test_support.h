#pragma once
// Helpers shared by the backend tests: private folders, environment changes undone at the end of a test, and
// an installed-looking tree whose resource folder holds the test double of lumra-capture.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_surface.h"

namespace lumra::desktop::test {

namespace fs = std::filesystem;

inline std::string fakeCapturePath() {
    return LUMRA_FAKE_CAPTURE_PATH;
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "lumra-backend-test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Sets (or, with nullopt, removes) an environment variable until the end of the scope.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Private folders for a CommandSurface under test, removed at the end: its recordings folder (made at once)
// and its config home, so that no test reads or changes the user's. `options()` names them.
class PrivateFolders {
  public:
    // Unless `promptForCalls`, the settings switch the call prompt off, so that no watcher runs beside what a
    // test looks at.
    explicit PrivateFolders(bool promptForCalls = false) {
        fs::create_directories(recordings_);
        if (!promptForCalls) {
            fs::create_directories(config_ / "lumra");
            std::ofstream(config_ / "lumra" / "settings.json") << R"({"callPrompt":"off"})";
        }
    }
    const fs::path& path() const { return recordings_; }  // the recordings folder
    const fs::path& config() const { return config_; }

    CommandSurfaceOptions options(std::string executableDir = "", std::string developmentSidecar = "",
                                  ClipboardService* clipboard = nullptr) const {
        CommandSurfaceOptions o;
        o.executableDir = std::move(executableDir);
        o.clipboard = clipboard;
        o.developmentSidecar = std::move(developmentSidecar);
        o.recordingsFolder = recordings_.string();
        o.configHome = config_.string();
        return o;
    }

  private:
    TempDir root_;
    fs::path recordings_ = root_.path() / "recordings";
    fs::path config_ = root_.path() / "config";
};

// Keeps every event the backend emits, for the test to look at or wait for.
class RecordedEvents : public EventSink {
  public:
    using Event = std::pair<std::string, nlohmann::json>;

    void emit(const std::string& name, const std::string& payloadJson) override {
        {
            std::lock_guard guard(mutex_);
            events_.emplace_back(name, nlohmann::json::parse(payloadJson));
        }
        changed_.notify_all();
    }
    std::vector<Event> all() const {
        std::lock_guard guard(mutex_);
        return events_;
    }
    // The payloads of the events named `name`, in order.
    std::vector<nlohmann::json> named(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const auto& [n, payload] : all()) {
            if (n == name) found.push_back(payload);
        }
        return found;
    }
    // The first event named `name` whose payload `matches`, waiting for it up to `limit`.
    std::optional<nlohmann::json> await(
        const std::string& name,
        const std::function<bool(const nlohmann::json&)>& matches =
            [](const nlohmann::json&) { return true; },
        std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        std::optional<nlohmann::json> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& [n, payload] : events_) {
                if (n == name && matches(payload)) {
                    found = payload;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

// <root>/bin is the executable's folder; <root>/lib/lumra/lumra-capture is the test double.
inline std::string makeInstalledTree(const fs::path& root) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib" / "lumra");
    fs::create_symlink(fakeCapturePath(), root / "lib" / "lumra" / "lumra-capture");
    return (root / "bin").string();
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string jsonText(const std::string& s) {
    return nlohmann::json(s).dump();
}

}  // namespace lumra::desktop::test
