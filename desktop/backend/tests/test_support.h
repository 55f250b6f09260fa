#pragma once
// Helpers shared by the backend tests: private folders, environment changes undone at the end of a test, and
// an installed-looking tree whose resource folder holds the test double of lumra-capture.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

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

// A private data home for the test: recordings go to <path()> = $XDG_DATA_HOME/lumra/recordings, created.
class RecordingsHome {
  public:
    RecordingsHome() { fs::create_directories(path_); }
    const fs::path& path() const { return path_; }

  private:
    TempDir data_;
    ScopedEnv env_{"XDG_DATA_HOME", data_.path().string()};
    fs::path path_ = data_.path() / "lumra" / "recordings";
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
