// Helpers shared by the capture tests: a private temporary directory and the capture of a standard stream.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumra::testing {

inline std::filesystem::path makeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether two files hold the same bytes, compared a block at a time.
inline bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> p(1 << 20), q(1 << 20);
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
            return false;
        if (x.gcount() == 0) return true;
    }
}

// Redirects a file descriptor (standard error or output) into a file for the object's lifetime.
class StreamCapture {
  public:
    explicit StreamCapture(int fd) : fd_(fd) {
        std::fflush(nullptr);
        path_ =
            std::filesystem::temp_directory_path() / ("lumra-stream-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(fd) + "-" + std::to_string(counter()++));
        saved_ = ::dup(fd_);
        int file = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ::dup2(file, fd_);
        ::close(file);
    }
    ~StreamCapture() {
        restore();
        std::filesystem::remove(path_);
    }
    // What has been written so far.
    std::string text() const { return readText(path_); }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

  private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    int fd_;
    int saved_ = -1;
    std::filesystem::path path_;
};

// Polls until `done` holds or the time runs out; the last value of `done`.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The lines of a text, without the line feeds.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace lumra::testing
